// Test support: finds the processes a test started, and all they started in turn, by a marker in
// their environment (every descendant inherits it, whatever its name or process group).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

class ProcessMarker {
 public:
  ProcessMarker();
  // Kills whatever still carries the marker, so that a failing test leaves nothing behind.
  ~ProcessMarker();
  ProcessMarker(const ProcessMarker&) = delete;
  ProcessMarker& operator=(const ProcessMarker&) = delete;

  // The "NAME=value" entry to add to the environment of the started program.
  const std::string& env() const { return entry_; }

  // The living processes (zombies excluded) whose environment holds the marker.
  std::vector<pid_t> Processes() const;

  // Waits until at least `count` marked processes live, or `limit` passes; true if they do.
  bool AwaitAtLeast(size_t count, std::chrono::milliseconds limit) const;
  // Waits until no marked process lives, or `limit` passes; true if none does.
  bool AwaitNone(std::chrono::milliseconds limit) const;
  // The command lines of the living marked processes, one a line, for failure messages.
  std::string Describe() const;

 private:
  std::string entry_;
};

}  // namespace testing_support
