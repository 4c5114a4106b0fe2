// Lending this process's terminal to a child's process group while the child runs, as a shell
// does for a job in the foreground. A child in a group of its own could otherwise not read the
// terminal (ssh asking for a key's passphrase or to confirm a host key would be stopped), and
// Ctrl-C would not reach it.
#pragma once

#include <optional>

namespace platform {

class LentTerminal {
 public:
  // The controlling terminal, to be lent to the next child, when this process is the terminal's
  // foreground process group and no other child holds it; none otherwise (no terminal, a run in
  // the background, or a child of this process running in the foreground already).
  static std::optional<LentTerminal> IfInForeground();

  LentTerminal(LentTerminal&& other) noexcept;
  LentTerminal& operator=(LentTerminal&&) = delete;
  LentTerminal(const LentTerminal&) = delete;
  LentTerminal& operator=(const LentTerminal&) = delete;
  // Takes the terminal back for this process's group.
  ~LentTerminal();

  // The terminal's descriptor, for the child to make its own group the foreground one.
  int fd() const { return fd_; }

 private:
  explicit LentTerminal(int fd) : fd_(fd) {}
  int fd_;
};

// Takes a lent terminal back, if any is lent; for a signal handler that ends this process, so that
// the shell that started it gets its terminal back. Async-signal-safe.
void TakeBackTerminal();

}  // namespace platform
