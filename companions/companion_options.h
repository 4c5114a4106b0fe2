// The options both companions take: the two that decide the list as for lapsewatch, the number
// of lines to check at a time and the time limit of the run, and the standard help and version
// options, with the usage they share.
#pragma once

#include <string>
#include <string_view>

#include "companions/list_reading.h"
#include "companions/check_list.h"
#include "platform/system/flag_set.h"

namespace companions {

class CompanionOptions {
 public:
  // Registers -j, -t, -input, -config, -help (-h) and -version (-v) on `flags` and makes its usage
  // "Usage: <program> <synopsis>", the listing of every option, a blank line and `help`. The
  // options write into this object, so it stays where it is for as long as `flags` is used.
  CompanionOptions(platform::FlagSet& flags, std::string_view synopsis, std::string_view help);
  CompanionOptions(const CompanionOptions&) = delete;
  CompanionOptions& operator=(const CompanionOptions&) = delete;

  // After parsing: shows the usage for -help, or `version` for -version, and returns true (the
  // companion is then done, with status 0); false when neither was asked for.
  bool ShowHelpOrVersion(std::string_view version) const;

  // The options that decide the list: only those given a text, so that lapsewatch's own
  // defaults decide the rest.
  RunRequest Request() const;

  // The values of -j (1 to 256) and -t (1 to 86400 seconds), or the error that names the option
  // and the value refused.
  platform::Result<RunLimits> Limits() const;

 private:
  platform::FlagSet& flags_;
  std::string synopsis_;
  std::string help_text_;
  std::string input_;
  std::string config_;
  std::string workers_ = "1";
  std::string time_limit_;
  bool help_ = false;
  bool version_ = false;
};

}  // namespace companions
