/*
 * Turns the shared command line options into the request and limits that CheckList takes. The
 * constructor binds each option to a member, the caller's Parse fills those members, and only
 * after that do the other methods reflect the command line. The numbers stay text until Limits
 * parses them, so that its error can quote what was typed.
 */
#include "companions/companion_options.h"

#include <cstdio>

#include "companions/whole_number.h"

namespace companions {

CompanionOptions::CompanionOptions(platform::FlagSet& flags, std::string_view synopsis,
                                   std::string_view help)
    : flags_(flags), synopsis_(synopsis), help_text_(help) {
  flags.StringVar(&workers_, "j", "Check `N` lines at a time, from 1 to 256.");
  flags.StringVar(&time_limit_, "t",
                  "End the run after `SECONDS`, from 1 to 86400 (default: no limit).");
  flags.StringVar(&input_, "input", "Resource list `FILE`, as for lapsewatch (hyphen for stdin).");
  flags.StringVar(&config_, "config", "lapsewatch's configuration `FILE`.");
  flags.BoolVar(&help_, "help", "Show this help message and exit.");
  flags.BoolVar(&help_, "h", "Show this help message and exit. (shorthand)");
  flags.BoolVar(&version_, "version", "Show version details and exit.");
  flags.BoolVar(&version_, "v", "Show version details and exit. (shorthand)");
  // The lambda reads the members through this and not the constructor's views, whose text may be
  // gone when the usage is shown.
  flags.SetUsage([this] {
    std::fprintf(flags_.Output(), "Usage: %s %s\n", flags_.Name().c_str(), synopsis_.c_str());
    flags_.PrintDefaults();
    std::fprintf(flags_.Output(), "\n%s", help_text_.c_str());
  });
}

bool CompanionOptions::ShowHelpOrVersion(std::string_view version) const {
  if (help_) {
    flags_.Usage()();
    return true;
  }
  if (version_) {
    // A string_view need not end in a null byte, so its length is passed as the precision.
    std::fprintf(flags_.Output(), "%.*s\n", static_cast<int>(version.size()), version.data());
    return true;
  }
  return false;
}

RunRequest CompanionOptions::Request() const {
  RunRequest request;
  if (!input_.empty()) request.input = input_;
  if (!config_.empty()) request.config = config_;
  return request;
}

platform::Result<RunLimits> CompanionOptions::Limits() const {
  RunLimits limits;
  const auto workers = ParseWholeNumber(workers_, 1, kMaxWorkers);
  // The bounds are spelled out here and in the option's description, apart from kMaxWorkers, so
  // the three have to change together.
  if (!workers) return platform::Fail("-j: not a number of parts from 1 to 256: \"" + workers_ + "\"");
  limits.workers = static_cast<int>(*workers);
  // Without -t the text is empty and time_limit stays unset, which gives CheckList no deadline.
  if (!time_limit_.empty()) {
    const auto seconds = ParseWholeNumber(time_limit_, 1, kMaxTimeLimit.count());
    if (!seconds) {
      return platform::Fail("-t: not a number of seconds from 1 to 86400: \"" + time_limit_ + "\"");
    }
    limits.time_limit = std::chrono::seconds(*seconds);
  }
  return limits;
}

}  // namespace companions
