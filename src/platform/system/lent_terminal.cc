#include "platform/system/lent_terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <utility>

namespace platform {
namespace {

// The descriptor of the lent terminal, or -1: one child at a time holds it.
std::atomic<int> lent_fd{-1};

}  // namespace

std::optional<LentTerminal> LentTerminal::IfInForeground() {
  if (lent_fd.load() >= 0) return std::nullopt;
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  int free_slot = -1;
  if (tcgetpgrp(fd) != getpgrp() || !lent_fd.compare_exchange_strong(free_slot, fd)) {
    close(fd);
    return std::nullopt;
  }
  return LentTerminal(fd);
}

LentTerminal::LentTerminal(LentTerminal&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LentTerminal::~LentTerminal() {
  if (fd_ >= 0) TakeBackTerminal();
}

void TakeBackTerminal() {
  const int fd = lent_fd.exchange(-1);
  if (fd < 0) return;
  // A process outside the foreground group may set it only with SIGTTOU held.
  sigset_t ttou, saved;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &saved);
  tcsetpgrp(fd, getpgrp());
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  close(fd);
}

}  // namespace platform
