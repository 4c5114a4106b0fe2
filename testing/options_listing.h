// The program's options as the option set lists them (PrintDefaults), entry by entry in listing
// order, so that a test that registers only some of them composes the listing it expects from
// the same texts.
#pragma once

#include <string>

namespace testing_support {

// The help text of the driver's input option, for tests that register it as the driver does.
inline constexpr char kInputUsage[] = "path to text file listing resources to check (hypen for stdin).";

inline const std::string kConfigEntry =
    "  -config string\n"
    "    \tFile path to configuration.\n";
inline const std::string kHelpEntries =
    "  -h\tShow this help message and exit. (shorthand)\n"
    "  -help\n"
    "    \tShow this help message and exit.\n";
inline const std::string kInputEntry =
    "  -input string\n"
    "    \t" + std::string(kInputUsage) + " (default \"lapsewatch.txt\")\n";
inline const std::string kLegalEntry =
    "  -legal\n"
    "    \tShow legal notices and exit.\n";
inline const std::string kVersionEntries =
    "  -v\tShow version details and exit. (shorthand)\n"
    "  -version\n"
    "    \tShow version details and exit.\n";

// All seven options of the program: the shell's standard ones and the driver's input.
inline const std::string kOptionsListing =
    kConfigEntry + kHelpEntries + kInputEntry + kLegalEntry + kVersionEntries;

}  // namespace testing_support
