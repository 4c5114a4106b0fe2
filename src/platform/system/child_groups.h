// The process groups of this process's running children, and their end with this process.
//
// Every child runs as the leader of a process group of its own, so that whatever it starts in
// turn (ssh under git) is ended with it. The groups alive are registered here; SIGTERM, SIGINT
// and SIGHUP end every registered group as its stop mode says, and then end this process by the
// same signal, so that a parent or a shell sees the usual status of that signal.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>

namespace platform {

// How a child's group is ended when its time is up or this process is ended by a signal.
enum class StopMode {
  // SIGKILL at once: for programs that leave nothing behind to tidy (git and ssh).
  kKill,
  // The ending signal first (SIGTERM for a deadline), SIGKILL after kStopGrace: for a child that
  // ends children of its own in their own groups (lapsewatch under a companion), which a SIGKILL
  // would leave behind.
  kTerminateFirst,
};

inline constexpr std::chrono::milliseconds kStopGrace{1000};

// Installs the handlers for SIGTERM, SIGINT and SIGHUP, once per process, for each signal that is
// not ignored: a run started under nohup keeps ignoring SIGHUP.
void EndChildrenWithProcess();

// Holds SIGTERM, SIGINT and SIGHUP in the calling thread for as long as it lives, so that a
// child's start and its registration, or its unregistration and reaping, happen as one step.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t saved_;  // the thread's signal mask before
};

// Registers the group led by `leader`; false when the table is full (the child must then be
// stopped). Thread-safe; safe against the handlers.
bool RegisterChildGroup(pid_t leader, StopMode mode);

// Removes the registration of `leader`, before the caller reaps it (so that the handler never
// signals a reused process id). When a handler is already ending this process with that group,
// or EndEveryChildGroup has ended it, this call does not return: the process ends meanwhile.
void UnregisterChildGroup(pid_t leader);

// Held by a thread while it starts a child and registers its group, so that EndEveryChildGroup
// never comes between the two. A child may be started only when allowed() (not once the groups
// have been ended for good).
class ChildStart {
 public:
  ChildStart();
  ~ChildStart();
  ChildStart(const ChildStart&) = delete;
  ChildStart& operator=(const ChildStart&) = delete;

  bool allowed() const { return allowed_; }

 private:
  bool allowed_;
};

// Ends every registered group now, as an ending signal would (SIGTERM before SIGKILL for
// kTerminateFirst), and returns once their leaders have ended (or kStopGrace has passed); takes
// back a lent terminal. No child starts after it. For a process that is about to end without
// waiting for the threads that run those children: such a thread stays in the runner until the
// process ends. An ending signal still ends the process as usual. Thread-safe; later calls, or
// calls after an ending signal, do nothing.
void EndEveryChildGroup();

// Ends the group of `leader`, a child not yet reaped, as `mode` says; the ending signal of
// kTerminateFirst is SIGTERM. Returns once the leader has ended; members of its group that
// ignore SIGTERM have been sent SIGKILL by then.
void StopChildGroup(pid_t leader, StopMode mode);

// Sends SIGKILL to whatever is left of the group of `leader`, a child that has ended but is not
// yet reaped (so its process id still names the group).
void SweepChildGroup(pid_t leader);

// True when `leader` has ended; it is not reaped.
bool ChildEnded(pid_t leader);

}  // namespace platform
