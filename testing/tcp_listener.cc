/*
 * Accepts loopback connections on one thread and hands each to a worker thread running the owner's
 * handler. A pipe wakes the accepting thread for shutdown, and a mutex guards the open descriptors
 * and the workers. Stop ends the accepting thread first, then breaks the connections and joins the
 * workers.
 */
#include "testing/tcp_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace testing_support {

TcpListener::TcpListener() {
  // A peer that goes away must not end the test process while TLS writes to it.
  signal(SIGPIPE, SIG_IGN);
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port stays zero, so the kernel picks a free one; getsockname below reads it back into
  // addr.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 128) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      pipe2(wake_pipe_, O_CLOEXEC) != 0) {
    throw std::runtime_error("test listener: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
}

void TcpListener::Start(Handler handler) {
  handler_ = std::move(handler);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

TcpListener::~TcpListener() {
  Stop();
  close(listen_fd_);
  close(wake_pipe_[0]);
  close(wake_pipe_[1]);
}

void TcpListener::AcceptLoop() {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0 || stopping_) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int number = ++accepted_;
    // Held until the worker is stored, so even a handler that returns at once cannot erase its
    // descriptor before it was inserted.
    std::lock_guard lock(mu_);
    open_fds_.insert(fd);
    workers_.emplace_back([this, fd, number] {
      handler_(fd, number);
      // Erasing and closing under one lock keeps Stop from shutting down a descriptor number that
      // has already been reused.
      std::lock_guard inner(mu_);
      open_fds_.erase(fd);
      close(fd);
    });
  }
}

void TcpListener::Stop() {
  // Only the first call does the work; the destructor's call after an owner's returns here.
  if (stopping_.exchange(true)) return;
  char byte = 0;
  (void)!write(wake_pipe_[1], &byte, 1);
  // With the acceptor gone, no worker can be added after the swap below.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    for (int fd : open_fds_) shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  // Taking the mutex above, after stopping_ was set, means a SleepFor that saw it false is already
  // waiting and gets this wakeup.
  stop_cv_.notify_all();
  // Joined without the mutex, which each worker needs to finish.
  for (auto& t : workers) t.join();
}

bool TcpListener::SleepFor(std::chrono::milliseconds d) {
  std::unique_lock lock(mu_);
  return !stop_cv_.wait_for(lock, d, [this] { return stopping_.load(); });
}

int ConnectLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // One send may take only part of the data, so the loop advances by what was accepted.
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace testing_support
