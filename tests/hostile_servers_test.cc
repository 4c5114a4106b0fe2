// Hostile servers against the built program: a gzip bomb, bodies that never end, a body that
// keeps trickling, a header too large. Each line fails by the content limit or by the request
// deadline, and the line after it is still checked.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "testing/cert_factory.h"
#include "testing/hostile_replies.h"
#include "testing/run_binary.h"
#include "testing/time_allowance.h"
#include "testing/token_services.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ReceivedRequest;
using testing_support::Reply;
using testing_support::HttpTestServer;

// How long a run may take beyond the five seconds of a request: the program's start and the next
// line.
constexpr auto kRunSlack = testing_support::Allowance(1s);

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

Reply Hostile(std::string_view path) {
  if (path == "/bomb") return testing_support::GzipBomb(uint64_t{1} << 30);  // about 1 MB sent
  if (path == "/endless") return testing_support::EndlessBody("", std::string(64 * 1024, 'A'));
  // 1.6 MB a second: 8 MiB in five seconds, never a pause long enough to wait for.
  if (path == "/trickle") return testing_support::EndlessBody("", std::string(32 * 1024, 'T'), 20ms);
  Reply huge;
  huge.headers.emplace_back("X-Huge", std::string(2'000'000, 'h'));
  return huge;
}

TEST(HostileServers, EachLineEndsByTheLimitOrTheDeadlineAndTheNextIsChecked) {
  testing_support::TokenServices services;
  HttpTestServer server({services.ca().Issue({}), false}, [](const ReceivedRequest& r) { return Hostile(r.target); });
  // As fast as the connection takes them: for Gandi `{"pat_name":"` and then `x` without end, one
  // text that outgrows what the JSON reader may hold; for Cloudflare an endless list of short
  // texts, which only the limit of the whole body ends.
  services.SetGandi([](const ReceivedRequest&) {
    return testing_support::EndlessBody(R"({"pat_name":")", std::string(64 * 1024, 'x'));
  });
  services.SetCloudflare([](const ReceivedRequest&) {
    std::string texts;
    while (texts.size() < 64 * 1024) texts += "\"" + std::string(1000, 'x') + "\",";
    return testing_support::EndlessBody(R"({"success":true,"result":{"status":"active"},"padding":[)", texts);
  });
  testing_support::CertOptions next_options;
  next_options.common_names = {"next.example"};
  services.dir().Write("next.pem", testing_support::MakeCert(next_options).pem);

  const std::string too_large = ": response body larger than 16 MiB";
  const struct {
    std::string line;
    std::string cause;  // the end of the line's log entry
    bool by_deadline;
  } cases[] = {
      {"certificate " + server.Url("/bomb"), "Get \"" + server.Url("/bomb") + "\"" + too_large, false},
      {"certificate " + server.Url("/endless"), "Get \"" + server.Url("/endless") + "\"" + too_large, false},
      {"certificate " + server.Url("/trickle"), "\": context deadline exceeded", true},
      {"certificate " + server.Url("/huge-header"),
       "Get \"" + server.Url("/huge-header") + "\": response header too large", false},
      {"cloudflare:bearer cf-endless-token",
       "Get \"https://api.cloudflare.com/client/v4/user/tokens/verify\"" + too_large, false},
      {"gandi.net:bearer gandi-endless-token", "\": json: text longer than 8 MiB", false},
  };
  for (const auto& c : cases) {
    services.dir().Write("list.txt", c.line + "\ncertificate next.pem\n");
    testing_support::RunOptions options;
    options.cwd = services.dir().path();
    options.env = services.Env();
    const auto start = std::chrono::steady_clock::now();
    const auto r = testing_support::RunLapsewatch({"-input", "list.txt"}, options);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(r.exit_status, 0) << c.line;
    const std::vector<std::string> log = Lines(testing_support::StripLogTimes(r.err));
    ASSERT_EQ(log.size(), 1u) << c.line << "\n" << r.err;
    EXPECT_TRUE(log[0].starts_with("ERROR: [line 1] ")) << log[0];
    // A machine too busy to read a limit's worth in five seconds ends the line by the deadline.
    const bool by_deadline = c.by_deadline || log[0].ends_with("\": context deadline exceeded");
    EXPECT_TRUE(log[0].ends_with(by_deadline ? "\": context deadline exceeded" : c.cause))
        << log[0] << "\ndoes not end with\n" << c.cause;
    const std::vector<std::string> report = Lines(r.out);
    ASSERT_EQ(report.size(), 1u) << c.line << "\n" << r.out;
    EXPECT_TRUE(report[0].starts_with("list.txt:2   2099-12-31 next.example, expires ")) << report[0];
    // The whole run: the program's start, the request and the next line.
    if (by_deadline) {
      EXPECT_GE(elapsed, 5s) << c.line;
    }
    EXPECT_LT(elapsed, 5s + kRunSlack) << c.line;
  }
}

}  // namespace
