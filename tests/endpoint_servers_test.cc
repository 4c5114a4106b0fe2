// endpoint lines against the real servers the tests start (Exim, Dovecot, slapd, PostgreSQL,
// vsftpd, MariaDB, Prosody): every listener of each, by name and through ?sni= by address,
// reports the certificate the server was given, or the intermediate it sends when that expires
// first; an expired leaf is a report line with its past date and makes lapsewatch-check
// CRITICAL. A mail server without STARTTLS and hostile peers fail their lines in time, and the
// next line is still reported.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/instant.h"
#include "testing/cert_factory.h"
#include "testing/exim_server.h"
#include "testing/opening_peer.h"
#include "testing/run_binary.h"
#include "testing/server_catalog.h"
#include "testing/real_server.h"
#include "testing/temp_dir.h"
#include "testing/test_ca.h"
#include "testing/http_test_server.h"
#include "testing/time_allowance.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kDay = 86400;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The endpoint scheme that reaches a listener: its own name, or tls:// for a listener of TLS
// from the first byte that has no scheme of its own (XMPP's direct TLS).
std::string EndpointScheme(const std::string& listener) { return listener == "xmpps" ? "tls" : listener; }

// A list line per listener of `server`: by name, and when `sni` by address with the name in ?sni=.
std::string ListOf(const RealServer& server, bool sni) {
  std::string list;
  for (const auto& [listener, port] : server.listeners()) {
    const std::string at = EndpointScheme(listener) + "://";
    list += "endpoint " + at + "localhost:" + std::to_string(port) + "\n";
    if (sni) list += "endpoint " + at + "127.0.0.1:" + std::to_string(port) + "?sni=localhost\n";
  }
  return list;
}

class EndpointServersTest : public ::testing::TestWithParam<ServerCase> {
 protected:
  void SetUp() override {
    if (!ServerInstalled(GetParam().program())) {
      GTEST_SKIP() << GetParam().name << " is not installed (scripts/install-deps installs it)";
    }
  }

  std::unique_ptr<RealServer> Start(const ServerTls& tls) {
    auto server = GetParam().start(tls);
    EXPECT_TRUE(server) << server.error().message;
    return server ? std::move(*server) : nullptr;
  }

  // Runs `program` on `list`, trusting only `root`.
  RunResult Run(const std::string& program, const std::string& list, const TestCa& root) {
    dir_.Write("list.txt", list);
    const std::string ca = dir_.Write("ca.pem", root.cert_pem());
    return RunProgram({program, "-input", "list.txt"},
                      {.cwd = dir_.path(), .env = {"SSL_CERT_FILE=" + ca, "SSL_CERT_DIR=" + dir_.path() + "/none",
                                                   "TZ=UTC"}});
  }

  // Every line of `list` is a report line for `name` expiring on `date`, in the list's order
  // (all expire at the same instant), with nothing logged.
  void ExpectEveryLineReports(const RunResult& r, const std::string& list, const std::string& name,
                              const std::string& date, const std::string& status) {
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "") << GetParam().name;
    const std::vector<std::string> report = Lines(r.out);
    ASSERT_EQ(report.size(), Lines(list).size()) << r.out << r.err;
    for (std::size_t i = 0; i < report.size(); ++i) {
      std::string number = std::to_string(i + 1);
      number.resize(3, ' ');
      EXPECT_EQ(report[i], "list.txt:" + number + " " + date + " " + name + ", " + status)
          << Lines(list)[i];
    }
  }

  TempDir dir_;
};

// Every listener, by name and through ?sni= by address, reports the leaf; when the intermediate
// the server sends expires first, that is the date reported, named after both.
TEST_P(EndpointServersTest, EveryListenerReportsTheCertificateThatExpiresFirst) {
  const struct {
    int64_t intermediate_lifetime;
    bool leaf_first;
    const char* status;
  } cases[] = {{365 * kDay, true, "expires 2 months from now"}, {10 * kDay, false, "expires 1 week from now"}};
  for (const auto& c : cases) {
    const TestCa root("servers test root");
    const TestCa issuing(root, "Example Issuing CA 2", c.intermediate_lifetime);
    const TestCert leaf = issuing.Issue({.common_name = "server.example.test"});
    auto server = Start(TlsOf(leaf, {issuing.cert()}));
    ASSERT_TRUE(server);
    const std::string list = ListOf(*server, /*sni=*/true);
    const TestCert& first = c.leaf_first ? leaf : issuing.cert();
    ExpectEveryLineReports(Run(LAPSEWATCH_BINARY, list, root), list,
                           c.leaf_first ? "server.example.test" : "server.example.test via Example Issuing CA 2",
                           platform::FormatDate(ValidityOf(first).not_after), c.status);
    if (HasFailure()) ADD_FAILURE() << server->Logs();
  }
}

TEST_P(EndpointServersTest, AnExpiredLeafIsReportedWithItsDateAndIsCritical) {
  const TestCa root("servers test root");
  const TestCert leaf =
      root.Issue({.common_name = "expired.example.test", .not_before = -30 * kDay, .not_after = -3 * kDay - 3600});
  auto server = Start(TlsOf(leaf));
  ASSERT_TRUE(server);
  const std::string list = ListOf(*server, /*sni=*/false);
  const std::string date = platform::FormatDate(ValidityOf(leaf).not_after);
  ExpectEveryLineReports(Run(LAPSEWATCH_BINARY, list, root), list, "expired.example.test", date,
                         "expired 3 days ago");

  const RunResult check = Run(LAPSEWATCH_CHECK_BINARY, list, root);
  EXPECT_EQ(check.exit_status, 2) << check.out << check.err;
  EXPECT_TRUE(check.out.starts_with("LAPSEWATCH CRITICAL - expired.example.test expired " + date + " (list.txt:1)"))
      << check.out;
}

INSTANTIATE_TEST_SUITE_P(Servers, EndpointServersTest, ::testing::ValuesIn(kServers),
                         [](const auto& info) { return std::string(info.param.name); });

// Lines that cannot be checked, each failing with its own error within the line's deadline, and
// the line after them reported: a mail server that offers no STARTTLS, an unknown scheme, and
// hostile peers.
TEST(EndpointFailuresTest, EachFailsWithItsErrorInTimeAndTheNextLineIsReported) {
  if (!ServerInstalled(kEximProgram)) GTEST_SKIP() << "Exim is not installed (scripts/install-deps installs it)";
  const TestCa ca;
  auto exim = StartExim(TlsOf(ca.Issue({})), {.offer_starttls = false});
  ASSERT_TRUE(exim) << exim.error().message;
  ScriptedPeer endless_greeting({Send("220 "), Endless("x")});
  ScriptedPeer endless_reply({Send("220-more\r\n"), Endless("220-more\r\n")});
  ScriptedPeer trickle({Trickle("220 mail.example.test ESMTP ready\r\n", 1000ms)});
  ScriptedPeer plain_after_starttls({Send("220 mx\r\n"), Await("EHLO localhost\r\n"), Send("250-mx\r\n250 STARTTLS\r\n"),
                                     Await("STARTTLS\r\n"), Send("220 go ahead\r\n250 plain text\r\n")});
  HttpTestServer next({ca.Issue({.common_name = "next.example.test"})}, [](const ReceivedRequest&) { return Reply(); });

  const auto smtp = [](int port) { return "endpoint smtp://127.0.0.1:" + std::to_string(port) + "?sni=localhost"; };
  const std::vector<std::pair<std::string, std::string>> lines = {
      {smtp((*exim)->port("smtp")), "smtp: no STARTTLS in the server's EHLO answer"},
      {"endpoint smtq://localhost:25",
       "endpoint: unknown scheme \"smtq\"; supported: tls, https, smtps, imaps, pop3s, ldaps, ftps, smtp, imap, "
       "pop3, ftp, ldap, postgres, mysql, xmpp"},
      {smtp(endless_greeting.port()), "smtp: the server's line is larger than 4 KiB"},
      {smtp(endless_reply.port()), "smtp: what the server sent before TLS is larger than 64 KiB"},
      {smtp(trickle.port()), "endpoint: no answer within 10 s"},
      {smtp(plain_after_starttls.port()),
       "smtp: plain text after the server agreed to start TLS: \"250 plain text\\r\\n\""},
  };
  std::string list;
  std::vector<std::string> want_log;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    list += lines[i].first + "\n";
    want_log.push_back("ERROR: [line " + std::to_string(i + 1) + "] \"" + lines[i].first + "\": " + lines[i].second);
  }
  list += "endpoint tls://localhost:" + std::to_string(next.port()) + "\n";

  TempDir dir;
  dir.Write("list.txt", list);
  const std::string ca_file = dir.Write("ca.pem", ca.cert_pem());
  const auto start = std::chrono::steady_clock::now();
  const RunResult r = RunLapsewatch(
      {"-input", "list.txt"}, {.cwd = dir.path(), .env = {"SSL_CERT_FILE=" + ca_file, "SSL_CERT_DIR="}});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(Lines(StripLogTimes(r.err)), want_log);
  const std::vector<std::string> report = Lines(r.out);
  ASSERT_EQ(report.size(), 1u) << r.out;
  EXPECT_TRUE(report[0].starts_with("list.txt:7   ")) << report[0];
  EXPECT_TRUE(report[0].ends_with(" next.example.test, expires 2 months from now")) << report[0];
  // Only the trickling peer takes the whole deadline.
  EXPECT_LT(elapsed, 10s + Allowance(2s));
}

}  // namespace
}  // namespace testing_support
