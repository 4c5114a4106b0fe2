#include "report.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/base/text.h"

namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 60 * kMinute;
constexpr int64_t kDay = 24 * kHour;

struct PhraseRow {
  int64_t bound;  // serves differences strictly below it
  const char* format;
  int64_t divisor;  // for formats with "%d"
};

// The fixed phrase table; a month is 30 days and a year 360 days.
constexpr std::array<PhraseRow, 17> kPhrases{{
    {kSecond, "now", 0},
    {2 * kSecond, "1 second %s", 0},
    {kMinute, "%d seconds %s", kSecond},
    {2 * kMinute, "1 minute %s", 0},
    {kHour, "%d minutes %s", kMinute},
    {2 * kHour, "1 hour %s", 0},
    {kDay, "%d hours %s", kHour},
    {2 * kDay, "1 day %s", 0},
    {7 * kDay, "%d days %s", kDay},
    {14 * kDay, "1 week %s", 0},
    {30 * kDay, "%d weeks %s", 7 * kDay},
    {60 * kDay, "1 month %s", 0},
    {360 * kDay, "%d months %s", 30 * kDay},
    {540 * kDay, "1 year %s", 0},
    {720 * kDay, "2 years %s", 0},
    {13320 * kDay, "%d years %s", 360 * kDay},
    {INT64_MAX, "a long while %s", 0},
}};

// Fills "%d" and "%s" of a phrase format; "%d" always comes first.
std::string FormatPhrase(std::string_view format, int64_t number, std::string_view label) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      const char verb = format[++i];
      if (verb == 'd') out += std::to_string(number);
      if (verb == 's') out.append(label);
      continue;
    }
    out += format[i];
  }
  return out;
}

}  // namespace

ExpiryStatus StatusAt(const ExpiringResource& r, const platform::Instant& now) {
  if (r.Expires.IsZero()) return ExpiryStatus::kUnknown;
  return r.Expires < now ? ExpiryStatus::kExpired : ExpiryStatus::kExpires;
}

bool ExpiresBefore(const ExpiringResource& a, const ExpiringResource& b) {
  if (a.Expires.IsZero()) return false;
  if (b.Expires.IsZero()) return true;
  return a.Expires < b.Expires;
}

std::string RelativePhrase(const platform::Instant& t, const platform::Clock& clock) {
  const platform::Instant now = clock();
  const bool future = t > now;
  const std::string_view label = future ? "from now" : "ago";
  const int64_t difference = future ? platform::DiffNanos(t, now) : platform::DiffNanos(now, t);
  auto row = std::upper_bound(kPhrases.begin(), kPhrases.end(), difference,
                              [](int64_t d, const PhraseRow& r) { return d < r.bound; });
  if (row == kPhrases.end()) row = kPhrases.end() - 1;
  return FormatPhrase(row->format, row->divisor ? difference / row->divisor : 0, label);
}

std::string FormatReportLine(const ExpiringResource& r, std::string_view input, const platform::Instant& now,
                             const platform::Clock& clock) {
  const std::string phrase = RelativePhrase(r.Expires, clock);
  std::string status;
  switch (StatusAt(r, now)) {
    case ExpiryStatus::kUnknown:
      status = "valid with unknown expiry";
      break;
    case ExpiryStatus::kExpired:
      status = "expired " + phrase;
      break;
    case ExpiryStatus::kExpires:
      status = "expires " + phrase;
      break;
  }
  std::string line(input);
  line += ':';
  std::string number = std::to_string(r.Line);
  if (number.size() < 3) number.resize(3, ' ');
  line += number;
  line += ' ';
  line += platform::FormatDate(r.Expires);
  line += ' ';
  // The name comes from outside (a certificate's common name, a token's name): escaped, it can
  // never end the line early or reach a terminal as a control sequence.
  platform::AppendEscaped(line, r.Name);
  line += ", ";
  line += status;
  return line;
}

void SortForReport(std::vector<ExpiringResource>& results) {
  // Stable: of equal expiry instants, and of unknown expiries, the earlier line comes first, so
  // that a report that is mailed or compared day by day does not change order with nothing changed.
  std::stable_sort(results.begin(), results.end(), ExpiresBefore);
}

std::string FormatReport(std::vector<ExpiringResource>& results, std::string_view input,
                         const platform::Clock& clock) {
  SortForReport(results);
  const platform::Instant now = clock();
  std::string report;
  for (const ExpiringResource& r : results) {
    report += FormatReportLine(r, input, now, clock);
    report += '\n';
  }
  return report;
}
