// Whole runs over lists with crl and sshcert lines: each kind reaches its own check beside the
// certificate lines, a failing line is logged and the next one reported, a list is fetched over
// https, and an issuer's key id reaches the report escaped.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testing/crl_authority.h"
#include "testing/run_binary.h"
#include "testing/ssh_ca.h"
#include "testing/temp_dir.h"
#include "testing/test_ca.h"
#include "testing/http_test_server.h"

namespace {

using testing_support::ReceivedRequest;
using testing_support::Reply;
using testing_support::RunLapsewatch;
using testing_support::StripLogTimes;
using testing_support::HttpTestServer;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(CrlAndSshcertLines, EachLineReachesItsCheckAndFailuresDoNotStopTheRun) {
  testing_support::TempDir dir;
  testing_support::CrlAuthority authority("/O=Example Org/CN=Example Issuing CA");
  const std::string stale = authority.Crl({"-crl_lastupdate", "20200101000000Z", "-crl_nextupdate", "20200201123456Z"});
  const std::string fresh = authority.ToDer(authority.Crl({"-crldays", "30"}));
  dir.Write("stale.crl", stale);
  dir.Write("authority.pem", authority.cert_pem());
  testing_support::SshCa ssh;
  dir.Write("plain.pub", ssh.PublicKey());
  dir.Write("evil-cert.pub", ssh.Certificate("evil\x1b[2J\nid", {"-V", "20200101Z:20310203040506Z"}));
  dir.Write("forever-cert.pub", ssh.Certificate("gw", {"-h", "-V", "always:forever"}));

  testing_support::TestCa ca;
  const std::string ca_file = dir.Write("ca.pem", ca.cert_pem());
  HttpTestServer server({ca.Issue({}), false}, [&](const ReceivedRequest&) {
    Reply reply;
    reply.body = fresh;
    return reply;
  });

  dir.Write("list.txt",
            "crl authority.pem\n"
            "crl stale.crl\n"
            "sshcert plain.pub\n"
            "sshcert evil-cert.pub\n"
            "certificate stale.crl\n"
            "crl " + server.Url("/issuing.crl") + "\n"
            "sshcert forever-cert.pub\n");
  const auto r = RunLapsewatch({"-input", "list.txt"},
                               {.cwd = dir.path(), .env = {"SSL_CERT_FILE=" + ca_file, "SSL_CERT_DIR=" + dir.path() + "/none"}});
  EXPECT_EQ(r.exit_status, 0);
  const std::vector<std::string> errors = Lines(StripLogTimes(r.err));
  ASSERT_EQ(errors.size(), 3u) << r.err;
  EXPECT_EQ(errors[0], "ERROR: [line 1] \"crl authority.pem\": crl: not a certificate revocation list");
  EXPECT_EQ(errors[1], "ERROR: [line 3] \"sshcert plain.pub\": sshcert: not an OpenSSH certificate (ssh-ed25519)");
  EXPECT_TRUE(errors[2].starts_with("ERROR: [line 5] \"certificate stale.crl\": x509: ")) << errors[2];

  const std::vector<std::string> report = Lines(r.out);
  ASSERT_EQ(report.size(), 4u) << r.out;
  EXPECT_TRUE(report[0].starts_with("list.txt:2   2020-02-01 Example Issuing CA, expired ")) << report[0];
  EXPECT_TRUE(report[1].starts_with("list.txt:6   ")) << report[1];
  EXPECT_TRUE(report[1].ends_with(" Example Issuing CA, expires 4 weeks from now")) << report[1];
  EXPECT_EQ(report[2].substr(0, 24), "list.txt:4   2031-02-03 ");
  EXPECT_NE(report[2].find(R"( evil\x1b[2J\nid (user certificate), expires )"), std::string::npos)
      << report[2];
  EXPECT_EQ(report[3], "list.txt:7   0001-01-01 gw (host certificate), valid with unknown expiry");
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
