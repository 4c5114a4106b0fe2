// A server program started for one test, such as Dovecot or PostgreSQL, that ends with its owner
// together with every process it started.
//
// The daemon runs in a PID namespace of its own (and an IPC namespace, for the System V memory
// some servers take), under a small process 1 of ours that reaps what is orphaned there: when the
// daemon ends, process 1 ends, and the kernel ends everything else in the namespace, whatever the
// daemon forked, double-forked or moved to another session; its IPC objects go with the
// namespace. Outside the namespace a keeper process passes the stop signal on. If the test
// process dies, however abruptly, the keeper dies with it, process 1 with the keeper and the
// daemon with process 1 (parent-death signals), so nothing outlives the test. The daemon shares
// the test's network namespace, so it listens on the test's loopback.
//
// Start it from the thread that will own it for its life (the test's own thread): the
// parent-death signal belongs to the thread that forks.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/error.h"

namespace testing_support {

struct DaemonCommand {
  std::vector<std::string> argv = {};  // argv[0] is an absolute path; the program must stay in front
  std::string log_path = {};      // standard output and error are appended to it
  std::string user = {};          // run as this user and its groups; empty: as root
  std::string working_directory = "/";
  // A daemon may run our sanitizer builds (a monitoring engine runs the plugin under test): their
  // leak check reads the process's threads from /proc, which in the daemon's PID namespace is
  // still the outer one's, so it would fail and turn the plugin's exit status into 1.
  std::vector<std::string> environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C",
                                          "ASAN_OPTIONS=detect_leaks=0"};
  int stop_signal = SIGTERM;      // asks the daemon to shut down
  // How long it has to shut down on its stop signal before it is killed; more for a daemon that
  // writes its state as it stops (Icinga 2) on a loaded machine.
  std::chrono::seconds stop_grace{5};
};

class DaemonProcess {
 public:
  // Starts `command`; fails when the program cannot be started (the error names it and why).
  static platform::Result<std::unique_ptr<DaemonProcess>> Start(const DaemonCommand& command);

  // Sends the stop signal, waits the command's stop_grace, then kills the namespace; returns once it is gone.
  ~DaemonProcess();
  DaemonProcess(const DaemonProcess&) = delete;
  DaemonProcess& operator=(const DaemonProcess&) = delete;

  // Waits until each of `ports` on 127.0.0.1 accepts a connection. Fails at once when the
  // daemon has ended (its exit status and the end of its log in the error) and after `limit`.
  platform::Status AwaitPorts(const std::vector<int>& ports, std::chrono::milliseconds limit);

  // Waits until the program has ended, for set-up steps run to their end (initdb). Fails when it
  // ended with another status than 0 (with the end of its log) or is still running after `limit`.
  platform::Status AwaitExit(std::chrono::milliseconds limit);

  // The keeper's process id, for tests of the clean-up: killing it ends the daemon's namespace.
  pid_t keeper() const { return keeper_; }

 private:
  DaemonProcess(pid_t keeper, DaemonCommand command) : keeper_(keeper), command_(std::move(command)) {}
  // Whether the keeper has ended; reaps it and keeps its status when it has.
  bool Ended();
  std::string DescribeEnd() const;

  pid_t keeper_;
  DaemonCommand command_;
  bool reaped_ = false;
  int status_ = 0;
};

// The last `size` bytes of the file at `path` (a daemon's log), with "..." in front when there
// was more; "" when it cannot be read.
std::string FileTail(const std::string& path, size_t size);

}  // namespace testing_support
