// A TCP listener on 127.0.0.1 that serves each accepted connection on a thread of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace testing_support {

class TcpListener {
 public:
  // Serves one connection (`number` counts from 1); the descriptor is closed after the handler
  // returns.
  using Handler = std::function<void(int fd, int number)>;

  // Listens at once (the port is known) and serves from Start(). Owners whose handler reaches
  // back for the listener start it after they hold it: a thread made before that would read the
  // owner's pointer without any ordering to its write.
  TcpListener();
  explicit TcpListener(Handler handler) : TcpListener() { Start(std::move(handler)); }
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Stops accepting, breaks the open connections and waits for their handlers. Owners call it
  // before the state their handler uses goes away.
  void Stop();
  // Starts accepting; called once.
  void Start(Handler handler);

  int port() const { return port_; }
  int accepted() const { return accepted_; }
  bool stopping() const { return stopping_; }
  // Sleeps for `d`; returns false, early, when the listener stops.
  bool SleepFor(std::chrono::milliseconds d);

 private:
  void AcceptLoop();

  Handler handler_;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::condition_variable stop_cv_;
  std::set<int> open_fds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// Connects to 127.0.0.1:`port`; -1 on failure.
int ConnectLoopback(int port);
// Writes all of `data`; false when the peer is gone.
bool WriteAll(int fd, const char* data, size_t size);

}  // namespace testing_support
