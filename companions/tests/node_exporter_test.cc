// lapsewatch-textfile's metrics as the Prometheus node exporter's textfile collector reads them:
// Debian's prometheus-node-exporter, on 127.0.0.1 with only that collector, scraped over HTTP.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include "companions/tests/exposition_parser.h"
#include "platform/system/file.h"
#include "testing/cert_factory.h"
#include "testing/daemon_process.h"
#include "testing/loopback_http.h"
#include "testing/time_allowance.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace companions {
namespace {

constexpr const char* kNodeExporter = "/usr/bin/prometheus-node-exporter";

const Sample* Find(const std::vector<Family>& families, const Sample& wanted) {
  for (const Family& family : families) {
    for (const Sample& sample : family.samples) {
      if (sample.name == wanted.name && sample.labels == wanted.labels) return &sample;
    }
  }
  return nullptr;
}

TEST(NodeExporterTest, CollectsEveryMetricOfTheTextfile) {
  if (::access(kNodeExporter, X_OK) != 0) {
    GTEST_SKIP() << kNodeExporter << " is not installed (scripts/install-deps installs it)";
  }
  testing_support::TempDir dir;
  testing_support::CertOptions options;
  options.common_names = {"\"Quote\" \\ Corp, Inc. \xc3\xa9t\xc3\xa9"};
  dir.Write("quoted.pem", testing_support::MakeCert(options).pem);
  dir.Write("list.txt",
            "certificate quoted.pem\n"
            "certificate \"missing\" \\ file.pem\n"
            "certificate https://user:secret-pw@127.0.0.1:1/x.pem\n"
            "cloudflare:bearer cf-rejected-token-WXYZ\n");
  dir.Write("collector/.keep", "");
  const std::string output = dir.path() + "/collector/lapsewatch.prom";
  const auto written = testing_support::RunProgram(
      {LAPSEWATCH_TEXTFILE_BINARY, "-j", "2", "-input", "list.txt", "-output", output},
      {.cwd = dir.path(), .env = {"HTTPS_PROXY=http://127.0.0.1:1", "https_proxy="}});
  ASSERT_EQ(written.exit_status, 0) << written.err;
  const std::string text = platform::ReadFile(output).value_or("");
  auto ours = ParseExposition(text);
  ASSERT_TRUE(ours.has_value()) << ours.error().message << "\n" << text;
  size_t samples = 0;
  for (const Family& family : *ours) samples += family.samples.size();
  // One expiry, three failed lines (each with its gauge), the count and the run's time.
  ASSERT_EQ(samples, 6u) << text;

  const int port = testing_support::FreeLoopbackPort();
  ASSERT_NE(port, 0);
  // The node exporter with only the textfile collector, ended with the test.
  const std::string log = dir.path() + "/exporter.log";
  auto exporter = testing_support::DaemonProcess::Start(
      {.argv = {kNodeExporter, "--collector.disable-defaults", "--collector.textfile",
                "--collector.textfile.directory=" + dir.path() + "/collector",
                "--web.listen-address=127.0.0.1:" + std::to_string(port)},
       .log_path = log});
  ASSERT_TRUE(exporter) << exporter.error().message;
  std::string scraped;
  testing_support::Eventually(
      [&] {
        const auto reply = testing_support::GetLoopback(port, "/metrics");
        if (reply && reply->status == 200) scraped = reply->body;
        return !scraped.empty();
      },
      std::chrono::seconds(10), std::chrono::milliseconds(100));
  ASSERT_FALSE(scraped.empty()) << testing_support::FileTail(log, 4096);
  // The exporter's own families (histograms, summaries) are not for the strict reader.
  std::string ours_and_textfile;
  std::istringstream lines(scraped);
  for (std::string line; std::getline(lines, line);) {
    const std::string name = line.starts_with("# ") ? line.substr(7) : line;
    if (name.starts_with("lapsewatch_") || name.starts_with("node_textfile_")) {
      ours_and_textfile += line + "\n";
    }
  }
  auto collected = ParseExposition(ours_and_textfile);
  ASSERT_TRUE(collected.has_value()) << collected.error().message << "\n" << scraped;

  for (const Family& family : *ours) {
    for (const Sample& sample : family.samples) {
      const Sample* found = Find(*collected, sample);
      ASSERT_NE(found, nullptr) << sample.name << " " << testing::PrintToString(sample.labels)
                                << "\n" << scraped;
      EXPECT_EQ(found->value, sample.value) << sample.name;
    }
  }
  const Sample* error = Find(*collected, Sample{"node_textfile_scrape_error", {}, 0});
  ASSERT_NE(error, nullptr) << scraped;
  EXPECT_EQ(error->value, 0) << scraped;
  EXPECT_EQ(scraped.find("secret-pw"), std::string::npos);
  EXPECT_EQ(scraped.find("rejected-token"), std::string::npos);
}

}  // namespace
}  // namespace companions
