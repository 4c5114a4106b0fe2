// Test support: a server program (a monitoring engine, an exporter) run for the length of a test,
// in a process group of its own that ends with it, and plain HTTP/1.0 requests to 127.0.0.1.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class Daemon {
 public:
  // Starts `argv` (argv[0] a path) in a process group of its own, standard input from /dev/null,
  // standard output and error into the file `log`.
  Daemon(std::vector<std::string> argv, std::string log);
  ~Daemon();
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  bool started() const { return pid_ > 0; }
  // Ends the program: SIGTERM to its group, at most 10 seconds' wait, then SIGKILL to whatever
  // is left of the group. Nothing it started in its group outlives this call.
  void Stop();
  // What it wrote so far.
  std::string Log() const;

 private:
  pid_t pid_ = -1;
  std::string log_;
};

// Checks `done` every 100 ms until it returns true or `limit` has passed; returns its last answer.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit);

// A port on 127.0.0.1 that nothing listens on just now; 0 when none could be had.
int FreeLoopbackPort();

struct HttpReply {
  int status = 0;
  std::string body;
};

// GET `target` from 127.0.0.1:`port` over HTTP/1.0, reading until the server closes the
// connection: at most 16 MiB, within `limit`. Nothing when there is no complete answer.
std::optional<HttpReply> GetLoopback(int port, std::string_view target,
                                     std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace testing_support
