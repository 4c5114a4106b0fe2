/*
 * Splits a line's argument into a location and a map of options, then turns the two password
 * options into a password. A caller runs ParseLineArguments first and hands its result to
 * PasswordOf, which looks up both options in that map. Failures come back as text led by the line
 * kind; the parser's own messages quote an option's name but not its value.
 */
#include "resource/line_options.h"

#include <cstdlib>

#include "platform/base/text.h"
#include "platform/system/file.h"

namespace resource {
namespace {

// A password file is one line: anything larger is not one.
constexpr platform::ByteLimit kPasswordFileLimit{64 * 1024, "64 KiB"};

// Compares with the six ASCII space characters directly, so neither the locale nor a negative char
// matters, as they would with std::isspace.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

std::string KnownOptions(std::span<const std::string_view> known) {
  if (known.empty()) return "(this line kind takes no options)";
  std::string text = "(options: ";
  for (size_t i = 0; i < known.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::string(known[i]) + "=";
  }
  return text + ")";
}

}  // namespace

platform::Result<LineArguments> ParseLineArguments(std::string_view kind, std::string_view argument,
                                                   std::span<const std::string_view> known) {
  LineArguments out;
  bool first = true;
  auto fail = [&](std::string what) {
    return platform::Fail(std::string(kind) + ": " + what + " " + KnownOptions(known));
  };
  size_t i = 0;
  while (i < argument.size()) {
    while (i < argument.size() && IsSpace(argument[i])) ++i;
    // Without this stop, the trailing space of "ks.p12 " would give an empty word, refused as
    // unknown option "".
    if (i == argument.size()) break;
    size_t end = i;
    while (end < argument.size() && !IsSpace(argument[end])) ++end;
    const std::string_view word = argument.substr(i, end - i);
    i = end;
    if (first) {
      out.location = std::string(word);
      first = false;
      continue;
    }
    const size_t equals = word.find('=');
    // Cuts at the first "=", so "alias=a=b" has the value "a=b"; without one, npos makes the whole
    // word the name.
    const std::string_view name = word.substr(0, equals);
    bool is_known = false;
    for (std::string_view k : known) is_known = is_known || k == name;
    if (!is_known) return fail("unknown option " + platform::Quote(name));
    if (equals == std::string_view::npos || equals + 1 == word.size()) {
      return fail("option " + platform::Quote(name) + " needs a value");
    }
    // emplace keeps the earlier value and returns false for a repeated name.
    if (!out.options.emplace(std::string(name), std::string(word.substr(equals + 1))).second) {
      return fail("option " + platform::Quote(name) + " given twice");
    }
  }
  return out;
}

platform::Result<std::optional<std::string>> PasswordOf(std::string_view kind, const LineArguments& arguments) {
  const auto file = arguments.options.find(std::string(kPasswordFile));
  const auto env = arguments.options.find(std::string(kPasswordEnv));
  const std::string prefix = std::string(kind) + ": ";
  if (file != arguments.options.end() && env != arguments.options.end()) {
    return platform::Fail(prefix + "give password-file= or password-env=, not both");
  }
  if (file != arguments.options.end()) {
    auto content = platform::ReadFile(file->second, kPasswordFileLimit);
    if (!content) return platform::Fail(prefix + "password-file: " + content.error().message);
    std::string_view first_line = *content;
    // With no newline, npos keeps the whole content. An empty file therefore gives an empty
    // password, not an absent one.
    first_line = first_line.substr(0, first_line.find('\n'));
    if (first_line.ends_with('\r')) first_line.remove_suffix(1);
    // Copies the text, because first_line only views content, which ends with this block.
    return std::optional<std::string>(std::string(first_line));
  }
  if (env != arguments.options.end()) {
    const char* value = std::getenv(env->second.c_str());
    if (value == nullptr) {
      return platform::Fail(prefix + "password-env: " + platform::Quote(env->second) + " is not set");
    }
    return std::optional<std::string>(value);
  }
  return std::optional<std::string>();
}

}  // namespace resource
