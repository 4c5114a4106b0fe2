// lapsewatch-textfile's metrics as the Prometheus node exporter's textfile collector reads them:
// Debian's prometheus-node-exporter, on 127.0.0.1 with only that collector, scraped over HTTP.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "contrib/exposition_parser.h"
#include "platform/system/file.h"
#include "testing/cert_factory.h"
#include "testing/run_binary.h"
#include "testing/tcp_listener.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace contrib {
namespace {

constexpr const char* kNodeExporter = "/usr/bin/prometheus-node-exporter";

// A port on 127.0.0.1 that nothing listens on just now.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

// The body of GET /metrics, or "" when the exporter does not answer.
std::string Scrape(int port) {
  const int fd = testing_support::ConnectLoopback(port);
  if (fd < 0) return "";
  const std::string request = "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  std::string response;
  if (testing_support::WriteAll(fd, request.data(), request.size())) {
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) response.append(buffer, n);
  }
  ::close(fd);
  const size_t body = response.find("\r\n\r\n");
  if (!response.starts_with("HTTP/1.0 200") || body == std::string::npos) return "";
  return response.substr(body + 4);
}

// The node exporter with only the textfile collector, ended with the test.
class NodeExporter {
 public:
  NodeExporter(const std::string& directory, int port, const std::string& log) {
    std::vector<std::string> args = {kNodeExporter, "--collector.disable-defaults",
                                     "--collector.textfile",
                                     "--collector.textfile.directory=" + directory,
                                     "--web.listen-address=127.0.0.1:" + std::to_string(port)};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (::posix_spawn(&pid_, kNodeExporter, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~NodeExporter() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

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

  const int port = FreePort();
  ASSERT_NE(port, 0);
  NodeExporter exporter(dir.path() + "/collector", port, dir.path() + "/exporter.log");
  ASSERT_TRUE(exporter.started());
  std::string scraped;
  for (int i = 0; i < 100 && scraped.empty(); ++i) {
    scraped = Scrape(port);
    if (scraped.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(scraped.empty()) << platform::ReadFile(dir.path() + "/exporter.log").value_or("");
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
}  // namespace contrib
