/*
 * Finds processes by reading /proc and looking for a unique entry in their environment. The
 * constructor makes the entry, and the caller has to put env() into the environment of the program
 * it starts. Processes() scans afresh on each call and keeps no state, so the waiting methods poll
 * it and the destructor kills what a last scan finds.
 */
#include "testing/process_marker.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

namespace testing_support {
namespace {

// Reads to the end of the stream rather than by file size, which /proc reports as 0. A file that
// cannot be opened, as when the process has just ended, gives "" and so matches no marker.
std::string ReadProcFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

ProcessMarker::ProcessMarker() {
  std::random_device random;
  entry_ = "LAPSEWATCH_TEST_MARKER=" + std::to_string(getpid()) + "-" + std::to_string(random());
}

ProcessMarker::~ProcessMarker() {
  for (pid_t pid : Processes()) kill(pid, SIGKILL);
}

std::vector<pid_t> ProcessMarker::Processes() const {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    // A zombie has an empty environment: it has ended and is only waiting to be reaped.
    const std::string environment = ReadProcFile(entry.path() / "environ");
    // Entries in environ end with a zero byte. With it included, a marker ending in -12 does not
    // match one ending in -123; the zero byte before it, in the second test, keeps it from
    // matching the tail of another entry.
    const std::string wanted = entry_ + '\0';
    if (environment.starts_with(wanted) || environment.find('\0' + wanted) != std::string::npos) {
      found.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return found;
}

bool ProcessMarker::AwaitAtLeast(size_t count, std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  // Scans before it looks at the clock, so even a limit of zero gets one check.
  while (Processes().size() < count) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool ProcessMarker::AwaitNone(std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!Processes().empty()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string ProcessMarker::Describe() const {
  std::string text;
  for (pid_t pid : Processes()) {
    std::string command = ReadProcFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::replace(command.begin(), command.end(), '\0', ' ');
    text += std::to_string(pid) + ": " + command + "\n";
  }
  return text;
}

}  // namespace testing_support
