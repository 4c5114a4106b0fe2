// Whole runs over lists of http and https certificate locations served by local servers.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "testing/run_binary.h"
#include "testing/test_ca.h"
#include "testing/test_server.h"

namespace {

using testing_support::ReceivedRequest;
using testing_support::Reply;
using testing_support::RunLapsewatch;
using testing_support::StripLogTimes;
using testing_support::TestServer;

TEST(ReadUrlEndToEnd, HundredHttpsLinesOverOneKeptAliveConnection) {
  testing_support::TestCa ca;
  testing_support::TempDir dir;
  std::string ca_file = dir.Write("ca.pem", ca.cert_pem());
  testing_support::LeafOptions served;
  served.common_name = "served.example";
  std::string served_pem = ca.Issue(served).cert_pem;
  TestServer server({ca.Issue({}), false}, [&](const ReceivedRequest& r) {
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

}  // namespace
