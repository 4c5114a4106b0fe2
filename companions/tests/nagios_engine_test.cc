// The packaged Nagios example in Debian's Nagios 4: the command and service of
// nagios-lapsewatch.cfg, installed in a minimal main configuration beside Debian's own object
// templates, pass the pre-flight check; Nagios runs as a daemon in a temporary directory, the test
// forces the service check through the external command file for each case and reads what Nagios
// stored from its status file, which must be what the plugin printed, whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "platform/base/instant.h"
#include "platform/system/file.h"
#include "testing/cert_factory.h"
#include "testing/daemon_process.h"
#include "testing/loopback_http.h"
#include "testing/time_allowance.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace companions {
namespace {

using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;

constexpr const char* kNagios = "/usr/sbin/nagios4";
constexpr const char* kService = "Expiring certificates and API tokens";
constexpr int64_t kDay = 86400;
// The plugin's time limit in the test, in place of the example's 50 seconds; Nagios's own
// service_check_timeout stays at its default of 60.
constexpr int kTimeLimit = 6;

std::string CertExpiringIn(int64_t days, const std::string& name) {
  testing_support::CertOptions options;
  options.common_names = {name};
  const platform::Instant now = platform::Now();
  options.not_before = testing_support::Asn1Time(platform::AddNanos(now, -400 * kDay * platform::kNanosPerSecond));
  options.not_after = testing_support::Asn1Time(platform::AddNanos(now, days * kDay * platform::kNanosPerSecond));
  return testing_support::MakeCert(options).pem;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The fields of one block ("servicestatus {" ... "}") of Nagios's status file.
using Block = std::map<std::string, std::string>;

std::optional<Block> ServiceStatus(const std::string& status_file) {
  const std::string text = platform::ReadFile(status_file).value_or("");
  const size_t start = text.find("servicestatus {\n");
  if (start == std::string::npos) return std::nullopt;
  const size_t end = text.find("\n\t}", start);
  if (end == std::string::npos) return std::nullopt;
  Block block;
  size_t at = text.find('\n', start) + 1;
  while (at < end) {
    size_t feed = text.find('\n', at);
    if (feed == std::string::npos || feed > end) feed = end;
    const std::string line = text.substr(at, feed - at);
    const size_t equals = line.find('=');
    if (line.starts_with("\t") && equals != std::string::npos) {
      block[line.substr(1, equals - 1)] = line.substr(equals + 1);
    }
    at = feed + 1;
  }
  return block;
}

// Nagios keeps the long output on one line of its status file: "\n" for a line feed, "\\" for a
// backslash.
std::string Unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
      out += text[++i] == 'n' ? '\n' : '\\';
    } else {
      out += text[i];
    }
  }
  return out;
}

// What a plugin's output means to Nagios: the status line, the long output and the performance
// data (after "|" on the first line and on the long output's lines).
struct Meaning {
  int state = -1;
  std::string output, long_output, perfdata;
};

Meaning MeaningOf(int state, const std::string& printed) {
  Meaning meaning;
  meaning.state = state;
  std::string text = printed;
  if (text.ends_with('\n')) text.pop_back();
  const size_t feed = text.find('\n');
  std::string first = text.substr(0, feed);
  std::string rest = feed == std::string::npos ? "" : text.substr(feed + 1);
  if (const size_t pipe = first.find('|'); pipe != std::string::npos) {
    meaning.perfdata = first.substr(pipe + 1);
    first.resize(pipe);
  }
  if (const size_t pipe = rest.find('|'); pipe != std::string::npos) {
    meaning.perfdata += " " + rest.substr(pipe + 1);
    rest.resize(pipe);
  }
  auto trim = [](std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    return s;
  };
  meaning.output = trim(first);
  meaning.long_output = trim(rest);
  meaning.perfdata = trim(meaning.perfdata);
  return meaning;
}

std::string Show(const Meaning& m) {
  return "state " + std::to_string(m.state) + "\noutput: " + m.output + "\nperfdata: " + m.perfdata +
         "\nlong output (" + std::to_string(m.long_output.size()) + " bytes):\n" + m.long_output + "\n";
}

TEST(NagiosEngineTest, StoresWhatThePluginPrintedInEveryCase) {
  ASSERT_EQ(::access(kNagios, X_OK), 0) << kNagios << " is missing: run scripts/install-deps";
  TempDir dir;
  const std::string fine = dir.Write("fine.pem", CertExpiringIn(200, "fine.example.org"));
  const std::string soon = dir.Write("soon.pem", CertExpiringIn(20, "soon.example.org"));
  const std::string expired = dir.Write("expired.pem", CertExpiringIn(-10, "expired.example.org"));
  const std::string odd = dir.Write("odd.pem", CertExpiringIn(20, "a;b|c \"q\" \\ d"));
  const std::string missing = dir.path() + "/missing.pem";
  // A certificate "file" that is a pipe nobody writes to: reading it never ends.
  const std::string stalled = dir.path() + "/stalled.pem";
  ASSERT_EQ(::mkfifo(stalled.c_str(), 0600), 0);
  std::string many_failing;
  for (int i = 0; i < 1000; ++i) many_failing += "certificate " + missing + "-" + std::to_string(i) + "\n";

  struct Case {
    std::string name;
    std::string list;
    int state;
    std::string output_start;
  } cases[] = {
      {"ok", "certificate " + fine + "\n", 0, "LAPSEWATCH OK - fine.example.org expires "},
      {"warning", "certificate " + fine + "\ncertificate " + soon + "\n", 1,
       "LAPSEWATCH WARNING - soon.example.org expires "},
      {"critical", "certificate " + fine + "\ncertificate " + expired + "\n", 2,
       "LAPSEWATCH CRITICAL - expired.example.org expired "},
      {"failed line", "certificate " + fine + "\ncertificate " + missing + "\n", 1,
       "LAPSEWATCH WARNING - fine.example.org expires "},
      {"name with ; and |", "certificate " + odd + "\n", 1, "LAPSEWATCH WARNING - a,b/c \"q\" \\ d expires "},
      {"cut by -t", "certificate " + stalled + "\ncertificate " + fine + "\n", 3,
       "LAPSEWATCH UNKNOWN - timed out after " + std::to_string(kTimeLimit) +
           " s, 1 of 2 lines left unchecked - fine.example.org expires "},
      {"1000 failing lines", many_failing, 1, "LAPSEWATCH WARNING - no resource in the report - 1000 lines failed"},
  };

  // The example as the comments there say to install it, pointed at this test's plugin, list
  // and time limit.
  const std::string example =
      platform::ReadFile(LAPSEWATCH_SOURCE_DIR "/packaging/examples/nagios-lapsewatch.cfg").value_or("");
  const std::string config = dir.path() + "/lapsewatch.conf";
  std::string adapted = Replaced(example, "/usr/bin/lapsewatch-check", LAPSEWATCH_CHECK_BINARY);
  adapted = Replaced(adapted, "/etc/lapsewatch/lapsewatch.conf", config);
  adapted = Replaced(adapted, "-t 50", "-t " + std::to_string(kTimeLimit));
  const std::string command = std::string(LAPSEWATCH_CHECK_BINARY) + " -w $ARG1$ -c $ARG2$ -j 32 -t " +
                              std::to_string(kTimeLimit) + " -config " + config;
  ASSERT_NE(adapted.find("command_line    " + command + "\n"), std::string::npos) << adapted;
  dir.Write("conf.d/nagios-lapsewatch.cfg", adapted);
  dir.Write("checkresults/.keep", "");
  // The example's service is for the host "localhost"; Debian's localhost.cfg would bring
  // checks of its own.
  dir.Write("host.cfg",
            "define host {\n"
            "    use                     generic-host\n"
            "    host_name               localhost\n"
            "    address                 127.0.0.1\n"
            "    max_check_attempts      1\n"
            "    contact_groups          admins\n"
            "}\n");
  const std::string d = dir.path();
  // Only forced checks run (execute_service_checks=0), each at once and reaped within a second.
  const std::string main_config = dir.Write(
      "nagios.cfg",
      "log_file=" + d + "/nagios.log\n"
      "cfg_file=/etc/nagios4/objects/commands.cfg\n"
      "cfg_file=/etc/nagios4/objects/contacts.cfg\n"
      "cfg_file=/etc/nagios4/objects/timeperiods.cfg\n"
      "cfg_file=/etc/nagios4/objects/templates.cfg\n"
      "cfg_file=" + d + "/host.cfg\n"
      "cfg_dir=" + d + "/conf.d\n"
      "object_cache_file=" + d + "/objects.cache\n"
      "precached_object_file=" + d + "/objects.precache\n"
      "status_file=" + d + "/status.dat\n"
      "status_update_interval=1\n"
      "nagios_user=root\n"
      "nagios_group=root\n"
      "check_external_commands=1\n"
      "command_file=" + d + "/nagios.cmd\n"
      "query_socket=" + d + "/nagios.qh\n"
      "lock_file=" + d + "/nagios.pid\n"
      "temp_file=" + d + "/nagios.tmp\n"
      "temp_path=" + d + "\n"
      "check_result_path=" + d + "/checkresults\n"
      "check_result_reaper_frequency=1\n"
      "execute_service_checks=0\n"
      "execute_host_checks=0\n"
      "retain_state_information=0\n"
      "state_retention_file=" + d + "/retention.dat\n"
      "enable_notifications=0\n"
      "enable_flap_detection=0\n"
      "check_for_updates=0\n"
      "use_syslog=0\n"
      "service_check_timeout=60\n"
      "illegal_macro_output_chars=`~$&|'\"<>\n");

  const RunResult verified = RunProgram({kNagios, "-v", main_config});
  ASSERT_EQ(verified.exit_status, 0) << verified.out << verified.err;
  EXPECT_NE(verified.out.find("Total Warnings: 0\nTotal Errors:   0\n"), std::string::npos) << verified.out;

  const std::string log = d + "/nagios.out";
  auto nagios = testing_support::DaemonProcess::Start({.argv = {kNagios, main_config}, .log_path = log});
  ASSERT_TRUE(nagios) << nagios.error().message;
  ASSERT_TRUE(testing_support::Eventually([&] { return ServiceStatus(d + "/status.dat").has_value(); },
                                       std::chrono::seconds(30), std::chrono::milliseconds(100)))
      << testing_support::FileTail(log, 4096);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string list = dir.Write("list.txt", c.list);
    dir.Write("lapsewatch.conf", "input = " + list + "\n");
    const std::string before = ServiceStatus(d + "/status.dat").value_or(Block{})["last_check"];
    // Last checks are whole seconds: the next one is told apart from this one.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const std::string now = std::to_string(platform::Now().unix_seconds);
    const std::string line =
        "[" + now + "] SCHEDULE_FORCED_SVC_CHECK;localhost;" + kService + ";" + now + "\n";
    const platform::UniqueFd commands(::open((d + "/nagios.cmd").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_GE(commands.get(), 0) << testing_support::FileTail(log, 4096);
    ASSERT_EQ(::write(commands.get(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
    Block stored;
    ASSERT_TRUE(testing_support::Eventually(
        [&] {
          stored = ServiceStatus(d + "/status.dat").value_or(Block{});
          return !stored["last_check"].empty() && stored["last_check"] != before &&
                 stored["last_check"] != "0";
        },
        std::chrono::seconds(60), std::chrono::milliseconds(100)))
        << platform::ReadFile(d + "/nagios.log").value_or("");

    // What the plugin prints for the same list, run as the command line says.
    const RunResult printed =
        RunProgram({LAPSEWATCH_CHECK_BINARY, "-w", "30", "-c", "7", "-j", "32", "-t",
                    std::to_string(kTimeLimit), "-config", config});
    const Meaning meant = MeaningOf(printed.exit_status, printed.out);
    Meaning kept;
    kept.state = std::stoi(stored["current_state"]);
    kept.output = stored["plugin_output"];
    kept.long_output = Unescaped(stored["long_plugin_output"]);
    kept.perfdata = stored["performance_data"];
    EXPECT_EQ(Show(kept), Show(meant));
    EXPECT_EQ(kept.state, c.state);
    EXPECT_TRUE(kept.output.starts_with(c.output_start)) << kept.output;
    EXPECT_EQ(kept.output.find(';'), std::string::npos);
  }
}

}  // namespace
}  // namespace companions
