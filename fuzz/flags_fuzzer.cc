// The option parser in ContinueOnError mode, with the process exit replaced by a recorder. The
// input is an argument list, arguments separated by NUL bytes. Checked: the process is never
// asked to end, the arguments left over are a suffix of the list and begin where the options
// end, and the options' final values are those a plain reading of the syntax gives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/system/flag_set.h"

namespace {

std::FILE* Sink() {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  return sink;
}

std::vector<std::string> SplitArguments(std::string_view data) {
  std::vector<std::string> args;
  if (data.empty()) return args;
  for (;;) {
    const size_t nul = data.find('\0');
    args.emplace_back(data.substr(0, nul));
    if (nul == std::string_view::npos || args.size() == 64) break;
    data.remove_prefix(nul + 1);
  }
  return args;
}

std::optional<bool> BoolWord(std::string_view v) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (v == t) return true;
  }
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (v == f) return false;
  }
  return std::nullopt;
}

// A separate reading of the syntax: the values after parsing, how many arguments were taken as
// options, and whether parsing must fail.
struct Expected {
  std::map<std::string, std::string> strings{{"input", "lapsewatch.txt"}, {"config", ""}};
  std::map<std::string, bool> bools{{"v", false}, {"legal", false}};
  size_t consumed = 0;
  bool fails = false;
};

Expected Read(const std::vector<std::string>& args) {
  Expected e;
  size_t i = 0;
  while (i < args.size()) {
    const std::string& a = args[i];
    if (a.size() < 2 || a[0] != '-') break;
    if (a == "--") {
      ++i;
      break;
    }
    std::string_view rest = std::string_view(a).substr(a[1] == '-' ? 2 : 1);
    if (rest.empty() || rest[0] == '-' || rest[0] == '=') {
      e.fails = true;
      break;
    }
    ++i;
    const size_t eq = rest.find('=');
    const std::string name(rest.substr(0, eq));
    const std::optional<std::string_view> value =
        eq == std::string_view::npos ? std::nullopt : std::optional(rest.substr(eq + 1));
    if (e.bools.contains(name)) {
      if (!value) {
        e.bools[name] = true;
        continue;
      }
      const std::optional<bool> b = BoolWord(*value);
      e.bools[name] = b.value_or(false);
      if (!b) {
        e.fails = true;
        break;
      }
    } else if (e.strings.contains(name)) {
      if (value) {
        e.strings[name] = std::string(*value);
      } else if (i < args.size()) {
        e.strings[name] = args[i++];
      } else {
        e.fails = true;
        break;
      }
    } else {
      e.fails = true;
      break;
    }
  }
  e.consumed = i;
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> args = SplitArguments(std::string_view(reinterpret_cast<const char*>(data), size));

  platform::FlagSet flags("lapsewatch", platform::ErrorHandling::kContinueOnError);
  flags.SetOutput(Sink());
  int exits = 0;
  flags.SetExitFunction([&exits](int) { ++exits; });
  std::string input = "lapsewatch.txt";
  std::string config;
  bool version = false;
  bool legal = false;
  flags.StringVar(&input, "input", "path to text file listing resources to check (hypen for stdin).");
  flags.StringVar(&config, "config", "`path` to configuration file");
  flags.BoolVar(&version, "v", "show version and exit");
  flags.BoolVar(&legal, "legal", "show legal notices and exit");

  const platform::Status parsed = flags.Parse(args);
  fuzz::Check(exits == 0, "ContinueOnError never ends the process");
  fuzz::Check(flags.Parsed(), "the set knows it has parsed");

  const Expected expected = Read(args);
  fuzz::Check(parsed.has_value() != expected.fails, "parsing fails exactly on a bad option");
  fuzz::Check(parsed || !parsed.error().message.empty(), "a failure has a message");
  const std::vector<std::string>& left = flags.Args();
  fuzz::Check(left.size() <= args.size() &&
                  std::equal(left.begin(), left.end(), args.end() - static_cast<std::ptrdiff_t>(left.size())),
              "the arguments left over are a suffix of the list");
  if (parsed) {
    fuzz::Check(args.size() - left.size() == expected.consumed, "options end where the syntax says");
    fuzz::Check(input == expected.strings.at("input") && config == expected.strings.at("config") &&
                    version == expected.bools.at("v") && legal == expected.bools.at("legal"),
                "the options have the values the arguments give");
  }

  // Lookup reports the variables, and setting an option to its own text changes nothing.
  for (const char* name : {"input", "config", "v", "legal"}) {
    const std::optional<platform::FlagInfo> info = flags.Lookup(name);
    fuzz::Check(info.has_value(), "a registered option is found");
    const std::string before = info->value;
    fuzz::Check(flags.Set(name, before).has_value() && flags.Lookup(name)->value == before,
                "setting an option to its own text keeps it");
  }
  fuzz::Check(flags.Lookup(input).has_value() == (input == "input" || input == "config" || input == "v" || input == "legal"),
              "only registered names are found");
  return 0;
}
