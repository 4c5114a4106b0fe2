// Errors are plain values carrying a message text and a kind; they never cross a module boundary
// as exceptions.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/instant.h"

namespace platform {

// What went wrong, for code that decides by it; the message says it in words for people.
enum class ErrorKind {
  kOther,
  kBadInput,     // the data or the location is not what it must be (malformed, unknown)
  kNotFound,     // the file, the entry or the resource named is not there
  kTooLarge,     // more than the bound on what is read
  kDeadline,     // the operation's time was up
  kRefused,      // the peer refused the connection
  kProtocol,     // the peer's answer broke its protocol or was not the protocol asked for
  kRejected,     // the service answered and refused (an HTTP error status, an inactive token)
  kUntrusted,    // a certificate chain that does not lead to a trusted authority
  kWrongName,    // a certificate that is not valid for the name asked for
  kNotYetValid,  // a certificate before its not-before
  kExpired,      // a certificate past its not-after, which `expired_at` holds when it is known
  kProxy,        // the proxy failed, not the resource behind it
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::kOther;
  // With kExpired: the not-after of the certificate that has expired; the zero instant when the
  // verifier did not say.
  Instant expired_at{};
};

inline std::unexpected<Error> Fail(std::string message, ErrorKind kind = ErrorKind::kOther) {
  return std::unexpected<Error>(Error{std::move(message), kind});
}

inline std::unexpected<Error> Fail(Error error) { return std::unexpected<Error>(std::move(error)); }

// `error` with `prefix` before its message, its kind kept.
inline Error Prefixed(std::string_view prefix, Error error) {
  error.message.insert(0, prefix);
  return error;
}

template <typename T>
using Result = std::expected<T, Error>;

// Result of an operation that yields nothing but may fail.
using Status = std::expected<void, Error>;

// The system's reason for an errno value, first letter in lower case ("no such file or directory").
std::string SystemReason(int errno_value);

// "<op> <path>: <reason>" with the system's reason for `errno_value`; its kind follows the value
// (ENOENT: not found, ECONNREFUSED: refused, ETIMEDOUT: deadline).
Error SystemError(std::string_view op, std::string_view path, int errno_value);

}  // namespace platform
