// Test support: runs a program as a child process and captures what it writes.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

struct RunOptions {
  std::string cwd = {};             // empty: the test's own
  std::string stdin_data = {};      // written to the child's standard input
  std::vector<std::string> env = {};  // "NAME=value" entries added to (or replacing in) the environment
  // Called on a thread of its own with the program's process id while the program runs (to signal
  // it, say); the run returns once both have ended.
  std::function<void(pid_t)> while_running = {};
};

struct RunResult {
  int exit_status = -1;  // -1 when ended by a signal
  int end_signal = 0;    // the signal that ended the program, or 0
  std::string out;
  std::string err;
};

RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

// Runs the built lapsewatch binary with `args`.
RunResult RunLapsewatch(const std::vector<std::string>& args, const RunOptions& options = {});

// Removes the "YYYY/MM/DD HH:MM:SS " prefix of every log line, after checking its shape.
std::string StripLogTimes(const std::string& log);

}  // namespace testing_support
