#include "platform/system/child_groups.h"

#include <pthread.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

#include "platform/system/lent_terminal.h"

namespace platform {
namespace {

// Every child of a companion's parallel run and of lapsewatch itself fits, many times over.
constexpr size_t kSlots = 1024;

// A slot holds 0 (free), an entry (a registered group: its leader's process id and its stop
// mode in one value), or the entry's negation (claimed by a handler that is ending the process).
// One lock-free value, so that the handlers may use it and a slot is taken in one step.
std::array<std::atomic<pid_t>, kSlots> slots;
static_assert(std::atomic<pid_t>::is_always_lock_free);
// Set once the groups are ended for good: by a handler ending this process (kSignalled), or by
// EndEveryChildGroup (kRunEnded). A group registered after that is ended at once.
enum Ending : int { kNotEnding, kRunEnded, kSignalled };
std::atomic<int> ending{kNotEnding};

// Process ids stay below 2^22, so the mode fits beside the id.
pid_t Encode(pid_t leader, StopMode mode) { return leader * 2 + static_cast<pid_t>(mode); }
pid_t LeaderOf(pid_t entry) { return (entry < 0 ? -entry : entry) / 2; }
StopMode ModeOf(pid_t entry) { return static_cast<StopMode>((entry < 0 ? -entry : entry) % 2); }

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

sigset_t EndingSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kEndingSignals) sigaddset(&set, signal_number);
  return set;
}

int64_t MonotonicMillis() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

// Waits until `leader` has ended or `grace` has passed; neither reaps it. Async-signal-safe.
void AwaitEnd(pid_t leader, int64_t grace_millis) {
  const int64_t until = MonotonicMillis() + grace_millis;
  while (!ChildEnded(leader) && MonotonicMillis() < until) {
    timespec pause_time{0, 5'000'000};
    nanosleep(&pause_time, nullptr);
  }
}

// Held shared while a child is started and its group registered, and exclusively by
// EndEveryChildGroup, so that no child is between the two when the groups are ended.
std::shared_mutex start_gate;

// Claims every registered group and ends it: SIGKILL, or for kTerminateFirst `signal_number`
// first and SIGKILL after kStopGrace. With `await_leaders`, returns once every claimed leader
// has ended, or kStopGrace has passed. Only async-signal-safe calls.
void EndClaimedGroups(int signal_number, bool await_leaders) {
  pid_t claimed[kSlots];
  bool terminate_first[kSlots];
  size_t count = 0;
  for (std::atomic<pid_t>& slot : slots) {
    pid_t entry = slot.load();
    while (entry > 0 && !slot.compare_exchange_weak(entry, -entry)) {
    }
    if (entry <= 0) continue;
    claimed[count] = LeaderOf(entry);
    terminate_first[count] = ModeOf(entry) == StopMode::kTerminateFirst;
    kill(-claimed[count], terminate_first[count] ? signal_number : SIGKILL);
    ++count;
  }
  const int64_t until = MonotonicMillis() + kStopGrace.count();
  for (size_t i = 0; i < count; ++i) {
    if (!terminate_first[i] && !await_leaders) continue;
    AwaitEnd(claimed[i], until - MonotonicMillis());
    if (terminate_first[i]) kill(-claimed[i], SIGKILL);
  }
}

// Ends every registered group, then this process by `signal_number`. Only async-signal-safe calls.
void OnEndingSignal(int signal_number) {
  if (ending.exchange(kSignalled) == kSignalled) {
    // Another thread is ending the process already; its raise ends this one too.
    for (;;) pause();
  }
  EndClaimedGroups(signal_number, /*await_leaders=*/false);
  TakeBackTerminal();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);  // delivered as this handler returns
}

}  // namespace

void EndChildrenWithProcess() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    for (int signal_number : kEndingSignals) {
      struct sigaction current {};
      if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
      struct sigaction action {};
      action.sa_handler = OnEndingSignal;
      action.sa_mask = EndingSignalSet();
      action.sa_flags = SA_RESTART;
      sigaction(signal_number, &action, nullptr);
    }
  });
}

EndingSignalsHeld::EndingSignalsHeld() {
  const sigset_t set = EndingSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

EndingSignalsHeld::~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

bool RegisterChildGroup(pid_t leader, StopMode mode) {
  const pid_t entry = Encode(leader, mode);
  for (std::atomic<pid_t>& slot : slots) {
    pid_t free_slot = 0;
    if (!slot.compare_exchange_strong(free_slot, entry)) continue;
    if (ending.load() != kNotEnding) {
      // A handler may have gone over the table before this entry was in it: end the group here,
      // as the handler would have, unless it did see the entry and claimed it.
      pid_t registered = entry;
      if (slot.compare_exchange_strong(registered, -entry)) {
        kill(-leader, mode == StopMode::kTerminateFirst ? SIGTERM : SIGKILL);
      }
      for (;;) pause();
    }
    return true;
  }
  return false;
}

void UnregisterChildGroup(pid_t leader) {
  for (std::atomic<pid_t>& slot : slots) {
    pid_t entry = slot.load();
    if (entry == 0 || LeaderOf(entry) != leader) continue;
    if (entry > 0 && slot.compare_exchange_strong(entry, 0)) return;
    // A handler has claimed the group and is ending the process with it.
    for (;;) pause();
  }
}

ChildStart::ChildStart() : allowed_(false) {
  start_gate.lock_shared();
  allowed_ = ending.load() == kNotEnding;
}

ChildStart::~ChildStart() { start_gate.unlock_shared(); }

void EndEveryChildGroup() {
  // Every child started is registered by now, and none starts after this.
  const std::lock_guard gate(start_gate);
  int not_ending = kNotEnding;
  if (!ending.compare_exchange_strong(not_ending, kRunEnded)) return;
  // The leaders are awaited, so that no group outlives a process that ends right after this.
  EndClaimedGroups(SIGTERM, /*await_leaders=*/true);
  TakeBackTerminal();
}

void StopChildGroup(pid_t leader, StopMode mode) {
  if (mode == StopMode::kTerminateFirst) {
    kill(-leader, SIGTERM);
    AwaitEnd(leader, kStopGrace.count());
  }
  kill(-leader, SIGKILL);
  siginfo_t info{};
  while (waitid(P_PID, leader, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
}

void SweepChildGroup(pid_t leader) { kill(-leader, SIGKILL); }

bool ChildEnded(pid_t leader) {
  siginfo_t info{};
  if (waitid(P_PID, leader, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
  return info.si_pid == leader;
}

}  // namespace platform
