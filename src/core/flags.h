// The standard command-line options (help, config, version, legal) and the actions behind them.
#pragma once

#include <string>

#include "core/legal_tree.h"
#include "platform/base/error.h"
#include "platform/system/flag_set.h"

namespace core {

// Filled by the driver, then Set before parsing and Handle once after it. The registered options
// and the usage function refer to this record, so it must stay in place as long as the option set.
struct Flags {
  std::string Version;                      // empty: no version options
  const LegalTree* LegalNotices = nullptr;  // none: no legal option
  std::string Usage;                        // help text after the listing; empty: default usage
  std::string DefaultConfigurationPath;     // default of the config option

  // Registers help, h, config, version, v and legal on `flags`, and installs the usage function
  // that ends with the help text. Always succeeds.
  platform::Status Set(platform::FlagSet& flags);

  // Applies the configuration file, then performs the first requested action of help, version
  // and legal notices, which ends the process with status 0 through flags.Exit. Returns the
  // error of the configuration step or of writing the notices unchanged, or success when no
  // action was requested.
  platform::Status Handle(platform::FlagSet& flags);

 private:
  void WriteUsage(platform::FlagSet& flags) const;

  bool showVersion = false;
  bool showLegal = false;
  bool showHelp = false;
  std::string configPath;
};

}  // namespace core
