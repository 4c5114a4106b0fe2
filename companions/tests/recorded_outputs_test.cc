// What lapsewatch and both companions write for one list with every line kind and failures of
// every kind, compared byte for byte with what was recorded from a build (testdata/outputs/).
// The clock is frozen for the programs (libfaketime), so dates, relative phrases, days left and
// time stamps are the same every run; every certificate has fixed dates. The servers' ports are
// written as {name} before the comparison.
//
// LAPSEWATCH_RECORD_OUTPUTS=1 writes the recorded files from the programs of this build instead.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "platform/base/rfc3339.h"
#include "platform/system/file.h"
#include "testing/cert_factory.h"
#include "testing/http_test_server.h"
#include "testing/run_binary.h"
#include "testing/tcp_listener.h"
#include "testing/temp_dir.h"
#include "testing/test_ca.h"
#include "testing/token_services.h"

namespace companions {
namespace {

using testing_support::JsonReply;
using testing_support::ReceivedRequest;
using testing_support::Reply;
using testing_support::RunResult;
using testing_support::HttpTestServer;

constexpr const char* kFrozenTime = "2026-12-18 12:00:00";
constexpr const char* kFakeTimeLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
const std::string kRecorded = std::string(LAPSEWATCH_SOURCE_DIR) + "/companions/tests/testdata/outputs/";

int64_t Unix(const char* rfc3339) { return platform::ParseRfc3339(rfc3339)->unix_seconds; }

// A leaf of the test CA valid over fixed dates: its options count from the real now.
testing_support::TestCert FixedLeaf(const testing_support::TestCa& ca, const char* not_before, const char* not_after,
                                    std::vector<std::string> dns = {"localhost"},
                                    std::vector<std::string> ips = {"127.0.0.1"}) {
  const int64_t now = platform::Now().unix_seconds;
  testing_support::LeafOptions leaf;
  leaf.dns_names = std::move(dns);
  leaf.ip_addresses = std::move(ips);
  leaf.not_before = Unix(not_before) - now;
  leaf.not_after = Unix(not_after) - now;
  return ca.Issue(leaf);
}

testing_support::TestCert FileCert(const std::string& name, const char* not_after) {
  testing_support::CertOptions options;
  options.common_names = {name};
  options.not_before = "20200101000000Z";
  options.not_after = testing_support::Asn1Time(*platform::ParseRfc3339(not_after));
  return testing_support::MakeCert(options);
}

Reply Ok(const ReceivedRequest&) {
  Reply reply;
  reply.body = "ok";
  return reply;
}

class RecordedOutputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kFakeTimeLibrary, R_OK) != 0) GTEST_SKIP() << "libfaketime is not installed";
    services_.SetCloudflare([](const ReceivedRequest& r) {
      if (r.Header("Authorization") == "Bearer cf-dated-token-0001") {
        return JsonReply(R"({"success":true,"result":{"status":"active","expires_on":"2031-05-31T12:00:00Z"}})");
      }
      if (r.Header("Authorization") == "Bearer cf-open-token-0002") {
        return JsonReply(R"({"success":true,"result":{"status":"active"}})");
      }
      return JsonReply(R"({"success":false,"errors":[{"code":1000,"message":"Invalid API Token"}]})", 401);
    });
    services_.SetGandi([](const ReceivedRequest& r) {
      if (r.Header("Authorization") == "Bearer gandi-token-0003") {
        return JsonReply(R"({"pat_name":"deploy","expires_in":864000})");
      }
      return JsonReply(R"({"code":401,"message":"unauthorized"})", 401);
    });
    const auto& ca = services_.ca();
    auto serve = [](testing_support::TestCert cert) {
      return std::make_unique<HttpTestServer>(HttpTestServer::Options{.tls = std::move(cert), .close_every_connection = true},
                                          Ok);
    };
    servers_["later"] = serve(FixedLeaf(ca, "2020-01-01T00:00:00Z", "2027-03-01T00:00:00Z"));
    servers_["soon"] = serve(FixedLeaf(ca, "2020-01-01T00:00:00Z", "2027-01-04T09:30:00Z"));
    servers_["expired"] = serve(FixedLeaf(ca, "2020-01-01T00:00:00Z", "2026-12-01T00:00:00Z"));
    servers_["future"] = serve(FixedLeaf(ca, "2027-01-01T00:00:00Z", "2028-01-01T00:00:00Z"));
    servers_["othername"] =
        serve(FixedLeaf(ca, "2020-01-01T00:00:00Z", "2028-01-01T00:00:00Z", {"other.example"}, {}));
    const testing_support::TestCa stranger("stranger CA");
    servers_["stranger"] = serve(FixedLeaf(stranger, "2020-01-01T00:00:00Z", "2028-01-01T00:00:00Z"));
    servers_["plain"] = std::make_unique<HttpTestServer>(HttpTestServer::Options{}, [](const ReceivedRequest&) {
      Reply reply;
      reply.body = FileCert("over http", "2027-06-01T00:00:00Z").pem;
      return reply;
    });
    // A server that is not TLS: it greets first, as a mail server does.
    banner_ = std::make_unique<testing_support::TcpListener>([](int fd, int) {
      const std::string greeting = "220 mail.example ESMTP ready\r\n";
      testing_support::WriteAll(fd, greeting.data(), greeting.size());
    });
    silent_ = std::make_unique<testing_support::TcpListener>();
    silent_->Start([this](int, int) {
      while (silent_->SleepFor(std::chrono::milliseconds(100))) {
      }
    });

    const auto& dir = services_.dir();
    dir.Write("later.pem", FileCert("later.example", "2027-03-01T00:00:00Z").pem);
    dir.Write("soon.der", FileCert("soon.example", "2027-01-01T00:00:00Z").der);
    dir.Write("stale.pem", FileCert("stale.example", "2026-06-30T00:00:00Z").pem);
    dir.Write("odd.pem", FileCert("odd;name|\x1b[31m, expires soon", "2027-02-01T00:00:00Z").pem);
    dir.Write("same-day.pem", FileCert("same-day.example", "2027-03-01T20:00:00Z").pem);
    dir.Write("garbage.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
    std::filesystem::resize_file(dir.Write("big.bin", ""), 17 * 1024 * 1024);

    auto url = [this](const std::string& name, std::string_view path = "/") { return servers_[name]->Url(path); };
    const std::string silent_url = "https://127.0.0.1:" + std::to_string(silent_->port()) + "/";
    const std::string list =
        "# every line kind, and failures of every kind\n"
        "\n"
        "certificate same-day.pem\n"
        "certificate later.pem\n"
        "certificate soon.der\n"
        "certificate stale.pem\n"
        "certificate odd.pem\n"
        "certificate missing.pem\n"
        "certificate garbage.pem\n"
        "certificate big.bin\n"
        "certificate " + url("plain", "/c.pem") + "\n"
        "certificate https://user:secret-pw@127.0.0.1:1/x.pem\n"
        "certificate " + url("expired", "/c.pem") + "\n"
        "certificate git+ssh://git@127.0.0.1:1/repo.git?branch=main#c.pem\n"
        "tls " + url("later") + "\n"
        "tls " + url("soon") + "\n"
        "tls " + url("expired") + "\n"
        "tls " + url("future") + "\n"
        "tls " + url("stranger") + "\n"
        "tls " + url("othername") + "\n"
        "tls " + silent_url + "\n"
        "tls https://127.0.0.1:1/\n"
        "endpoint tls://127.0.0.1:" + std::to_string(servers_["later"]->port()) + "\n"
        "endpoint https://127.0.0.1:" + std::to_string(servers_["expired"]->port()) + "\n"
        "endpoint tls://127.0.0.1:" + std::to_string(servers_["stranger"]->port()) + "\n"
        "endpoint tls://127.0.0.1:" + std::to_string(banner_->port()) + "\n"
        "endpoint tls://127.0.0.1:" + std::to_string(silent_->port()) + "\n"
        "endpoint tls://127.0.0.1:1\n"
        "endpoint tls://127.0.0.1\n"
        "endpoint gopher://127.0.0.1:70\n"
        "cloudflare:bearer cf-dated-token-0001\n"
        "cloudflare:bearer cf-open-token-0002\n"
        "cloudflare:bearer acct cf-rejected-token-WXYZ\n"
        "gandi.net:bearer gandi-token-0003\n"
        "gandi.net:bearer gandi-refused-0004\n"
        "  # an indented comment\n"
        "unknown-kind something\n";
    dir.Write("list.txt", list);
  }

  // The services' environment, with 127.0.0.1 reached directly, and the frozen clock.
  std::vector<std::string> Environment() const {
    std::vector<std::string> env;
    for (const std::string& entry : services_.Env()) {
      if (!entry.starts_with("NO_PROXY=") && !entry.starts_with("no_proxy=")) env.push_back(entry);
    }
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    // The sanitizer runtime would otherwise insist on coming first among the libraries.
    asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0";
    env.insert(env.end(), {"NO_PROXY=127.0.0.1", "no_proxy=127.0.0.1", "TZ=UTC", "LC_ALL=C",
                           std::string("LD_PRELOAD=") + kFakeTimeLibrary, std::string("FAKETIME=") + kFrozenTime,
                           "FAKETIME_DONT_FAKE_MONOTONIC=1", "ASAN_OPTIONS=" + asan});
    return env;
  }

  RunResult Run(const char* binary, std::vector<std::string> args) const {
    args.insert(args.begin(), binary);
    return testing_support::RunProgram(args, {.cwd = services_.dir().path(), .env = Environment()});
  }

  // The servers' ports written as their names.
  std::string WithoutPorts(std::string text) const {
    std::map<std::string, int> ports;
    for (const auto& [name, server] : servers_) ports[name] = server->port();
    ports["silent"] = silent_->port();
    ports["banner"] = banner_->port();
    for (const auto& [name, port] : ports) {
      const std::string from = "127.0.0.1:" + std::to_string(port);
      const std::string to = "127.0.0.1:{" + name + "}";
      for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        const size_t end = at + from.size();
        if (end < text.size() && text[end] >= '0' && text[end] <= '9') continue;
        text.replace(at, from.size(), to);
      }
    }
    return text;
  }

  std::string Recording(const RunResult& run, const std::string& file = "") const {
    std::string text = "exit status: " + std::to_string(run.exit_status) + "\n--- standard output\n" + run.out +
                       "--- standard error\n" + run.err;
    if (!file.empty()) text += "--- " + file + "\n" + platform::ReadFile(services_.dir().path() + "/" + file).value_or("(none)\n");
    return WithoutPorts(text);
  }

  void Compare(const std::string& name, const std::string& recording) const {
    const std::string path = kRecorded + name;
    if (std::getenv("LAPSEWATCH_RECORD_OUTPUTS") != nullptr) {
      std::filesystem::create_directories(kRecorded);
      std::ofstream(path, std::ios::binary) << recording;
      return;
    }
    auto recorded = platform::ReadFile(path);
    ASSERT_TRUE(recorded) << recorded.error().message;
    EXPECT_EQ(recording, *recorded) << name;
  }

  testing_support::TokenServices services_;
  std::map<std::string, std::unique_ptr<HttpTestServer>> servers_;
  std::unique_ptr<testing_support::TcpListener> banner_, silent_;
};

TEST_F(RecordedOutputsTest, EveryProgramWritesWhatWasRecorded) {
  Compare("lapsewatch.txt", Recording(testing_support::RunLapsewatch({"-input", "list.txt"},
                                                                      {.cwd = services_.dir().path(),
                                                                       .env = Environment()})));
  Compare("lapsewatch-check.txt", Recording(Run(LAPSEWATCH_CHECK_BINARY, {"-j", "8", "-input", "list.txt"})));
  Compare("lapsewatch-textfile.txt",
          Recording(Run(LAPSEWATCH_TEXTFILE_BINARY, {"-j", "8", "-input", "list.txt", "-output", "out.prom"}),
                    "out.prom"));
}

}  // namespace
}  // namespace companions
