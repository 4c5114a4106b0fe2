/*
 * Binds named options to variables owned by the caller and fills them from an argument list.
 * Registration stores a pointer to the variable and its text at that moment, so the default can
 * still be shown after the variable changes. Parse copies the arguments and has ParseOne consume
 * them through a shared index until it reports the end or an error; what the index has not passed
 * stays in args_. Parse errors go through Failure, which writes, calls the usage function and may
 * end the process, while Set just returns its error.
 */
#include "platform/system/flag_set.h"

#include <cstdlib>

#include "platform/base/text.h"

namespace platform {
namespace {

// The boolean words; anything else is refused.
std::optional<bool> ParseBool(std::string_view text) {
  // The comparison is exact and case-sensitive: "TRue", " true" and the empty text match neither
  // list.
  for (std::string_view word : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == word) return true;
  }
  for (std::string_view word : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == word) return false;
  }
  return std::nullopt;
}

// The text an unset variable of the kind gives; a default equal to it is not shown in the listing.
std::string_view ZeroText(FlagKind kind) { return kind == FlagKind::kBool ? "false" : ""; }

}  // namespace

// The default usage function captures this object's address, so the set has to stay where it was
// built. It reads name_ when it runs, so a later SetName still shows.
FlagSet::FlagSet(std::string name, ErrorHandling error_handling)
    : name_(std::move(name)), error_handling_(error_handling), usage_([this] { DefaultUsage(); }) {}

void FlagSet::BoolVar(bool* p, std::string_view name, std::string_view usage) {
  Register(Flag{std::string(name), std::string(usage), FlagKind::kBool, p, nullptr,
                *p ? "true" : "false"});
}

void FlagSet::StringVar(std::string* p, std::string_view name, std::string_view usage) {
  Register(Flag{std::string(name), std::string(usage), FlagKind::kString, nullptr, p, *p});
}

void FlagSet::Register(Flag flag) {
  std::string problem;
  if (flag.name.empty() || flag.name.front() == '-') {
    problem = "flag " + Quote(flag.name) + " begins with -";
  } else if (flag.name.find('=') != std::string::npos) {
    problem = "flag " + Quote(flag.name) + " contains =";
  } else if (flags_.contains(flag.name)) {
    problem = name_ + " flag redefined: " + flag.name;
  }
  if (!problem.empty()) {
    // A bad registration is a fault of the program itself, found at its first start.
    Write(problem + "\n");
    std::abort();
  }
  std::string key = flag.name;
  flags_.emplace(std::move(key), std::move(flag));
}

std::string FlagSet::CurrentText(const Flag& flag) {
  if (flag.kind == FlagKind::kBool) return *flag.bool_var ? "true" : "false";
  return *flag.string_var;
}

Status FlagSet::SetFlag(const Flag& flag, std::string_view value) {
  if (flag.kind == FlagKind::kString) {
    flag.string_var->assign(value);
    return {};
  }
  // The variable is written even when the word is refused: "yes" parses to nothing, value_or
  // stores false, and then the error is returned.
  std::optional<bool> parsed = ParseBool(value);
  *flag.bool_var = parsed.value_or(false);
  if (!parsed) return platform::Fail("parse error");
  return {};
}

std::optional<FlagInfo> FlagSet::Lookup(std::string_view name) const {
  auto it = flags_.find(name);
  if (it == flags_.end()) return std::nullopt;
  const Flag& flag = it->second;
  return FlagInfo{flag.name, flag.usage, flag.kind, CurrentText(flag), flag.default_value};
}

Status FlagSet::Set(std::string_view name, std::string_view value) {
  auto it = flags_.find(name);
  if (it == flags_.end()) return platform::Fail("no such flag -" + std::string(name));
  return SetFlag(it->second, value);
}

void FlagSet::SetUsage(UsageFunction usage) {
  // An empty function brings the default back, so usage_ stays callable and Failure can call it
  // without a check.
  if (usage) {
    usage_ = std::move(usage);
  } else {
    usage_ = [this] { DefaultUsage(); };
  }
}

void FlagSet::Exit(int status) const {
  if (exit_) {
    exit_(status);
    return;
  }
  std::exit(status);
}

void FlagSet::Write(std::string_view text) const {
  std::fwrite(text.data(), 1, text.size(), output_);
}

void FlagSet::DefaultUsage() const {
  Write("Usage of " + name_ + ":\n");
  PrintDefaults();
}

void FlagSet::PrintDefaults() const {
  for (const auto& [name, flag] : flags_) {
    std::string entry = "  -" + name;

    // A back-quoted word in the usage names the value; the quotes themselves are dropped.
    std::string usage = flag.usage;
    std::string value_word = flag.kind == FlagKind::kString ? "string" : "";
    // For "the `path` to read" open is 4 and close is 9, so the word is the 4 characters from 5,
    // "path", and the usage becomes "the path to read". A lone back-quote stays in the text.
    if (size_t open = usage.find('`'); open != std::string::npos) {
      if (size_t close = usage.find('`', open + 1); close != std::string::npos) {
        value_word = usage.substr(open + 1, close - open - 1);
        usage = usage.substr(0, open) + value_word + usage.substr(close + 1);
      }
    }
    if (!value_word.empty()) entry += " " + value_word;

    // Short boolean entries ("  -h") keep their usage on the same line.
    entry += entry.size() <= 4 ? "\t" : "\n    \t";
    for (char c : usage) {
      if (c == '\n') {
        entry += "\n    \t";
      } else {
        entry += c;
      }
    }
    if (flag.default_value != ZeroText(flag.kind)) {
      entry += " (default ";
      entry += flag.kind == FlagKind::kString ? Quote(flag.default_value) : flag.default_value;
      entry += ")";
    }
    entry += "\n";
    Write(entry);
  }
}

Status FlagSet::Failure(std::string message) {
  Write(message + "\n");
  usage_();
  // The message and usage are written first, since std::exit does not return. If a replacement
  // exit function returns, the error still reaches the caller.
  if (error_handling_ == ErrorHandling::kExitOnError) Exit(2);
  return platform::Fail(std::move(message));
}

Result<bool> FlagSet::ParseOne(size_t& next) {
  if (next >= args_.size()) return false;
  const std::string& arg = args_[next];
  // A lone "-" and an empty argument are too short to be options; they end parsing and are left
  // over.
  if (arg.size() < 2 || arg[0] != '-') return false;
  size_t dashes = 1;
  if (arg[1] == '-') {
    if (arg.size() == 2) {  // "--" ends the options and is consumed
      ++next;
      return false;
    }
    dashes = 2;
  }
  std::string_view rest = std::string_view(arg).substr(dashes);
  // Reached by "---q", whose rest is "-q", and by "-=x". next has not moved yet, so the bad
  // argument stays first in Args(); the errors further down come after it has been consumed.
  if (rest.empty() || rest[0] == '-' || rest[0] == '=') {
    return platform::Fail("bad flag syntax: " + arg);
  }
  ++next;

  std::string_view name = rest;
  std::optional<std::string_view> value;
  // Only the first "=" splits, so "-path=a=b" gives the value "a=b". "-path=" gives a value that
  // is present but empty, so the next argument is not taken.
  if (size_t equals = rest.find('='); equals != std::string_view::npos) {
    name = rest.substr(0, equals);
    value = rest.substr(equals + 1);
  }

  auto it = flags_.find(name);
  if (it == flags_.end()) {
    return platform::Fail("flag provided but not defined: -" + std::string(name));
  }
  const Flag& flag = it->second;

  if (flag.kind == FlagKind::kBool) {
    // A boolean option never takes the next argument as its value.
    if (!value) {
      *flag.bool_var = true;
      return true;
    }
    if (Status set = SetFlag(flag, *value); !set) {
      return platform::Fail("invalid boolean value " + Quote(*value) + " for -" + flag.name + ": " +
                            set.error().message);
    }
    return true;
  }

  if (!value) {
    if (next >= args_.size()) return platform::Fail("flag needs an argument: -" + flag.name);
    value = args_[next];  // taken whatever it looks like, "-h" included
    ++next;
  }
  if (Status set = SetFlag(flag, *value); !set) return std::unexpected(set.error());
  return true;
}

Status FlagSet::Parse(const std::vector<std::string>& args) {
  parsed_ = true;
  // The copy keeps the strings alive for the views ParseOne takes into them; args_ must not change
  // until it returns.
  args_ = args;
  size_t next = 0;
  for (;;) {
    Result<bool> more = ParseOne(next);
    if (!more) {
      // Consumed arguments go before Failure runs, so a usage function that reads Args() sees just
      // the rest.
      args_.erase(args_.begin(), args_.begin() + static_cast<std::ptrdiff_t>(next));
      return Failure(std::move(more.error().message));
    }
    if (!*more) break;
  }
  args_.erase(args_.begin(), args_.begin() + static_cast<std::ptrdiff_t>(next));
  return {};
}

FlagSet& CommandLine() {
  static FlagSet command_line("lapsewatch", ErrorHandling::kExitOnError);
  return command_line;
}

std::string ProgramName(int argc, char** argv) {
  if (argc < 1 || argv == nullptr || argv[0] == nullptr) return "lapsewatch";
  return argv[0];
}

}  // namespace platform
