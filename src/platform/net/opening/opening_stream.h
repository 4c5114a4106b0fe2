// The connection while a protocol opening is spoken: the client's commands written out and the
// server's answers read with bounds in size and time, never a byte past the answer asked for.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/base/byte_limit.h"
#include "platform/base/context.h"
#include "platform/base/error.h"

namespace platform::opening {

class OpeningStream {
 public:
  // `scheme` begins every error ("smtp: ..."). Every wait ends at `deadline`, with the error
  // kDeadlineExceeded. All reads together take at most kMaxOpening bytes.
  OpeningStream(int fd, const Context& deadline, std::string_view scheme)
      : fd_(fd), deadline_(deadline), scheme_(scheme) {}

  // Writes all of `bytes`.
  Status Send(std::string_view bytes);

  // The next line without its terminator (LF, or CR LF), at most kMaxLine bytes with it.
  Result<std::string> ReadLine();

  // The bytes up to and including the next `delimiter`, at most `limit.bytes` of them; `what`
  // names such a piece in the error for a longer one ("line": "the server's line is larger
  // than 4 KiB"). Nothing after the delimiter is read.
  Result<std::string> ReadThrough(char delimiter, const ByteLimit& limit, std::string_view what);

  // Exactly `count` bytes.
  Result<std::string> ReadExact(size_t count);

  // Once the server has agreed to start TLS, the next byte on the socket must be the
  // handshake's: anything it sent already is plain text that an attacker on the path could
  // have put there, and fails the opening.
  Status ExpectNothingMore();

  // "<scheme>: <what>"; by default the peer's protocol is at fault.
  Error Failure(std::string_view what, ErrorKind kind = ErrorKind::kProtocol) const;
  // "<scheme>: the server's reply breaks the protocol: <detail>".
  Error Breach(std::string_view detail) const;
  // "<scheme>: the server's reply breaks the protocol: "<reply>"", the reply written by Quote.
  Error BreachQuoting(std::string_view reply) const;

 private:
  // Receives at most `size` bytes into `data`, waiting for the first one; `flags` may ask only
  // to look at them (MSG_PEEK). Returns how many came; the end of the connection is an error.
  Result<size_t> Receive(char* data, size_t size, int flags);
  // Waits until the socket has one of `events` (POLLIN, POLLOUT) or the deadline passes.
  Status WaitFor(short events);
  Error SystemFailure(std::string_view op, int errno_value) const;
  Error OpeningTooLarge() const;

  int fd_;
  Context deadline_;
  std::string_view scheme_;
  size_t received_ = 0;
};

}  // namespace platform::opening
