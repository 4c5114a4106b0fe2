/*
 * Plays a script of steps against one client connection and, from the other end, runs a protocol
 * opening against such a peer. Serve works through the script on the listener's side, recording
 * each byte it receives under the mutex, and then reads on until the client closes. RunOpening
 * connects, times the opening, exchanges the two hellos if it succeeded, closes its socket and
 * only then collects what the peer recorded. The mutex and condition variable carry the record and
 * the end of the connection from Serve to Received.
 */
#include "testing/opening_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

// How long Received waits for the peer to finish with a client that has gone.
constexpr std::chrono::seconds kPeerFinish(5);
// The least an endless server writes at once.
constexpr size_t kEndlessBatch = 4096;
// How long a run waits for the server's answer to the client's hello.
constexpr std::chrono::seconds kHandoffWait(2);

}  // namespace

PeerStep Send(std::string bytes) { return {PeerStep::Kind::kSend, std::move(bytes)}; }
PeerStep Await(std::string bytes) { return {PeerStep::Kind::kAwait, std::move(bytes)}; }
PeerStep Trickle(std::string bytes, std::chrono::milliseconds interval) {
  return {PeerStep::Kind::kTrickle, std::move(bytes), interval};
}
PeerStep Endless(std::string piece) { return {PeerStep::Kind::kEndless, std::move(piece)}; }
PeerStep Pause(std::chrono::milliseconds interval) { return {PeerStep::Kind::kPause, {}, interval}; }
PeerStep Close() { return {PeerStep::Kind::kClose, {}}; }

std::vector<PeerStep> TlsHandoff() { return {Await(std::string(kClientHello)), Send(std::string(kServerHello))}; }

std::vector<PeerStep> operator+(std::vector<PeerStep> a, const std::vector<PeerStep>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

ScriptedPeer::ScriptedPeer(std::vector<PeerStep> script)
    : script_(std::move(script)), listener_([this](int fd, int) { Serve(fd); }) {}

void ScriptedPeer::Serve(int fd) {
  std::string pending;  // what the client sent and no step has awaited yet
  // Keeps two copies: pending belongs to this call alone and shrinks as steps consume it, while
  // received_ is shared with Received and only grows. False means that the client closed or the
  // read failed.
  const auto receive = [&] {
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<size_t>(n));
    std::lock_guard lock(mu_);
    received_.append(buffer, static_cast<size_t>(n));
    return true;
  };
  const auto run = [&] {
    for (const PeerStep& step : script_) {
      switch (step.kind) {
        case PeerStep::Kind::kSend:
          if (!WriteAll(fd, step.bytes.data(), step.bytes.size())) return;
          break;
        case PeerStep::Kind::kAwait:
          // The awaited bytes may arrive split over several reads, so this gathers until there are
          // enough to compare.
          while (pending.size() < step.bytes.size()) {
            if (!receive()) return;
          }
          if (!pending.starts_with(step.bytes)) return;
          // Bytes beyond the awaited ones stay for the next step: with "ab" awaited and "abcd"
          // pending, "cd" is left.
          pending.erase(0, step.bytes.size());
          break;
        case PeerStep::Kind::kTrickle:
          for (const char c : step.bytes) {
            if (!WriteAll(fd, &c, 1) || !listener_.SleepFor(step.interval)) return;
          }
          break;
        // The piece must not be empty, since the batch is filled by repeating it up to at least
        // 4096 bytes: a piece of 1000 gives a batch of 5000.
        case PeerStep::Kind::kEndless: {
          // As fast as the connection takes it: many pieces a write.
          std::string batch;
          while (batch.size() < kEndlessBatch) batch += step.bytes;
          while (!listener_.stopping() && WriteAll(fd, batch.data(), batch.size())) {
          }
          return;
        }
        case PeerStep::Kind::kPause:
          if (!listener_.SleepFor(step.interval)) return;
          break;
        case PeerStep::Kind::kClose:
          // Closes only the sending direction, so what the client still sends can be read and
          // recorded below.
          shutdown(fd, SHUT_WR);
          return;
      }
    }
  };
  // A return inside run ends the script alone; the reading and the signal below follow in every
  // case.
  run();
  // Reads what else comes until the client closes, so that no unread byte makes the close a reset.
  while (receive()) {
  }
  std::lock_guard lock(mu_);
  done_ = true;
  done_cv_.notify_all();
}

std::string ScriptedPeer::Received() {
  {
    std::unique_lock lock(mu_);
    // Without an accepted connection nobody would set done_, so there is nothing to wait for.
    done_cv_.wait_for(lock, kPeerFinish, [this] { return done_ || listener_.accepted() == 0; });
  }
  // Called with the mutex released, because Serve takes it to record bytes and to report its end.
  listener_.Stop();
  std::lock_guard lock(mu_);
  return received_;
}

OpeningRun RunOpening(platform::Opening opening, std::vector<PeerStep> script, std::chrono::milliseconds timeout,
                      std::string_view server_name) {
  ScriptedPeer peer(std::move(script));
  OpeningRun run;
  const int fd = ConnectLoopback(peer.port());
  if (fd < 0) {
    run.status = platform::Fail("test: cannot connect to the scripted peer");
    return run;
  }
  // The descriptor is non-blocking from here on, for the opening and for the reads of the answer
  // below.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  const Clock::time_point start = Clock::now();
  run.status = platform::SpeakOpening(opening, fd, platform::Context::Background().WithTimeout(timeout), server_name);
  run.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  if (run.status && WriteAll(fd, kClientHello.data(), kClientHello.size())) {
    std::string answer;
    const Clock::time_point until = Clock::now() + kHandoffWait;
    while (answer.size() < kServerHello.size() && Clock::now() < until) {
      // Short waits let the loop look at its own time limit again. If nothing came, recv returns
      // -1 and the loop goes round.
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 50);
      char buffer[64];
      // Asks for no more than the missing part of the hello. A byte the opening left unread would
      // come first here and make the comparison below fail.
      const ssize_t n = recv(fd, buffer, std::min(sizeof buffer, kServerHello.size() - answer.size()), 0);
      if (n == 0) break;
      if (n > 0) answer.append(buffer, static_cast<size_t>(n));
    }
    run.handed_over = answer == kServerHello;
  }
  // Has to come before Received: Serve reads until the client closes, so an open socket would hold
  // up the wait for its full five seconds.
  close(fd);
  run.received = peer.Received();
  return run;
}

std::string Outcome(const OpeningRun& run) {
  if (!run.status) return run.status.error().message;
  return run.handed_over ? "handed over" : "succeeded, but the handshake bytes did not come through";
}

}  // namespace testing_support
