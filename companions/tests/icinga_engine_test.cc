// The packaged Icinga 2 example in Debian's Icinga 2: the CheckCommand and the apply rule of
// icinga2-lapsewatch.conf pass the configuration check in a minimal configuration with the
// template library, and the daemon, run in a temporary directory, runs the check when forced
// through its command pipe and keeps the plugin's state, output and performance data.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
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

constexpr const char* kIcinga = "/usr/sbin/icinga2";
const std::string kExample = LAPSEWATCH_SOURCE_DIR "/packaging/examples/icinga2-lapsewatch.conf";
constexpr int64_t kDay = 86400;

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The daemon's directories in `dir`, as root: the options of every icinga2 call of the test.
std::vector<std::string> Directories(const TempDir& dir) {
  std::vector<std::string> options;
  for (const char* name : {"DataDir", "LogDir", "CacheDir", "SpoolDir", "InitRunDir"}) {
    const std::string path = dir.path() + "/" + name;
    dir.Write(std::string(name) + "/.keep", "");
    options.push_back("-D" + std::string(name) + "=" + path);
  }
  options.push_back("-DRunAsUser=root");
  options.push_back("-DRunAsGroup=root");
  return options;
}

// The last check result of the service `name` in the daemon's state file: netstrings
// ("<length>:<JSON>,"), one object each.
std::optional<nlohmann::json> LastCheckResult(const std::string& state_file, const std::string& name) {
  const std::string text = platform::ReadFile(state_file).value_or("");
  size_t at = 0;
  while (at < text.size()) {
    const size_t colon = text.find(':', at);
    if (colon == std::string::npos) break;
    const size_t length = std::stoul(text.substr(at, colon - at));
    const nlohmann::json object = nlohmann::json::parse(text.substr(colon + 1, length), nullptr, false);
    at = colon + 1 + length + 1;
    if (object.is_discarded() || object.value("type", "") != "Service" || object.value("name", "") != name) {
      continue;
    }
    if (object["update"].contains("last_check_result")) return object["update"]["last_check_result"];
  }
  return std::nullopt;
}

TEST(IcingaEngineTest, TheExampleValidatesAndTheDaemonRunsItsCheck) {
  ASSERT_EQ(::access(kIcinga, X_OK), 0) << kIcinga << " is missing: run scripts/install-deps";
  TempDir dir;
  const std::vector<std::string> directories = Directories(dir);

  // The example as packaged, included as an operator would from conf.d.
  const std::string packaged = dir.Write("packaged.conf",
                                         "include <itl>\n"
                                         "const NodeName = \"lapsewatch-test\"\n"
                                         "object Host NodeName { check_command = \"dummy\" }\n"
                                         "include \"" + kExample + "\"\n");
  std::vector<std::string> validate = {kIcinga, "daemon", "-C", "-c", packaged};
  validate.insert(validate.end(), directories.begin(), directories.end());
  const RunResult validated = RunProgram(validate);
  ASSERT_EQ(validated.exit_status, 0) << validated.out << validated.err;
  EXPECT_NE(validated.out.find("Instantiated 1 Service."), std::string::npos) << validated.out;

  // The same pointed at this test's plugin and list, with a command pipe, a checker and a debug
  // log that says when the plugin has ended.
  testing_support::CertOptions options;
  options.common_names = {"soon.example.org"};
  options.not_after = testing_support::Asn1Time(
      platform::AddNanos(platform::Now(), 20 * kDay * platform::kNanosPerSecond));
  const std::string soon = dir.Write("soon.pem", testing_support::MakeCert(options).pem);
  const std::string list =
      dir.Write("list.txt", "certificate " + soon + "\ncertificate " + dir.path() + "/missing.pem\n");
  const std::string config = dir.Write("lapsewatch.conf", "input = " + list + "\n");
  std::string adapted = platform::ReadFile(kExample).value_or("");
  adapted = Replaced(adapted, "/usr/bin/lapsewatch-check", LAPSEWATCH_CHECK_BINARY);
  adapted = Replaced(adapted, "/etc/lapsewatch/lapsewatch.conf", config);
  ASSERT_NE(adapted.find(LAPSEWATCH_CHECK_BINARY), std::string::npos);
  dir.Write("adapted.conf", adapted);
  const std::string pipe = dir.path() + "/InitRunDir/icinga2.cmd";
  const std::string debug_log = dir.path() + "/debug.log";
  const std::string running = dir.Write(
      "running.conf",
      "include <itl>\n"
      "const NodeName = \"lapsewatch-test\"\n"
      "object Host NodeName { check_command = \"dummy\"\n enable_active_checks = false }\n"
      "object ExternalCommandListener \"command\" { command_path = \"" + pipe + "\" }\n"
      "object CheckerComponent \"checker\" { }\n"
      "object FileLogger \"debug\" { path = \"" + debug_log + "\"\n severity = \"debug\" }\n"
      "include \"" + dir.path() + "/adapted.conf\"\n");
  std::vector<std::string> run = {kIcinga, "daemon", "-c", running};
  run.insert(run.end(), directories.begin(), directories.end());
  {
    const std::string log = dir.path() + "/icinga.out";
    // Icinga writes its state file as it stops, which takes a while on a loaded machine.
    auto icinga =
        testing_support::DaemonProcess::Start({.argv = run, .log_path = log, .stop_grace = std::chrono::seconds(60)});
    ASSERT_TRUE(icinga) << icinga.error().message;
    ASSERT_TRUE(testing_support::Eventually([&] { return ::access(pipe.c_str(), W_OK) == 0; },
                                         std::chrono::seconds(30), std::chrono::milliseconds(100)))
        << testing_support::FileTail(log, 4096);
    const std::string now = std::to_string(platform::Now().unix_seconds);
    const std::string command =
        "[" + now + "] SCHEDULE_FORCED_SVC_CHECK;lapsewatch-test;lapsewatch;" + now + "\n";
    const platform::UniqueFd fd(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_GE(fd.get(), 0);
    ASSERT_EQ(::write(fd.get(), command.data(), command.size()), static_cast<ssize_t>(command.size()));
    const std::string plugin = std::string("('") + LAPSEWATCH_CHECK_BINARY;
    ASSERT_TRUE(testing_support::Eventually(
        [&] {
          const std::string log = platform::ReadFile(debug_log).value_or("");
          const size_t ran = log.find(plugin);
          return ran != std::string::npos && log.find("terminated with exit code", ran) != std::string::npos;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(100)))
        << platform::ReadFile(debug_log).value_or("");
    // The daemon writes its state file as it stops.
    icinga->reset();
  }
  const auto result = LastCheckResult(dir.path() + "/DataDir/icinga2.state", "lapsewatch-test!lapsewatch");
  ASSERT_TRUE(result.has_value()) << platform::ReadFile(dir.path() + "/DataDir/icinga2.state").value_or("");

  const RunResult printed = RunProgram({LAPSEWATCH_CHECK_BINARY, "-c", "7", "-config", config, "-j", "32",
                                        "-t", "50", "-w", "30"});
  ASSERT_EQ(printed.exit_status, 1) << printed.out;
  EXPECT_EQ((*result)["exit_status"], 1);
  EXPECT_EQ((*result)["state"], 1);
  // The command line as the example builds it: every argument, in Icinga's order.
  EXPECT_EQ((*result)["command"], nlohmann::json({LAPSEWATCH_CHECK_BINARY, "-c", "7", "-config", config, "-j",
                                                  "32", "-t", "50", "-w", "30"}));
  const std::string first = printed.out.substr(0, printed.out.find('\n'));
  const std::string status = first.substr(0, first.find(" | "));
  std::string rest = printed.out.substr(first.size() + 1);
  if (rest.ends_with('\n')) rest.pop_back();
  EXPECT_EQ((*result)["output"], status + " \n" + rest);
  std::vector<std::string> perfdata;
  for (size_t at = first.find(" | ") + 3; at < first.size();) {
    const size_t space = first.find(' ', at);
    perfdata.push_back(first.substr(at, space == std::string::npos ? std::string::npos : space - at));
    at = space == std::string::npos ? first.size() : space + 1;
  }
  EXPECT_EQ((*result)["performance_data"], nlohmann::json(perfdata));
}

}  // namespace
}  // namespace companions
