/*
 * Turns a metrics text into families of samples, stopping at the first error. ParseExposition
 * checks the whole text for encoding and the final line feed, then cuts it into lines and sends
 * each to the HELP/TYPE branch or to ParseSample. The helpers share one string_view cursor: each
 * takes its part from the front and leaves the rest for the next, so the order of calls is the
 * grammar. Errors travel up as Results, and the line loop adds the line number and text. Only the
 * last family in the vector is open for additions.
 */
#include "companions/tests/exposition_parser.h"

#include <cmath>
#include <cstdlib>
#include <set>
#include <string_view>

#include "platform/base/text.h"

namespace companions {
namespace {

using platform::Fail;

// Explicit ASCII ranges keep the answer independent of the locale and refuse every byte of a
// multi-byte character.
bool NameStart(char c, bool colon) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (colon && c == ':');
}
bool NameChar(char c, bool colon) { return NameStart(c, colon) || (c >= '0' && c <= '9'); }

// Takes a metric name (colon allowed) or a label name from the front of `s`.
std::string TakeName(std::string_view& s, bool colon) {
  size_t n = 0;
  // A digit may follow but not lead: for "9a" the name is empty and `s` is untouched, which
  // callers report as an error.
  if (!s.empty() && NameStart(s[0], colon)) {
    while (n < s.size() && NameChar(s[n], colon)) ++n;
  }
  std::string name(s.substr(0, n));
  s.remove_prefix(n);
  return name;
}

bool ValidUtf8(std::string_view s) {
  while (!s.empty()) {
    const auto rune = platform::DecodeRune(s);
    if (!rune.valid) return false;
    s.remove_prefix(rune.size);
  }
  return true;
}

// A sample value: "NaN", "+Inf", "-Inf" or a decimal number with optional sign, fraction and
// exponent. Hexadecimal, digit separators and other spellings of infinity are refused: the
// writer must never produce a form that only a lenient reader would take.
platform::Result<double> ParseValue(std::string_view s) {
  if (s == "NaN") return std::nan("");
  if (s == "+Inf") return HUGE_VAL;
  if (s == "-Inf") return -HUGE_VAL;
  // This filter keeps out what strtod would otherwise take, such as "0x10", "inf" or leading
  // blanks.
  if (s.empty() || s.find_first_not_of("0123456789+-.eE") != std::string_view::npos) {
    return Fail("bad value: " + std::string(s));
  }
  // strtod needs a terminating null, which a string_view does not promise.
  const std::string copy(s);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // The filter lets through misplaced characters: for "1e" strtod stops after "1", one short of
  // the end, so the value is refused.
  if (end != copy.c_str() + copy.size()) return Fail("bad value: " + copy);
  return value;
}

// `quotes` is true for label values, where \" is an escape, and false for HELP text, where it is
// an error.
platform::Result<std::string> Unescape(std::string_view s, bool quotes) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    // Stepping onto the escaped character consumes the pair as one, so two backslashes followed by
    // n give a backslash and the letter n, not a line feed.
    if (++i == s.size()) return Fail("escape at the end");
    if (s[i] == '\\') {
      out += '\\';
    } else if (s[i] == 'n') {
      out += '\n';
    } else if (quotes && s[i] == '"') {
      out += '"';
    } else {
      return Fail(std::string("bad escape \\") + s[i]);
    }
  }
  return out;
}

platform::Result<Sample> ParseSample(std::string_view s) {
  Sample sample;
  sample.name = TakeName(s, true);
  if (sample.name.empty()) return Fail("no metric name");
  if (!s.empty() && s[0] == '{') {
    s.remove_prefix(1);
    // An empty rest enters the body too, where the missing label name ends it with an error. The
    // test for } also admits "{}" and a comma before the closing brace.
    while (s.empty() || s[0] != '}') {
      const std::string label = TakeName(s, false);
      if (label.empty() || label.starts_with("__")) return Fail("bad label name");
      if (!s.starts_with("=\"")) return Fail("no =\" after label " + label);
      s.remove_prefix(2);
      // Finds the closing quote, skipping escaped characters: in a\"b" the index goes 0, 1, 3, 4
      // and stops at the last quote. A trailing backslash can carry it past the size, hence >=
      // below.
      size_t end = 0;
      while (end < s.size() && s[end] != '"') end += s[end] == '\\' ? 2 : 1;
      if (end >= s.size()) return Fail("unterminated label value");
      auto value = Unescape(s.substr(0, end), true);
      if (!value) return std::unexpected(value.error());
      if (!sample.labels.emplace(label, *value).second) return Fail("label twice: " + label);
      s.remove_prefix(end + 1);
      if (s.starts_with(",")) {
        s.remove_prefix(1);
      } else if (!s.starts_with("}")) {
        return Fail("no , or } after a label value");
      }
    }
    s.remove_prefix(1);
  }
  if (!s.starts_with(" ")) return Fail("no space before the value");
  s.remove_prefix(1);
  // With a second space before the value, this finds position 0 and ParseValue refuses the empty
  // string. Without a time stamp it is npos and the whole rest is the value.
  const size_t space = s.find(' ');
  auto value = ParseValue(s.substr(0, space));
  if (!value) return std::unexpected(value.error());
  sample.value = *value;
  if (space != std::string_view::npos) {
    std::string_view stamp = s.substr(space + 1);
    if (stamp.empty() || stamp.find_first_not_of("-0123456789") != std::string_view::npos) {
      return Fail("bad time stamp");
    }
  }
  return sample;
}

}  // namespace

platform::Result<std::vector<Family>> ParseExposition(const std::string& text) {
  if (!ValidUtf8(text)) return Fail("not UTF-8");
  // The line loop relies on this: every non-empty rest then holds a line feed, so its find cannot
  // return npos.
  if (!text.empty() && text.back() != '\n') return Fail("no line feed at the end");
  std::vector<Family> families;
  std::set<std::string> closed;  // families whose samples have ended
  std::set<std::string> series;
  // Returns the open family or starts a new one, closing the one before: names a, b, a fail at the
  // third. The pointer goes into the vector, so it holds only until the next family is added.
  auto family_of = [&](const std::string& name) -> platform::Result<Family*> {
    if (!families.empty() && families.back().name == name) return &families.back();
    if (closed.contains(name)) return Fail("family " + name + " is split");
    if (!families.empty()) closed.insert(families.back().name);
    families.push_back(Family{name, "", "", {}});
    return &families.back();
  };
  std::string_view rest = text;
  for (size_t number = 1; !rest.empty(); ++number) {
    const size_t feed = rest.find('\n');
    const std::string_view line = rest.substr(0, feed);
    rest.remove_prefix(feed + 1);
    auto fail = [&](const std::string& why) {
      return Fail("line " + std::to_string(number) + ": " + why + ": " + std::string(line));
    };
    if (line.empty()) return fail("blank line");
    if (line[0] == '#') {
      std::string_view s = line;
      bool help = s.starts_with("# HELP "), type = s.starts_with("# TYPE ");
      if (!help && !type) continue;  // a plain comment
      s.remove_prefix(7);
      const std::string name = TakeName(s, true);
      if (name.empty() || !s.starts_with(" ")) return fail("bad name");
      s.remove_prefix(1);
      auto family = family_of(name);
      if (!family) return fail(family.error().message);
      if (!(*family)->samples.empty()) return fail("HELP or TYPE after samples");
      if (help) {
        if (!(*family)->help.empty()) return fail("HELP twice");
        auto unescaped = Unescape(s, false);
        // Refusing empty text lets an empty `help` mean "not seen yet" in the check for a second
        // HELP.
        if (!unescaped || unescaped->empty()) return fail("bad HELP text");
        (*family)->help = *unescaped;
      } else {
        if (!(*family)->type.empty()) return fail("TYPE twice");
        if (s != "counter" && s != "gauge" && s != "histogram" && s != "summary" &&
            s != "untyped") {
          return fail("bad type");
        }
        (*family)->type = std::string(s);
      }
      continue;
    }
    auto sample = ParseSample(line);
    if (!sample) return fail(sample.error().message);
    auto family = family_of(sample->name);
    if (!family) return fail(family.error().message);
    // A family without a TYPE line passes as well. The other types are valid on a TYPE line, but a
    // sample under them is an error.
    if ((*family)->type != "" && (*family)->type != "gauge" && (*family)->type != "untyped") {
      return fail("only gauges and untyped samples are expected here");
    }
    std::string key = sample->name;
    // The map iterates in label order, so {a="1",b="2"} and {b="2",a="1"} give the same key and
    // count as one series.
    for (const auto& [label, value] : sample->labels) key += "\n" + label + "\n" + value;
    if (!series.insert(key).second) return fail("series twice");
    (*family)->samples.push_back(std::move(*sample));
  }
  return families;
}

}  // namespace companions
