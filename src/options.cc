#include "options.h"

#include "settings.h"

platform::Status RegisterOptions(platform::FlagSet& flags, std::string& input, core::Flags& shell) {
  input = std::string(settings::kDefaultInput);
  flags.StringVar(&input, "input", "path to text file listing resources to check (hypen for stdin).");
  return shell.Set(flags);
}
