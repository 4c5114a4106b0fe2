// Scripted servers on 127.0.0.1 for the tests of protocol openings: a peer that sends what its
// script says and waits for what the client is to send, and a run of one opening against it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/net/opening/opening.h"
#include "testing/tcp_listener.h"

namespace testing_support {

struct PeerStep {
  enum class Kind { kSend, kAwait, kTrickle, kEndless, kPause, kClose };
  Kind kind;
  std::string bytes;
  std::chrono::milliseconds interval{};
};

// Sends `bytes` in one write.
PeerStep Send(std::string bytes);
// Waits until the client has sent `bytes` next; anything else from it ends the script.
PeerStep Await(std::string bytes);
// Sends `bytes` one byte at a time, `interval` apart.
PeerStep Trickle(std::string bytes, std::chrono::milliseconds interval);
// Sends `piece` again and again until the client goes away.
PeerStep Endless(std::string piece);
PeerStep Pause(std::chrono::milliseconds interval);
// Ends the server's side of the connection (the client reads its end).
PeerStep Close();

// After its script the peer keeps the connection open, reading what comes, until the client
// closes it: a server that goes silent.
class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::vector<PeerStep> script);

  int port() const { return listener_.port(); }
  // Waits until the peer is done with its connection, and gives all the client sent.
  std::string Received();

 private:
  void Serve(int fd);

  std::vector<PeerStep> script_;
  std::mutex mu_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::string received_;
  TcpListener listener_;  // last: its threads stop before the members above go
};

// What the client sends first after the opening and the server's answer to it: the stand-ins
// for a TLS handshake's first records. A script that lets the opening succeed ends with
// TlsHandoff(), so that a run shows that the next byte after the opening is the handshake's.
inline constexpr std::string_view kClientHello = "\x16\x03\x01 client hello";
inline constexpr std::string_view kServerHello = "\x16\x03\x03 server hello";
std::vector<PeerStep> TlsHandoff();

struct OpeningRun {
  platform::Status status;
  std::string received;              // all the client sent
  std::chrono::milliseconds took{};  // the opening's own time
  // After a success: the client's hello reached the server and the server's answer came back
  // as the very next bytes.
  bool handed_over = false;
};

// Connects to a ScriptedPeer of `script` and speaks `opening` with a deadline `timeout` away.
OpeningRun RunOpening(platform::Opening opening, std::vector<PeerStep> script,
                      std::chrono::milliseconds timeout = std::chrono::seconds(2),
                      std::string_view server_name = "mail.example.com");

// "handed over" for a success whose handshake bytes came through, else the error's text (or
// "succeeded, but the handshake bytes did not come through"): one value for tables of cases.
std::string Outcome(const OpeningRun& run);

// "a" + "b": scripts built from parts.
std::vector<PeerStep> operator+(std::vector<PeerStep> a, const std::vector<PeerStep>& b);

}  // namespace testing_support
