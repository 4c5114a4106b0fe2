// Errors are plain values carrying a message text; they never cross a module boundary as exceptions.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

struct Error {
  std::string message;
};

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

template <typename T>
using Result = std::expected<T, Error>;

// Result of an operation that yields nothing but may fail.
using Status = std::expected<void, Error>;

// The system's reason for an errno value, first letter in lower case ("no such file or directory").
std::string SystemReason(int errno_value);

// "<op> <path>: <reason>" with the system's reason for `errno_value`.
Error SystemError(std::string_view op, std::string_view path, int errno_value);

}  // namespace platform
