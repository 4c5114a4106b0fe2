// The resource line path without the network: trimming, the keyword dispatch of unknown lines,
// and the error log's rendering of a line (token redaction, password masking, quoting).
// Lines that name a check are never dispatched here: the checks read files and the network.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "lapsewatch.h"
#include "platform/base/context.h"
#include "platform/base/redaction.h"
#include "platform/base/text.h"
#include "settings.h"

namespace {

// On a line starting with one of these, everything after the keyword counts as secret, so the log
// must show it redacted, not password-masked.
const std::string_view kBearerKeywords[] = {"cloudflare:bearer", settings::kGandiKeyword, "github:bearer",
                                            "gitlab:bearer"};
// A line starting with any of these ends the run before lapsewatch is called. A keyword that
// lapsewatch dispatches must be listed here too, or fuzzed lines would start real checks.
const std::string_view kCheckKeywords[] = {"cloudflare:bearer", settings::kGandiKeyword,
                                           "certificate", "tls", "endpoint", "openpgp", "crl", "keystore",
                                           "sshcert", "domain", "github:bearer", "gitlab:bearer"};

// The set is written out here so that trimming is judged by a list of its own. U+200B is not in
// it: a trimmer that removed that character would fail CheckTrim.
bool IsWhiteSpace(char32_t r) {
  static constexpr char32_t kSpaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                         0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                         0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                         0x2029, 0x202F, 0x205F, 0x3000};
  for (const char32_t s : kSpaces) {
    if (r == s) return true;
  }
  return false;
}

// Empty text counts as white space, so a trim that removed nothing at one end passes. Bytes that
// do not decode do not count.
bool AllWhiteSpace(std::string_view s) {
  while (!s.empty()) {
    const std::optional<fuzz::Rune> r = fuzz::NextRune(s);
    if (!r || !IsWhiteSpace(r->value)) return false;
    s.remove_prefix(r->size);
  }
  return true;
}

// Compares pointers, not contents: the trimmed text must be a view into the input, even when it is
// empty, because the offsets below are taken from it.
void CheckTrim(std::string_view input, std::string_view trimmed) {
  fuzz::Check(trimmed.data() >= input.data() && trimmed.data() + trimmed.size() <= input.data() + input.size(),
              "trimming gives a part of the text");
  const size_t front = static_cast<size_t>(trimmed.data() - input.data());
  fuzz::Check(AllWhiteSpace(input.substr(0, front)) &&
                  AllWhiteSpace(input.substr(front + trimmed.size())),
              "trimming removes white space only");
  fuzz::Check(platform::TrimSpace(trimmed) == trimmed, "trimming twice changes nothing");
  if (trimmed.empty()) return;
  const std::vector<std::string_view> chars = fuzz::Characters(trimmed);
  for (const std::string_view end : {chars.front(), chars.back()}) {
    const std::optional<fuzz::Rune> r = fuzz::NextRune(end);
    // A character that does not decode as a whole is not white space and may stand at either end.
    fuzz::Check(!r || r->size != end.size() || !IsWhiteSpace(r->value), "no white space left at the ends");
  }
}

// Every character but the last four as "*", counting an invalid byte as one character.
void CheckRedaction(std::string_view secret, std::string_view shown) {
  // Six characters "abcdef" must show as "**cdef", and five as one asterisk and four characters.
  // With four or fewer nothing is kept, so "abcd" becomes "****".
  const std::vector<std::string_view> chars = fuzz::Characters(secret);
  const size_t kept = chars.size() > 4 ? 4 : 0;
  const size_t stars = chars.size() - kept;
  // The size is tested as well because substr clamps its length: too short a run of asterisks
  // would otherwise pass.
  fuzz::Check(shown.size() >= stars && shown.substr(0, stars).find_first_not_of('*') == std::string_view::npos,
              "redaction starts with one asterisk per hidden character");
  std::string tail;
  for (size_t i = stars; i < chars.size(); ++i) tail.append(chars[i]);
  fuzz::Check(shown.substr(stars) == tail, "redaction keeps exactly the last four characters");
}

// The masking rule, worked out separately: [begin, end) of the password, or nothing.
std::optional<std::pair<size_t, size_t>> PasswordSpan(std::string_view text) {
  const size_t slashes = text.find("//");
  if (slashes == std::string_view::npos) return std::nullopt;
  const size_t start = slashes + 2;
  size_t end = start;
  while (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#') ++end;
  size_t at = std::string_view::npos;
  for (size_t i = start; i < end; ++i) {
    if (text[i] == '@') at = i;
  }
  if (at == std::string_view::npos) return std::nullopt;
  // Only a colon before the "@" counts; one after it, as before a port, marks no password.
  for (size_t i = start; i < at; ++i) {
    if (text[i] == ':') return std::pair{i + 1, at};
  }
  return std::nullopt;
}

// Only the URL password is worked out independently. The options are masked by the platform's own
// function, applied after the password is replaced.
void CheckMasking(std::string_view text, std::string_view shown) {
  const auto span = PasswordSpan(text);
  if (!span) {
    fuzz::Check(shown == platform::MaskPasswordOptions(text),
                "a text without a URL password is written with only its password options masked");
    return;
  }
  const std::string expected = std::string(text.substr(0, span->first)) + "***" +
                               std::string(text.substr(span->second));
  fuzz::Check(shown == platform::MaskPasswordOptions(expected),
              "the password, and nothing else but password options, is written as ***");
}

// The round trip must give back the same bytes, for input that is not valid text too.
void CheckQuoted(std::string_view plain, const std::string& quoted) {
  fuzz::Check(fuzz::IsPrintableText(quoted), "quoting gives printable text only", quoted);
  const std::optional<std::string> back = fuzz::Unquote(quoted);
  fuzz::Check(back && *back == plain, "quoting round-trips through the unquoter", quoted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckQuoted(input, platform::Quote(input));

  const std::string_view line = platform::TrimSpace(input);
  CheckTrim(input, line);
  if (line.empty() || line.front() == '#') return 0;

  // The error log's rendering of the line.
  const std::string quoted = QuotedLogLine(line);
  // Unquoted first, so that the checks below compare the shown characters and not their escapes.
  const std::optional<std::string> shown = fuzz::Unquote(quoted);
  fuzz::Check(shown.has_value() && fuzz::IsPrintableText(quoted), "the log line is quoted and printable", quoted);
  bool bearer = false;
  for (const std::string_view keyword : kBearerKeywords) {
    if (!line.starts_with(keyword)) continue;
    bearer = true;
    fuzz::Check(shown->starts_with(keyword), "the bearer keyword is shown unchanged");
    // A space after the keyword belongs to the secret: "github:bearer abcdef" leaves seven
    // characters, shown as "***cdef".
    CheckRedaction(line.substr(keyword.size()), std::string_view(*shown).substr(keyword.size()));
    break;
  }
  if (!bearer) CheckMasking(line, *shown);
  fuzz::Check(platform::MaskPassword(platform::MaskPassword(line)) == platform::MaskPassword(line),
              "masking is idempotent");
  const std::string options_masked = platform::MaskPasswordOptions(line);
  fuzz::Check(platform::MaskPasswordOptions(options_masked) == options_masked, "masking options is idempotent");

  // Dispatch, for lines that name no check: nothing is read, the answer is fixed.
  for (const std::string_view keyword : kCheckKeywords) {
    if (line.starts_with(keyword)) return 0;
  }
  const resource::CheckResult result = lapsewatch(platform::Context::Background(), line);
  fuzz::Check(result.error.has_value() && result.error->message == "unknown resource type",
              "a line without a keyword is an unknown resource type");
  return 0;
}
