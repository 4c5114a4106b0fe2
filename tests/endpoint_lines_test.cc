// endpoint lines against the built program: TLS servers on 127.0.0.1 with a test CA, an expired
// certificate reported with its past date, errors logged, a silent server ended by the line's
// 10-second deadline, and the line after each still checked; libcurl is never loaded for them.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/instant.h"
#include "platform/cert/x509.h"
#include "testing/http_test_server.h"
#include "testing/run_binary.h"
#include "testing/tcp_listener.h"
#include "testing/temp_dir.h"
#include "testing/test_ca.h"
#include "testing/time_allowance.h"

namespace {

using namespace std::chrono_literals;
using testing_support::LeafOptions;
using testing_support::ReceivedRequest;
using testing_support::Reply;
using testing_support::HttpTestServer;

using testing_support::Lines;

class EndpointLines : public ::testing::Test {
 protected:
  EndpointLines() : ca_file_(dir_.Write("ca.pem", ca_.cert_pem())) {}

  std::unique_ptr<HttpTestServer> Serve(const LeafOptions& leaf) {
    return std::make_unique<HttpTestServer>(HttpTestServer::Options{ca_.Issue(leaf)},
                                        [](const ReceivedRequest&) { return Reply(); });
  }
  testing_support::RunResult Run(const std::string& list, std::vector<std::string> env = {}) {
    dir_.Write("list.txt", list);
    env.push_back("SSL_CERT_FILE=" + ca_file_);
    env.push_back("SSL_CERT_DIR=" + dir_.path() + "/none");
    return testing_support::RunLapsewatch({"-input", "list.txt"}, {.cwd = dir_.path(), .env = env});
  }

  testing_support::TestCa ca_;
  testing_support::TempDir dir_;
  std::string ca_file_;
};

TEST_F(EndpointLines, ReportsNamesAndDatesAndLogsErrors) {
  LeafOptions mail;
  mail.common_name = "mail.example.test";
  LeafOptions old;
  old.common_name = "old.example.test";
  old.not_before = -30 * 86400;
  old.not_after = -3 * 86400 - 3600;
  auto mail_server = Serve(mail);
  auto old_server = Serve(old);
  const std::string mail_port = std::to_string(mail_server->port());
  const auto r = Run("endpoint smtps://localhost:" + mail_port + "\n" +
                     "endpoint tls://127.0.0.1:" + std::to_string(old_server->port()) + "\n" +
                     "endpoint gopher://localhost\n" +
                     "endpoint https://user:secret@localhost:" + mail_port + "\n");
  EXPECT_EQ(r.exit_status, 0);
  const std::vector<std::string> report = Lines(r.out);
  ASSERT_EQ(report.size(), 2u) << r.out << r.err;
  EXPECT_TRUE(report[0].starts_with("list.txt:2   ")) << report[0];
  EXPECT_TRUE(report[0].ends_with(" old.example.test, expired 3 days ago")) << report[0];
  EXPECT_TRUE(report[1].starts_with("list.txt:1   ")) << report[1];
  EXPECT_TRUE(report[1].ends_with(" mail.example.test, expires 2 months from now")) << report[1];
  const std::vector<std::string> log = Lines(testing_support::StripLogTimes(r.err));
  ASSERT_EQ(log.size(), 2u) << r.err;
  EXPECT_EQ(log[0],
            "ERROR: [line 3] \"endpoint gopher://localhost\": endpoint: unknown scheme \"gopher\"; supported: tls, "
            "https, smtps, imaps, pop3s, ldaps, ftps, smtp, imap, pop3, ftp, ldap, postgres, mysql, xmpp");
  // The password is masked in the line and never repeated in the reason.
  EXPECT_EQ(log[1], "ERROR: [line 4] \"endpoint https://user:***@localhost:" + mail_port +
                        "\": endpoint: user information is not allowed");
}

TEST_F(EndpointLines, ASilentServerFailsItsLineAfterTenSecondsAndTheNextIsChecked) {
  testing_support::TcpListener silent;
  silent.Start([&](int, int) { silent.SleepFor(60s); });
  LeafOptions next;
  next.common_name = "next.example.test";
  auto next_server = Serve(next);
  const auto start = std::chrono::steady_clock::now();
  const auto r = Run("endpoint imaps://127.0.0.1:" + std::to_string(silent.port()) + "\n" +
                     "endpoint imaps://127.0.0.1:" + std::to_string(next_server->port()) + "\n");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(Lines(testing_support::StripLogTimes(r.err)),
            std::vector<std::string>{"ERROR: [line 1] \"endpoint imaps://127.0.0.1:" + std::to_string(silent.port()) +
                                     "\": endpoint: no answer within 10 s"});
  const std::vector<std::string> report = Lines(r.out);
  ASSERT_EQ(report.size(), 1u) << r.out;
  EXPECT_TRUE(report[0].starts_with("list.txt:2   ") && report[0].find(" next.example.test, ") != std::string::npos)
      << report[0];
  EXPECT_GE(elapsed, 10s);
  EXPECT_LT(elapsed, 10s + testing_support::Allowance(1s));
  silent.Stop();
}

TEST_F(EndpointLines, LibcurlIsNeverLoadedForThem) {
  auto server = Serve({});
  const auto r = Run("endpoint tls://localhost:" + std::to_string(server->port()) + "\n", {"LD_DEBUG=libs"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.out.find(" localhost, expires "), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("libcurl.so"), std::string::npos);
  EXPECT_NE(r.err.find("libssl.so"), std::string::npos) << "LD_DEBUG shows the libraries it loads";
}

}  // namespace
