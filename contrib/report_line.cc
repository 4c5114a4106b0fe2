#include "contrib/report_line.h"

#include <charconv>

#include "platform/base/instant.h"

namespace contrib {
namespace {

constexpr std::string_view kExpires = "expires ";
constexpr std::string_view kExpired = "expired ";
constexpr std::string_view kUnknown = "valid with unknown expiry";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  return !text.empty();
}

// The status a text names, when it is a whole status text.
bool ReadStatus(std::string_view text, ExpiryStatus& status) {
  if (text.starts_with(kExpires) && text.size() > kExpires.size()) {
    status = ExpiryStatus::kExpires;
  } else if (text.starts_with(kExpired) && text.size() > kExpired.size()) {
    status = ExpiryStatus::kExpired;
  } else if (text == kUnknown) {
    status = ExpiryStatus::kUnknown;
  } else {
    return false;
  }
  return true;
}

// "YYYY-MM-DD" naming a real day of the proleptic Gregorian calendar.
bool ReadDate(std::string_view text, Date& date) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  std::string_view y = text.substr(0, 4), m = text.substr(5, 2), d = text.substr(8, 2);
  if (!AllDigits(y) || !AllDigits(m) || !AllDigits(d)) return false;
  std::from_chars(y.data(), y.data() + y.size(), date.year);
  std::from_chars(m.data(), m.data() + m.size(), date.month);
  std::from_chars(d.data(), d.data() + d.size(), date.day);
  if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) return false;
  // A day past the month's end (2023-02-30) comes back as another date.
  platform::CivilTime back = platform::CivilFromUnix(date.DaysSinceEpoch() * 86400);
  return back.year == date.year && back.month == date.month && back.day == date.day;
}

// At `text[colon]`: ":" and a line number left-aligned in three characters, one space, a date and
// one space. On a match fills `out` and returns where the name starts.
size_t ReadPosition(std::string_view text, size_t colon, ReportLine& out) {
  size_t pos = colon + 1;
  size_t digits_end = pos;
  while (digits_end < text.size() && IsDigit(text[digits_end])) ++digits_end;
  const size_t digits = digits_end - pos;
  // Leading zeros are never printed, and a line number fits comfortably in 18 digits.
  if (digits == 0 || digits > 18 || (digits > 1 && text[pos] == '0')) return 0;
  const size_t spaces = (digits < 3 ? 3 - digits : 0) + 1;
  const size_t date_at = digits_end + spaces;
  if (date_at + 11 > text.size()) return 0;
  if (text.substr(digits_end, spaces) != std::string(spaces, ' ')) return 0;
  if (!ReadDate(text.substr(date_at, 10), out.date) || text[date_at + 10] != ' ') return 0;
  std::from_chars(text.data() + pos, text.data() + digits_end, out.line);
  if (out.line < 1) return 0;
  out.input = std::string(text.substr(0, colon));
  return date_at + 11;
}

}  // namespace

int64_t Date::DaysSinceEpoch() const { return platform::DaysFromCivil(year, month, day); }

platform::Result<ReportLine> ParseReportLine(std::string_view text) {
  ReportLine out;
  size_t name_at = 0;
  for (size_t colon = text.find(':'); colon != std::string_view::npos;
       colon = text.find(':', colon + 1)) {
    name_at = ReadPosition(text, colon, out);
    if (name_at != 0) break;
  }
  if (name_at == 0) return platform::Fail("no list position and date");

  // An empty name leaves the separator right after the date's space.
  for (size_t sep = text.rfind(", "); sep != std::string_view::npos && sep >= name_at;
       sep = text.rfind(", ", sep - 1)) {
    std::string_view status = text.substr(sep + 2);
    if (!ReadStatus(status, out.status)) continue;
    out.name = std::string(text.substr(name_at, sep - name_at));
    out.status_text = std::string(status);
    return out;
  }
  return platform::Fail("no expiry status");
}

}  // namespace contrib
