// Errors are plain values carrying a message text; they never cross a module boundary as exceptions.
#pragma once

#include <expected>
#include <string>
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

}  // namespace platform
