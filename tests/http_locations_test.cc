// Whole runs over lists of http and https certificate locations served by local servers.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "testing/run_binary.h"
#include "testing/temp_dir.h"
#include "testing/test_ca.h"
#include "testing/http_test_server.h"
#include "testing/time_allowance.h"

namespace {

using testing_support::ReceivedRequest;
using testing_support::Reply;
using testing_support::RunLapsewatch;
using testing_support::StripLogTimes;
using testing_support::HttpTestServer;

TEST(ReadUrlEndToEnd, HundredHttpsLinesOverOneKeptAliveConnection) {
  testing_support::TestCa ca;
  testing_support::TempDir dir;
  std::string ca_file = dir.Write("ca.pem", ca.cert_pem());
  testing_support::LeafOptions served;
  served.common_name = "served.example";
  std::string served_pem = ca.Issue(served).pem;
  HttpTestServer server({ca.Issue({}), false}, [&](const ReceivedRequest& r) {
    Reply reply;
    if (r.target == "/missing.pem") reply.status = 404;
    reply.body = served_pem;
    return reply;
  });
  std::string list;
  for (int i = 0; i < 100; ++i) list += "certificate " + server.Url("/c.pem", "localhost") + "\n";
  list += "certificate " + server.Url("/missing.pem") + "\n";
  dir.Write("list.txt", list);

  auto start = std::chrono::steady_clock::now();
  const auto r = RunLapsewatch({"-input", "list.txt"},
                               {.cwd = dir.path(), .stdin_data = "", .env = {"SSL_CERT_FILE=" + ca_file, "SSL_CERT_DIR=" + dir.path() + "/none"}});
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(StripLogTimes(r.err), "ERROR: [line 101] \"certificate " + server.Url("/missing.pem") +
                                      "\": get failed: Not Found (404)\n");
  std::istringstream lines(r.out);
  int reported = 0;
  for (std::string line; std::getline(lines, line);) reported += line.find("served.example") != std::string::npos;
  EXPECT_EQ(reported, 100);
  EXPECT_EQ(server.connections(), 2);  // one kept alive for the 100 reads, one for 127.0.0.1
  EXPECT_LT(elapsed, testing_support::kHundredRequestsLimit);
}

// The chain stops at the tenth response; the error shows that response's Location as it came.
TEST(ReadUrlEndToEnd, RedirectLimitShowsTheLastLocationAsReceived) {
  int port = 0;
  HttpTestServer server({}, [&](const ReceivedRequest& r) {
    const bool absolute = r.target.starts_with("/pw/");
    const int n = std::stoi(r.target.substr(absolute ? 4 : 5));
    Reply reply;
    reply.status = 302;
    reply.headers.emplace_back("Location", absolute ? "http://joe:s3cret@127.0.0.1:" + std::to_string(port) + "/pw/" +
                                                          std::to_string(n + 1)
                                                    : "/hop/" + std::to_string(n + 1));
    return reply;
  });
  port = server.port();
  testing_support::TempDir dir;
  dir.Write("list.txt", "certificate " + server.Url("/hop/0") + "\ncertificate " + server.Url("/pw/0") + "\n");
  const auto r = RunLapsewatch({"-input", "list.txt"}, {.cwd = dir.path()});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(StripLogTimes(r.err),
            "ERROR: [line 1] \"certificate " + server.Url("/hop/0") + "\": Get \"/hop/10\": stopped after 10 redirects\n"
            "ERROR: [line 2] \"certificate " + server.Url("/pw/0") + "\": Get \"http://joe:***@127.0.0.1:" +
                std::to_string(port) + "/pw/10\": stopped after 10 redirects\n");
  EXPECT_EQ(r.err.find("s3cret"), std::string::npos);
}

}  // namespace
