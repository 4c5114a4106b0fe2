// A set of named command-line options bound to caller variables: registration, lookup, setting by
// name, parsing of an argument list and the options listing.
// Written by hand: the accepted syntax (one or two hyphens, "=" or the next argument, stopping at
// the first non-option), the messages and the listing layout are part of the program's interface,
// which scripts read, and no option library produces exactly these.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace platform {

enum class FlagKind { kBool, kString };

// What a lookup tells about one registered option.
struct FlagInfo {
  std::string name;
  std::string usage;
  FlagKind kind;
  std::string value;          // current text: the variable's text, or "true"/"false"
  std::string default_value;  // the variable's text when the option was registered
};

// What Parse does after it has reported a failure (message and usage on the output stream).
enum class ErrorHandling {
  kContinueOnError,  // return the error to the caller
  kExitOnError,      // end the process with status 2 through the exit function
};

class FlagSet {
 public:
  using UsageFunction = std::function<void()>;
  using ExitFunction = std::function<void(int status)>;

  // `name` is the program path shown by the default usage function.
  FlagSet(std::string name, ErrorHandling error_handling);
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  // Registration binds the option to the variable, which must outlive the set. The default text is
  // the variable's text now. A name that is empty, starts with "-", holds "=" or is already taken is
  // a programming error: it is reported on the output stream and the process aborts.
  void BoolVar(bool* p, std::string_view name, std::string_view usage);
  void StringVar(std::string* p, std::string_view name, std::string_view usage);

  std::optional<FlagInfo> Lookup(std::string_view name) const;

  // True once Parse has begun.
  bool Parsed() const { return parsed_; }

  // Sets a registered option from a text. Errors: "no such flag -<name>", and "parse error" for a
  // boolean option given a text that is not a boolean word (the variable then becomes false).
  // Nothing is written and the process never ends here.
  Status Set(std::string_view name, std::string_view value);

  // Where messages, the usage and the listing go; standard error unless replaced.
  std::FILE* Output() const { return output_; }
  void SetOutput(std::FILE* output) { output_ = output; }

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // The usage function writes to the output stream. The default one writes "Usage of <name>:\n"
  // and the listing. A replacement may capture this set; it must not outlive it.
  const UsageFunction& Usage() const { return usage_; }
  void SetUsage(UsageFunction usage);

  // How the set and its users end the process; std::exit unless a test replaces it. When the
  // replacement returns, the caller goes on as after a failure (Parse returns its error).
  void Exit(int status) const;
  void SetExitFunction(ExitFunction exit) { exit_ = std::move(exit); }

  // Writes the options listing, one entry per option in byte order of the names.
  void PrintDefaults() const;

  // Parses options from `args` (the arguments after the program name). Parsing stops at the first
  // argument that is not an option; it and all later ones are left over, see Args(). A failure
  // writes its message and a line feed, calls the usage function, and then follows the error
  // handling mode.
  Status Parse(const std::vector<std::string>& args);

  const std::vector<std::string>& Args() const { return args_; }

 private:
  struct Flag {
    std::string name;
    std::string usage;
    FlagKind kind;
    bool* bool_var = nullptr;
    std::string* string_var = nullptr;
    std::string default_value;
  };

  void Register(Flag flag);
  void DefaultUsage() const;
  void Write(std::string_view text) const;
  // Parses the option at args_[next], advancing `next` past what it consumes; false when parsing
  // is over, an error message on a bad option.
  Result<bool> ParseOne(size_t& next);
  Status Failure(std::string message);

  static std::string CurrentText(const Flag& flag);
  static Status SetFlag(const Flag& flag, std::string_view value);

  std::string name_;
  ErrorHandling error_handling_;
  std::map<std::string, Flag, std::less<>> flags_;  // std::string compares by unsigned byte
  bool parsed_ = false;
  std::vector<std::string> args_;
  std::FILE* output_ = stderr;
  UsageFunction usage_;
  ExitFunction exit_;
};

// The process-wide option set, in ExitOnError mode. Its program name is "lapsewatch" until the
// driver sets it from argv[0] (see ProgramName).
FlagSet& CommandLine();

// The program path for the usage text: argv[0], or "lapsewatch" when the argument vector is empty.
std::string ProgramName(int argc, char** argv);

}  // namespace platform
