/*
 * Offers the standard options on a caller's option set and carries out the one requested. Set
 * binds the options to this record's fields, parsing and then the configuration file change those
 * fields through the option set, and Handle reads them afterwards, so the order is Set, parse,
 * Handle.
 */
#include "core/flags.h"

#include <cstdio>

#include "core/config.h"
#include "core/legal.h"

namespace core {
namespace {

void WriteText(std::FILE* out, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace

platform::Status Flags::Set(platform::FlagSet& flags) {
  // Booleans start false so that their listed default is "false".
  showHelp = false;
  flags.BoolVar(&showHelp, "help", "Show this help message and exit.");
  flags.BoolVar(&showHelp, "h", "Show this help message and exit. (shorthand)");
  // The value held at registration becomes the option's default, which ApplyConfigFlag later
  // compares with the path to decide whether a missing file is tolerated.
  configPath = DefaultConfigurationPath;
  flags.StringVar(&configPath, "config", "File path to configuration.");
  if (!Version.empty()) {
    showVersion = false;
    flags.BoolVar(&showVersion, "version", "Show version details and exit.");
    flags.BoolVar(&showVersion, "v", "Show version details and exit. (shorthand)");
  }
  if (LegalNotices != nullptr) {
    showLegal = false;
    flags.BoolVar(&showLegal, "legal", "Show legal notices and exit.");
  }
  if (!Usage.empty()) {
    flags.SetUsage([this, &flags] { WriteUsage(flags); });
  }
  return {};
}

void Flags::WriteUsage(platform::FlagSet& flags) const {
  WriteText(flags.Output(), "Usage of " + flags.Name() + ":\n");
  flags.PrintDefaults();
  WriteText(flags.Output(), "\n" + Usage + "\n");  // one write
}

platform::Status Flags::Handle(platform::FlagSet& flags) {
  // Must run before the fields below are read, because a file line such as "help = true" can
  // request an action too.
  if (ConfigStatus applied = ApplyConfigFlag(flags, "config"); !applied) {
    return std::unexpected(ToError(applied.error()));
  }

  if (showHelp) {
    flags.Usage()();
    flags.Exit(0);
    // An exit function that records the status comes back here, and the return then keeps "-h -v"
    // from printing the version as well.
    return {};
  }
  if (showVersion) {
    WriteText(flags.Output(), Version + "\n");
    flags.Exit(0);
    return {};
  }
  if (showLegal) {
    // showLegal can only be true when Set registered legal, that is with a tree.
    if (platform::Status written = WriteLegal(flags.Output(), *LegalNotices); !written) {
      return written;
    }
    flags.Exit(0);
    return {};
  }
  return {};
}

}  // namespace core
