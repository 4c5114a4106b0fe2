// Verification errors name the time they were made at ("current time 2026-12-15T20:39:29Z is
// after ..."). Tests check that time against the clock around the call and compare the rest of
// the text exactly.
#pragma once

#include <string>

#include "platform/base/instant.h"
#include "platform/base/rfc3339.h"

namespace testing_support {

// `message` with the time after "current time " written as "<now>" when it lies between `from`
// and `to` (to the second), else as "<not now: TIME>".
inline std::string MaskCurrentTime(std::string message, const platform::Instant& from, const platform::Instant& to) {
  constexpr std::string_view kLead = "current time ";
  const size_t start = message.find(kLead);
  if (start == std::string::npos) return message;
  const size_t begin = start + kLead.size();
  const size_t end = message.find(' ', begin);
  const std::string text = message.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  const auto time = platform::ParseRfc3339(text);
  // OpenSSL compares with time(), which glibc reads from the coarse clock: up to a tick behind
  // the clock of `from`, so across a second's turn it may still show the second before.
  const bool now = time && time->unix_seconds >= from.unix_seconds - 1 && time->unix_seconds <= to.unix_seconds;
  message.replace(begin, text.size(), now ? "<now>" : "<not now: " + text + ">");
  return message;
}

}  // namespace testing_support
