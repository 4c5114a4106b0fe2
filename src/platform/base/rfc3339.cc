#include "platform/base/rfc3339.h"

#include <cstdio>

#include "platform/base/char_class.h"

namespace platform {
namespace {

// The grammar is small and fixed; strptime and friends accept looser forms (one-digit fields,
// missing offsets) and cannot keep the written offset, so it is read by hand.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool Digits(size_t count, int& value) {
    if (text_.size() < count) return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
      const char c = text_[i];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    text_.remove_prefix(count);
    return true;
  }

  bool Char(char expected) { return CharOf(expected, expected); }

  bool CharOf(char a, char b) {
    if (text_.empty() || (text_.front() != a && text_.front() != b)) return false;
    text_.remove_prefix(1);
    return true;
  }

  bool Peek(char c) const { return !text_.empty() && text_.front() == c; }
  bool AtEnd() const { return text_.empty(); }

  // One or more digits after the decimal point, as nanoseconds.
  bool Fraction(int32_t& nanos) {
    size_t n = 0;
    int64_t value = 0;
    while (n < text_.size() && ascii::IsDigit(text_[n])) {
      if (n < 9) value = value * 10 + (text_[n] - '0');
      ++n;
    }
    if (n == 0) return false;
    for (size_t i = n; i < 9; ++i) value *= 10;
    nanos = static_cast<int32_t>(value);
    text_.remove_prefix(n);
    return true;
  }

 private:
  std::string_view text_;
};

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

Result<Instant> ParseRfc3339(std::string_view text) {
  Reader r(text);
  int year, month, day, hour, minute, second;
  int32_t nanos = 0;
  if (!r.Digits(4, year) || !r.Char('-') || !r.Digits(2, month) || !r.Char('-') ||
      !r.Digits(2, day) || !r.CharOf('T', 't') || !r.Digits(2, hour) || !r.Char(':') ||
      !r.Digits(2, minute) || !r.Char(':') || !r.Digits(2, second)) {
    return Fail("not an RFC 3339 date-time");
  }
  if (r.Peek('.') && (!r.Char('.') || !r.Fraction(nanos))) return Fail("not an RFC 3339 date-time");
  int offset = 0;
  if (!r.CharOf('Z', 'z')) {
    const bool east = r.Peek('+');
    int offset_hour, offset_minute;
    if (!r.CharOf('+', '-') || !r.Digits(2, offset_hour) || !r.Char(':') ||
        !r.Digits(2, offset_minute)) {
      return Fail("not an RFC 3339 date-time");
    }
    if (offset_hour > 23 || offset_minute > 59) return Fail("RFC 3339 offset out of range");
    offset = (offset_hour * 60 + offset_minute) * 60 * (east ? 1 : -1);
  }
  if (!r.AtEnd()) return Fail("not an RFC 3339 date-time");

  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 60) {
    return Fail("RFC 3339 date-time out of range");
  }
  const bool leap_second = second == 60;
  Instant t = FromCivil({year, month, day, hour, minute, leap_second ? 59 : second}, nanos, offset);
  if (leap_second) {
    const CivilTime utc = CivilFromUnix(t.unix_seconds);
    if (utc.hour != 23 || utc.minute != 59 ||
        utc.day != DaysInMonth(static_cast<int>(utc.year), utc.month)) {
      return Fail("RFC 3339 leap second out of place");
    }
    ++t.unix_seconds;
  }
  return t;
}

std::string FormatRfc3339Utc(const Instant& t) {
  const CivilTime c = CivilFromUnix(t.unix_seconds);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02dZ", static_cast<long long>(c.year), c.month,
                c.day, c.hour, c.minute, c.second);
  return buf;
}

}  // namespace platform
