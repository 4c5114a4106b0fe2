// Text from outside (a certificate's common name, a path, an error's cause) reaches the report
// and the log escaped: one resource is one report line, one failure one log line, and nothing
// reaches a terminal as a control sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/instant.h"
#include "testing/cert_factory.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"
#include "testing/test_ca.h"
#include "testing/http_test_server.h"
#include "testing/token_services.h"

namespace {

using testing_support::ReceivedRequest;
using testing_support::Reply;
using testing_support::RunLapsewatch;
using testing_support::StripLogTimes;
using testing_support::TempDir;
using testing_support::HttpTestServer;

constexpr int64_t kDayNanos = 86400LL * 1'000'000'000;

// Common names holding every kind of character that is not printable, and what the report
// writes for each.
struct Name {
  std::string common_name;
  std::string written;
};
const std::vector<Name> kNames = {
    {"plain.example.org", "plain.example.org"},
    {"\"Quote\" \\ Corp, Inc.", "\"Quote\" \\ Corp, Inc."},
    {"x, valid with unknown expiry\nf.txt:1   2099-01-01 y",
     R"(x, valid with unknown expiry\nf.txt:1   2099-01-01 y)"},
    {"cr\rlf\r\n", R"(cr\rlf\r\n)"},
    {std::string("nul\0cut", 7), R"(nul\x00cut)"},
    {"\x1b[2J\x1b]0;title\x07", R"(\x1b[2J\x1b]0;title\a)"},
    {"del\x7f c1\u0085\u009b", R"(del\x7f c1\u0085\u009b)"},
    {"evil\u202etxt.exe", R"(evil\u202etxt.exe)"},
    {"line\u2028para\u2029", R"(line\u2028para\u2029)"},
    {"caf\u00e9 \u65e5\u672c", "caf\u00e9 \u65e5\u672c"},
};

std::string CertNamed(const std::string& common_name) {
  testing_support::CertOptions options;
  options.common_names = {common_name};
  options.not_after = testing_support::Asn1Time(platform::AddNanos(platform::Now(), 3 * kDayNanos));
  return testing_support::MakeCert(options).pem;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every name is one report line, in the order of the list, with its escapes; nothing but
// printable text and line ends reaches the output.
void ExpectOneEscapedLineEach(const std::string& out) {
  const std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(lines.size(), kNames.size()) << out;
  for (size_t i = 0; i < kNames.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    const std::string head = "list.txt:" + number + std::string(3 - number.size(), ' ') + " ";
    EXPECT_TRUE(lines[i].starts_with(head)) << lines[i];
    EXPECT_NE(lines[i].find(" " + kNames[i].written + ", expires 2 days from now"), std::string::npos)
        << lines[i];
  }
  EXPECT_EQ(std::count_if(out.begin(), out.end(),
                          [](unsigned char c) { return (c < 0x20 && c != '\n') || c == 0x7f; }),
            0);
}

TEST(OutsideText, CommonNamesFromLocalFilesAreEscapedInTheReport) {
  TempDir dir;
  std::string list;
  for (size_t i = 0; i < kNames.size(); ++i) {
    dir.Write("c" + std::to_string(i) + ".pem", CertNamed(kNames[i].common_name));
    list += "certificate c" + std::to_string(i) + ".pem\n";
  }
  dir.Write("list.txt", list);
  const auto r = RunLapsewatch({"-input", "list.txt"}, {.cwd = dir.path()});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  ExpectOneEscapedLineEach(r.out);
}

TEST(OutsideText, CommonNamesFromHttpsAreEscapedInTheReport) {
  testing_support::TestCa ca;
  TempDir dir;
  const std::string ca_file = dir.Write("ca.pem", ca.cert_pem());
  std::vector<std::string> pems;
  for (const Name& name : kNames) pems.push_back(CertNamed(name.common_name));
  HttpTestServer server({ca.Issue({}), false}, [&](const ReceivedRequest& request) {
    Reply reply;
    reply.body = pems.at(std::stoul(request.target.substr(1)));
    return reply;
  });
  std::string list;
  for (size_t i = 0; i < kNames.size(); ++i) list += "certificate " + server.Url("/" + std::to_string(i)) + "\n";
  dir.Write("list.txt", list);
  const auto r = RunLapsewatch(
      {"-input", "list.txt"},
      {.cwd = dir.path(), .env = {"SSL_CERT_FILE=" + ca_file, "SSL_CERT_DIR=" + dir.path() + "/none",
                                  "HTTPS_PROXY=", "https_proxy=", "NO_PROXY=", "no_proxy="}});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  ExpectOneEscapedLineEach(r.out);
}

TEST(OutsideText, GandiTokenNamesAreEscapedInTheReport) {
  testing_support::TokenServices services;
  services.SetGandi([](const ReceivedRequest&) {
    return testing_support::JsonReply(
        R"({"pat_name":"x, valid with unknown expiry\nf.txt:1   2099-01-01 y\r\u0000\u001b[2J\u202e","expires_in":259200})");
  });
  services.dir().Write("list.txt", "gandi.net:bearer gandi-token-0001\n");
  testing_support::RunOptions options;
  options.cwd = services.dir().path();
  options.env = services.Env();
  const auto r = RunLapsewatch({"-input", "list.txt"}, options);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  EXPECT_TRUE(lines[0].ends_with(
      R"( gandi.net token: x, valid with unknown expiry\nf.txt:1   2099-01-01 y\r\x00\x1b[2J\u202e, expires 2 days from now)"))
      << lines[0];
}

TEST(OutsideText, CausesAreEscapedInTheLog) {
  TempDir dir;
  dir.Write("c.pem", CertNamed("c.example"));
  // A decoded NUL names no file: it is not cut off to open c.pem. Decoded control characters and
  // invalid bytes reach the log escaped, once in the quoted line and once in the cause.
  dir.Write("list.txt",
            "certificate c.pem%00x\n"
            "certificate missing%0A2026/01/01 00:00:00 forged.pem\n"
            "certificate missing%1B%5B2J%E2%80%AE%FF.pem\n"
            "certificate c.pem\n");
  const auto r = RunLapsewatch({"-input", "list.txt"}, {.cwd = dir.path()});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(StripLogTimes(r.err),
            "ERROR: [line 1] \"certificate c.pem%00x\": open c.pem\\x00x: invalid argument\n"
            "ERROR: [line 2] \"certificate missing%0A2026/01/01 00:00:00 forged.pem\": open "
            "missing\\n2026/01/01 00:00:00 forged.pem: no such file or directory\n"
            "ERROR: [line 3] \"certificate missing%1B%5B2J%E2%80%AE%FF.pem\": open "
            "missing\\x1b[2J\\u202e\\xff.pem: no such file or directory\n");
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  EXPECT_TRUE(lines[0].starts_with("list.txt:4   ")) << r.out;
}

}  // namespace
