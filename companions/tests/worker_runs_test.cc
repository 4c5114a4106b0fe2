// The companions checking a list with several workers (-j) and within a time limit (-t), with
// local TLS servers and the token services' stand-ins.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>

#include "platform/system/file.h"
#include "platform/base/instant.h"
#include "testing/cert_factory.h"
#include "testing/process_marker.h"
#include "testing/run_binary.h"
#include "testing/tcp_listener.h"
#include "testing/temp_dir.h"
#include "testing/http_test_server.h"
#include "testing/time_allowance.h"
#include "testing/token_services.h"

namespace companions {
namespace {

using testing_support::JsonReply;
using testing_support::ReceivedRequest;
using testing_support::Reply;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::HttpTestServer;

constexpr int64_t kDay = 86400;

// A certificate that expires `seconds` from the start of today (UTC).
std::string CertExpiringAt(int64_t seconds, const std::string& name) {
  const int64_t today = platform::Now().unix_seconds / kDay * kDay;
  testing_support::CertOptions options;
  options.common_names = {name};
  options.not_before = "20000101000000Z";
  options.not_after = testing_support::Asn1Time(platform::Instant{today + seconds, 0, 0});
  return testing_support::MakeCert(options).pem;
}

Reply Ok(const ReceivedRequest&) {
  Reply reply;
  reply.body = "ok";
  return reply;
}

// Everything but the line of the run's time, which differs from run to run.
std::string WithoutRunTime(const std::string& metrics) {
  std::istringstream in(metrics);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("lapsewatch_last_run_timestamp_seconds ")) kept += line + "\n";
  }
  return kept;
}

class WorkerRunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services_.SetCloudflare([](const ReceivedRequest& r) {
      if (r.Header("Authorization") == "Bearer cf-dated-token-0001") {
        return JsonReply(R"({"success":true,"result":{"status":"active","expires_on":"2031-05-31T12:00:00Z"}})");
      }
      if (r.Header("Authorization") == "Bearer cf-open-token-0002") {
        return JsonReply(R"({"success":true,"result":{"status":"active"}})");
      }
      return JsonReply(R"({"success":false})", 401);
    });
    services_.SetGandi([](const ReceivedRequest&) {
      return JsonReply(R"({"pat_name":"deploy","expires_in":864000})");
    });
    testing_support::LeafOptions soon;
    soon.not_after = 20 * kDay;
    soon_server_ = std::make_unique<HttpTestServer>(
        HttpTestServer::Options{.tls = services_.ca().Issue(soon), .close_every_connection = true}, Ok);
    later_server_ = std::make_unique<HttpTestServer>(
        HttpTestServer::Options{.tls = services_.ca().Issue({}), .close_every_connection = true}, Ok);
    const testing_support::TestCa stranger("stranger CA");
    stranger_server_ = std::make_unique<HttpTestServer>(
        HttpTestServer::Options{.tls = stranger.Issue({}), .close_every_connection = true}, Ok);

    const auto& dir = services_.dir();
    dir.Write("expired.pem", CertExpiringAt(-10 * kDay, "expired.example"));
    // Two resources of one date, the later instant on the earlier line.
    dir.Write("evening.pem", CertExpiringAt(100 * kDay + 22 * 3600, "evening.example"));
    dir.Write("morning.pem", CertExpiringAt(100 * kDay + 2 * 3600, "morning.example"));
    std::string list = "# a list of every kind\n\ncertificate evening.pem\n";
    for (int i = 0; i < 24; ++i) {
      list += "tls " + (i % 2 ? soon_server_ : later_server_)->Url("/" + std::to_string(i)) + "\n";
      if (i % 6 == 0) list += "\n# group " + std::to_string(i) + "\n";
    }
    list += "certificate morning.pem\n"
            "certificate expired.pem\n"
            "tls " + stranger_server_->Url() + "\n"
            "certificate missing.pem\n"
            "certificate https://user:secret-pw@127.0.0.1:1/x.pem\n"
            "cloudflare:bearer cf-dated-token-0001\n"
            "cloudflare:bearer cf-open-token-0002\n"
            "cloudflare:bearer acct cf-rejected-token-WXYZ\n"
            "gandi.net:bearer gandi-token-0003\n";
    dir.Write("list.txt", list);
    list_ = list;
    dir.Write("lw.conf", "input = list.txt\n");
  }

  RunResult Run(const char* binary, std::vector<std::string> args, const std::string& stdin_data = "") {
    args.insert(args.begin(), binary);
    RunOptions options{.cwd = services_.dir().path(), .stdin_data = stdin_data, .env = services_.Env()};
    return RunProgram(args, options);
  }

  testing_support::TokenServices services_;
  std::unique_ptr<HttpTestServer> soon_server_, later_server_, stranger_server_;
  std::string list_;
};

TEST_F(WorkerRunsTest, EveryNumberOfWorkersGivesTheOutputOfOneRun) {
  const std::string output = services_.dir().path() + "/lapsewatch.prom";
  const struct {
    std::vector<std::string> args;
    bool piped;
  } lists[] = {{{"-input", "list.txt"}, false}, {{"-config", "lw.conf"}, false}, {{"-input", "-"}, true}};
  for (const auto& list : lists) {
    const std::string stdin_data = list.piped ? list_ : "";
    std::vector<std::string> check_args = list.args, textfile_args = list.args;
    textfile_args.insert(textfile_args.end(), {"-output", output});
    struct Outcome {
      RunResult check, textfile;
      std::string metrics;
    } first;
    for (const std::string parts : {"1", "4", "32"}) {
      const std::vector<std::string> j = {"-j", parts};
      std::vector<std::string> check = j, textfile = j;
      check.insert(check.end(), check_args.begin(), check_args.end());
      textfile.insert(textfile.end(), textfile_args.begin(), textfile_args.end());
      Outcome now{Run(LAPSEWATCH_CHECK_BINARY, check, stdin_data),
                  Run(LAPSEWATCH_TEXTFILE_BINARY, textfile, stdin_data), ""};
      now.metrics = WithoutRunTime(platform::ReadFile(output).value_or("none"));
      now.textfile.err = testing_support::StripLogTimes(now.textfile.err);
      const std::string where = testing::PrintToString(check) + "\n" + now.check.out + now.check.err +
                                now.textfile.err + now.metrics;
      if (parts == "1") {
        first = now;
        // A sound run: the expired certificate, the failed lines, each line once, no secret.
        EXPECT_EQ(now.check.exit_status, 2) << where;
        EXPECT_EQ(now.check.err, "") << where;
        EXPECT_NE(now.check.out.find(" ok=16;;;0 warning=13;;;0 critical=1;;;0 failed=4;;;0\n"),
                  std::string::npos) << where;
        EXPECT_EQ(now.textfile.exit_status, 0) << where;
        EXPECT_EQ(now.metrics.find("secret-pw"), std::string::npos) << where;
        EXPECT_EQ(now.metrics.find("rejected-token"), std::string::npos) << where;
        // Of one date, the lower line first, although its instant is the later one.
        const size_t evening = now.metrics.find("name=\"evening.example\"");
        const size_t morning = now.metrics.find("name=\"morning.example\"");
        EXPECT_NE(evening, std::string::npos) << where;
        EXPECT_LT(evening, morning) << where;
        continue;
      }
      EXPECT_EQ(now.check.exit_status, first.check.exit_status) << where;
      EXPECT_EQ(now.check.out, first.check.out) << where;
      EXPECT_EQ(now.check.err, first.check.err) << where;
      EXPECT_EQ(now.textfile.exit_status, first.textfile.exit_status) << where;
      EXPECT_EQ(now.textfile.err, first.textfile.err) << where;
      EXPECT_EQ(now.metrics, first.metrics) << where;
    }
  }
}

TEST_F(WorkerRunsTest, RefusesBadNumbersOfWorkersAndTimeLimits) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-j", "0"}, "-j: not a number of parts from 1 to 256: \"0\""},
      {{"-j", "-1"}, "-j: not a number of parts from 1 to 256: \"-1\""},
      {{"-j", "x"}, "-j: not a number of parts from 1 to 256: \"x\""},
      {{"-j=257"}, "-j: not a number of parts from 1 to 256: \"257\""},
      {{"-t", "0"}, "-t: not a number of seconds from 1 to 86400: \"0\""},
      {{"-t", "1.5"}, "-t: not a number of seconds from 1 to 86400: \"1.5\""},
      {{"-t", "86401"}, "-t: not a number of seconds from 1 to 86400: \"86401\""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-input", "list.txt"});
    const RunResult check = Run(LAPSEWATCH_CHECK_BINARY, args);
    EXPECT_EQ(check.exit_status, 3) << c.message;
    EXPECT_EQ(check.out, "LAPSEWATCH UNKNOWN - " + c.message + "\n");
    EXPECT_TRUE(check.err.starts_with(c.message + "\nUsage: ")) << check.err;

    args.insert(args.end(), {"-output", services_.dir().path() + "/m.prom"});
    const RunResult textfile = Run(LAPSEWATCH_TEXTFILE_BINARY, args);
    EXPECT_EQ(textfile.exit_status, 2) << c.message;
    EXPECT_TRUE(textfile.err.starts_with(c.message + "\nUsage: ")) << textfile.err;
  }
}

TEST_F(WorkerRunsTest, TheTimeLimitEndsEveryProcessOfTheRun) {
  // A git+ssh line whose "ssh" never answers: git, and the program under it, wait.
  const auto& dir = services_.dir();
  const std::string stall = dir.WriteScript("stall-ssh", "exec sleep 300\n");
  dir.Write("stalls.txt", "certificate expired.pem\n"
                          "certificate git+ssh://localhost/repo.git#a.pem\n"
                          "certificate morning.pem\n"
                          "certificate evening.pem\n");
  dir.Write("stalls-first.txt", "certificate git+ssh://localhost/repo.git#a.pem\n"
                                "certificate expired.pem\n"
                                "certificate morning.pem\n"
                                "certificate evening.pem\n");
  dir.Write("old.prom", "# previous run\n");
  const struct {
    std::string binary;
    std::vector<std::string> args;
    int limit;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      // The other worker checks every other line; the expired one is reported.
      {LAPSEWATCH_CHECK_BINARY, {"-j", "2", "-t", "2"}, 2, 2,
       "LAPSEWATCH CRITICAL - expired.example expired ", " - timed out after 2 s, 1 of 4 lines left unchecked | "},
      // One worker: the line before the stalled one is reported, the lines after it are not checked.
      {LAPSEWATCH_CHECK_BINARY, {"-t", "2"}, 2, 2,
       "LAPSEWATCH CRITICAL - expired.example expired ", " - timed out after 2 s, 3 of 4 lines left unchecked | "},
      {LAPSEWATCH_CHECK_BINARY, {"-t", "2", "-input", "stalls-first.txt"}, 2, 3,
       "LAPSEWATCH UNKNOWN - timed out after 2 s, 4 of 4 lines left unchecked - no resource in the report | ", ""},
      {LAPSEWATCH_TEXTFILE_BINARY, {"-j", "3", "-t", "1", "-output", "old.prom"}, 1, 1, "",
       "timed out after 1 s, 1 of 4 lines left unchecked\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), c.binary);
    if (std::find(args.begin(), args.end(), "-input") == args.end()) args.insert(args.end(), {"-input", "stalls.txt"});
    const testing_support::ProcessMarker marker;
    RunOptions options{.cwd = dir.path(), .env = services_.Env()};
    options.env.insert(options.env.end(), {"GIT_SSH_COMMAND=" + stall, marker.env()});
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = RunProgram(args, options);
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string where = testing::PrintToString(args) + "\n" + r.out + r.err;
    EXPECT_EQ(r.exit_status, c.status) << where;
    EXPECT_TRUE(r.out.starts_with(c.out)) << where;
    if (c.binary == LAPSEWATCH_CHECK_BINARY) {
      EXPECT_NE(r.out.find(c.err), std::string::npos) << where;
    } else {
      EXPECT_EQ(testing_support::StripLogTimes(r.err), c.err) << where;
    }
    EXPECT_LT(took, std::chrono::seconds(c.limit) + testing_support::Allowance(std::chrono::seconds(1)))
        << where;
    EXPECT_TRUE(marker.AwaitNone(std::chrono::milliseconds(100))) << marker.Describe() << where;
  }
  EXPECT_EQ(platform::ReadFile(dir.path() + "/old.prom").value_or(""), "# previous run\n");
}

// A real git and ssh whose server accepts the connection and never speaks: the time limit, and
// SIGTERM likewise, end the run at once with everything it started, while the other workers'
// lines are reported.
TEST_F(WorkerRunsTest, ARunHeldBySilentGitSshEndsOnTimeWithNothingLeft) {
  testing_support::TcpListener silent{[&silent](int, int) { silent.SleepFor(std::chrono::minutes(10)); }};
  const auto& dir = services_.dir();
  const std::string held = "certificate git+ssh://git@127.0.0.1:" + std::to_string(silent.port()) + "/repo.git#c.pem\n";
  dir.Write("held.txt", "certificate expired.pem\n" + held + "certificate morning.pem\n" + held);
  dir.Write("old.prom", "# previous run\n");
  const std::string textfile_output = dir.path() + "/old.prom";
  const struct {
    std::string binary;
    std::vector<std::string> args;
    int signal_number;  // 0: the time limit ends the run
  } cases[] = {
      {LAPSEWATCH_CHECK_BINARY, {"-j", "4", "-t", "3"}, 0},
      {LAPSEWATCH_TEXTFILE_BINARY, {"-j", "4", "-t", "3", "-output", textfile_output}, 0},
      {LAPSEWATCH_CHECK_BINARY, {"-j", "4"}, SIGTERM},
      {LAPSEWATCH_TEXTFILE_BINARY, {"-j", "4", "-output", textfile_output}, SIGTERM},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), c.binary);
    args.insert(args.end(), {"-input", "held.txt"});
    const testing_support::ProcessMarker marker;
    RunOptions options{.cwd = dir.path(), .env = services_.Env()};
    options.env.insert(options.env.end(), {marker.env(), "HOME=" + dir.path(), "GIT_CONFIG_NOSYSTEM=1"});
    bool all_running = false;
    if (c.signal_number != 0) {
      options.while_running = [&](pid_t pid) {
        // The companion, and git and ssh for each held line.
        all_running = marker.AwaitAtLeast(5, testing_support::Allowance(std::chrono::seconds(10)));
        kill(pid, c.signal_number);
      };
    }
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = RunProgram(args, options);
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string where = testing::PrintToString(args) + "\n" + r.out + r.err;
    if (c.signal_number != 0) {
      EXPECT_TRUE(all_running) << marker.Describe() << where;
      EXPECT_EQ(r.end_signal, c.signal_number) << where;
      EXPECT_EQ(r.out, "") << where;
    } else if (c.binary == LAPSEWATCH_CHECK_BINARY) {
      EXPECT_EQ(r.exit_status, 2) << where;
      EXPECT_TRUE(r.out.starts_with("LAPSEWATCH CRITICAL - expired.example expired ")) << where;
      EXPECT_NE(r.out.find(" - timed out after 3 s, 2 of 4 lines left unchecked | "), std::string::npos) << where;
      EXPECT_LT(took, std::chrono::seconds(3) + testing_support::Allowance(std::chrono::seconds(1))) << where;
    } else {
      EXPECT_EQ(r.exit_status, 1) << where;
      EXPECT_EQ(testing_support::StripLogTimes(r.err), "timed out after 3 s, 2 of 4 lines left unchecked\n") << where;
      EXPECT_LT(took, std::chrono::seconds(3) + testing_support::Allowance(std::chrono::seconds(1))) << where;
    }
    EXPECT_TRUE(marker.AwaitNone(std::chrono::milliseconds(100))) << marker.Describe() << where;
  }
  EXPECT_EQ(platform::ReadFile(textfile_output).value_or(""), "# previous run\n");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().filename().string().starts_with(".old.prom")) names.push_back(entry.path().filename());
  }
  EXPECT_EQ(names, std::vector<std::string>{});
}

}  // namespace
}  // namespace companions
