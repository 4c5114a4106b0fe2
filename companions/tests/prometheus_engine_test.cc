// The packaged Prometheus rules in Debian's Prometheus: promtool checks them and runs their unit
// tests, and a Prometheus server on 127.0.0.1 scrapes node exporters (textfile collector only)
// that serve what lapsewatch-textfile wrote, evaluates the rules and fires the alerts, read back
// from its HTTP API.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <algorithm>
#include <memory>
#include <optional>
#include <thread>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "companions/exposition.h"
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

using testing_support::DaemonProcess;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;

constexpr const char* kPromtool = "/usr/bin/promtool";
constexpr const char* kPrometheus = "/usr/bin/prometheus";
constexpr const char* kNodeExporter = "/usr/bin/prometheus-node-exporter";
const std::string kExamples = LAPSEWATCH_SOURCE_DIR "/packaging/examples";
const std::string kRules = kExamples + "/prometheus-lapsewatch-rules.yml";
constexpr int64_t kDay = 86400;

std::string CertExpiringIn(int64_t days, const std::string& name) {
  testing_support::CertOptions options;
  options.common_names = {name};
  const platform::Instant now = platform::Now();
  options.not_before = testing_support::Asn1Time(platform::AddNanos(now, -400 * kDay * platform::kNanosPerSecond));
  options.not_after = testing_support::Asn1Time(platform::AddNanos(now, days * kDay * platform::kNanosPerSecond));
  return testing_support::MakeCert(options).pem;
}

TEST(PrometheusEngineTest, PromtoolAcceptsTheRulesAndTheirUnitTestsPass) {
  ASSERT_EQ(::access(kPromtool, X_OK), 0) << kPromtool << " is missing: run scripts/install-deps";
  const RunResult checked = RunProgram({kPromtool, "check", "rules", kRules});
  EXPECT_EQ(checked.exit_status, 0) << checked.out << checked.err;
  EXPECT_NE(checked.out.find("SUCCESS: 6 rules found"), std::string::npos) << checked.out;
  // Rule files in the tests are named relative to the tests' own file.
  const RunResult tested =
      RunProgram({kPromtool, "test", "rules", kExamples + "/prometheus-lapsewatch-rules.test.yml"});
  EXPECT_EQ(tested.exit_status, 0) << tested.out << tested.err;
  EXPECT_NE(tested.out.find("SUCCESS"), std::string::npos) << tested.out;
}

// What identifies a firing alert to the operator who acts on it.
struct Fired {
  std::string alertname, severity, instance, input, line, subject, summary;
  friend auto operator<=>(const Fired&, const Fired&) = default;
};

std::string Label(const nlohmann::json& labels, const char* name) {
  return labels.contains(name) ? labels[name].get<std::string>() : "";
}

// The alerts that fire, from the HTTP API; nothing when it does not answer as expected.
std::optional<std::set<Fired>> FiringAlerts(int port) {
  const auto reply = testing_support::GetLoopback(port, "/api/v1/alerts");
  if (!reply || reply->status != 200) return std::nullopt;
  const nlohmann::json answer = nlohmann::json::parse(reply->body, nullptr, false);
  if (answer.is_discarded() || answer.value("status", "") != "success") return std::nullopt;
  std::set<Fired> fired;
  for (const nlohmann::json& alert : answer["data"]["alerts"]) {
    if (alert.value("state", "") != "firing") continue;
    const nlohmann::json& labels = alert["labels"];
    std::string subject = Label(labels, "name");
    if (subject.empty()) subject = Label(labels, "resource");
    fired.insert({Label(labels, "alertname"), Label(labels, "severity"), Label(labels, "instance"),
                  Label(labels, "input"), Label(labels, "line"), subject,
                  alert["annotations"].value("summary", "")});
  }
  return fired;
}

// The number of node exporters whose lapsewatch metrics Prometheus holds.
int HostsWithMetrics(int port) {
  const auto reply =
      testing_support::GetLoopback(port, "/api/v1/query?query=count(lapsewatch_last_run_timestamp_seconds)");
  if (!reply || reply->status != 200) return 0;
  const nlohmann::json answer = nlohmann::json::parse(reply->body, nullptr, false);
  if (answer.is_discarded() || answer["data"]["result"].empty()) return 0;
  return std::stoi(answer["data"]["result"][0]["value"][1].get<std::string>());
}

TEST(PrometheusEngineTest, ThePackagedRulesFireForWhatTheTextfileWrote) {
  for (const char* program : {kPrometheus, kNodeExporter}) {
    ASSERT_EQ(::access(program, X_OK), 0) << program << " is missing: run scripts/install-deps";
  }
  TempDir dir;
  // A list that alerts: expired, within the critical window, fine, and a line that fails.
  const std::string expired = dir.Write("expired.pem", CertExpiringIn(-10, "expired.example.org"));
  const std::string soon = dir.Write("soon.pem", CertExpiringIn(2, "soon.example.org"));
  const std::string later = dir.Write("later.pem", CertExpiringIn(200, "later.example.org"));
  const std::string alerting = dir.Write(
      "alerting.txt", "certificate " + later + "\ncertificate " + soon + "\ncertificate " + expired +
                          "\ncertificate " + dir.path() + "/missing.pem\n");
  const std::string healthy = dir.Write("healthy.txt", "certificate " + later + "\n");
  for (const auto& [host, list] : {std::pair{"alerting", alerting}, std::pair{"healthy", healthy}}) {
    dir.Write(std::string(host) + "/.keep", "");
    const RunResult written = RunProgram({LAPSEWATCH_TEXTFILE_BINARY, "-output",
                                          dir.path() + "/" + host + "/lapsewatch.prom", "-input", list});
    ASSERT_EQ(written.exit_status, 0) << written.err;
  }
  // A line that failed on a server's expired certificate, as the verifier words it, through the
  // companions' own metrics writer.
  RunReport failed_on_expiry;
  failed_on_expiry.input = "servers.txt";
  failed_on_expiry.failures = {
      {7, "\"tls https://old.example.net/\"",
       {"Get \"https://old.example.net/\": tls: failed to verify certificate: x509: certificate has expired or is "
        "not yet valid: current time 2026-12-15T20:39:29Z is after 2026-12-01T20:39:28Z",
        platform::ErrorKind::kExpired, platform::FromCivil({2026, 12, 1, 20, 39, 28}, 0, 0)}}};
  dir.Write("server/lapsewatch.prom", RenderMetrics(failed_on_expiry, platform::Now().unix_seconds));

  std::map<std::string, int> ports;
  std::vector<std::unique_ptr<DaemonProcess>> exporters;
  std::string targets;
  for (const std::string host : {"alerting", "healthy", "server"}) {
    const int port = testing_support::FreeLoopbackPort();
    ASSERT_NE(port, 0);
    ports[host] = port;
    auto exporter = DaemonProcess::Start(
        {.argv = {kNodeExporter, "--collector.disable-defaults", "--collector.textfile",
                  "--collector.textfile.directory=" + dir.path() + "/" + host,
                  "--web.listen-address=127.0.0.1:" + std::to_string(port)},
         .log_path = dir.path() + "/" + host + ".log"});
    ASSERT_TRUE(exporter) << exporter.error().message;
    exporters.push_back(std::move(*exporter));
    targets += std::string(targets.empty() ? "" : ", ") + "'127.0.0.1:" + std::to_string(port) + "'";
  }
  // job "node" as in Debian's prometheus.yml, which the missing-metrics rule names.
  const std::string config = dir.Write("prometheus.yml",
                                       "global:\n"
                                       "  scrape_interval: 1s\n"
                                       "  evaluation_interval: 1s\n"
                                       "rule_files:\n"
                                       "  - " + kRules + "\n"
                                       "scrape_configs:\n"
                                       "  - job_name: node\n"
                                       "    static_configs:\n"
                                       "      - targets: [" + targets + "]\n");
  const int port = testing_support::FreeLoopbackPort();
  ASSERT_NE(port, 0);
  const std::string log = dir.path() + "/prometheus.log";
  auto prometheus = DaemonProcess::Start(
      {.argv = {kPrometheus, "--config.file=" + config, "--storage.tsdb.path=" + dir.path() + "/data",
                "--web.listen-address=127.0.0.1:" + std::to_string(port)},
       .log_path = log});
  ASSERT_TRUE(prometheus) << prometheus.error().message;
  ASSERT_TRUE(testing_support::Eventually([&] { return HostsWithMetrics(port) == 3; }, std::chrono::seconds(60),
                                          std::chrono::milliseconds(100)))
      << testing_support::FileTail(log, 4096);

  auto instance = [&](const std::string& host) { return "127.0.0.1:" + std::to_string(ports[host]); };
  const std::set<Fired> expected = {
      {"LapsewatchResourceExpired", "critical", instance("alerting"), alerting, "3", "expired.example.org",
       "expired.example.org has expired"},
      {"LapsewatchResourceExpiresSoon", "critical", instance("alerting"), alerting, "2", "soon.example.org",
       "soon.example.org expires within 3 days"},
      {"LapsewatchLineFailed", "warning", instance("alerting"), alerting, "4",
       "\"certificate " + dir.path() + "/missing.pem\"",
       "lapsewatch could not check \"certificate " + dir.path() + "/missing.pem\""},
      {"LapsewatchResourceExpired", "critical", instance("server"), "servers.txt", "7",
       "\"tls https://old.example.net/\"", "\"tls https://old.example.net/\" has expired"},
      {"LapsewatchLineFailed", "warning", instance("server"), "servers.txt", "7",
       "\"tls https://old.example.net/\"", "lapsewatch could not check \"tls https://old.example.net/\""},
  };
  std::set<Fired> fired;
  testing_support::Eventually(
      [&] {
        fired = FiringAlerts(port).value_or(std::set<Fired>{});
        return std::includes(fired.begin(), fired.end(), expected.begin(), expected.end());
      },
      std::chrono::seconds(60), std::chrono::milliseconds(100));
  // A few more evaluations: nothing else fires, for the healthy host least of all.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  fired = FiringAlerts(port).value_or(std::set<Fired>{});
  auto show = [](const std::set<Fired>& alerts) {
    std::string text;
    for (const Fired& f : alerts) {
      text += f.alertname + " " + f.severity + " " + f.instance + " " + f.input + ":" + f.line + " " +
              f.subject + ": " + f.summary + "\n";
    }
    return text;
  };
  EXPECT_EQ(show(fired), show(expected)) << testing_support::FileTail(log, 4096);
}

}  // namespace
}  // namespace companions
