/*
 * Drives the standard options through registration, parsing and handling, and checks the exact
 * text written and the exit statuses requested. Output goes to a memory stream and the exit
 * function is replaced by one that records, so a test continues after an action that would end the
 * program. The fixture shares one option set within a test, while SetParseAndHandle builds a new
 * one for each call. The death tests at the end keep the real exit and look at the process itself.
 */
#include "core/flags.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "help.h"
#include "testing/memory_stream.h"
#include "testing/options_listing.h"

namespace core {
namespace {

using platform::ErrorHandling;
using platform::FlagSet;
using testing_support::kConfigEntry;
using testing_support::kHelpEntries;
using testing_support::kInputEntry;
using testing_support::kInputUsage;
using testing_support::kOptionsListing;
using testing_support::kVersionEntries;
using testing_support::MemoryStream;

// The program's start-up: the driver's input option, a filled Flags record, Set, and an exit
// function that records instead of ending the test.
class FlagsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.SetOutput(out_.file());
    options_.SetExitFunction([this](int status) { exits_.push_back(status); });
    // The text input_ holds at this moment, "lapsewatch.txt", is what the listing shows as the
    // default.
    options_.StringVar(&input_, "input", kInputUsage);
    flags_.Version = "1.2.0";
    flags_.Usage = std::string(HelpText());
    ASSERT_TRUE(flags_.Set(options_));
  }

  MemoryStream out_;
  FlagSet options_{"./x", ErrorHandling::kContinueOnError};
  std::string input_ = "lapsewatch.txt";
  Flags flags_;
  // Statuses passed to Exit, in order; empty means that no action tried to end the program.
  std::vector<int> exits_;
};

// What one start-up wrote and which exit statuses it asked for.
struct StartUp {
  std::string out;
  std::vector<int> exits;
};

// Registers `flags` on an option set of its own that writes into memory and records exits instead
// of ending the test, parses `args` and handles them.
StartUp SetParseAndHandle(Flags& flags, const std::vector<std::string>& args) {
  MemoryStream out;
  FlagSet options("./x", ErrorHandling::kContinueOnError);
  options.SetOutput(out.file());
  StartUp start_up;
  options.SetExitFunction([&](int status) { start_up.exits.push_back(status); });
  EXPECT_TRUE(flags.Set(options));
  EXPECT_TRUE(options.Parse(args));
  EXPECT_TRUE(flags.Handle(options));
  // Copied out here because the stream ends with this call.
  start_up.out = out.str();
  return start_up;
}

TEST_F(FlagsTest, UsageIsFirstLineListingAndHelpText) {
  // With a notice tree, Set registers legal as well.
  const TreeEntry entries[] = {{"LICENSE.txt", "L\n"}};
  const LegalTree tree(entries);
  Flags flags;
  flags.Version = "1.2.0";
  flags.Usage = std::string(HelpText());
  flags.LegalNotices = &tree;
  // The fixture's own set was registered in SetUp without a tree and so has no legal option; the
  // full listing needs a fresh set.
  FlagSet options("./x", ErrorHandling::kContinueOnError);
  options.SetOutput(out_.file());
  options.StringVar(&input_, "input", kInputUsage);
  ASSERT_TRUE(flags.Set(options));
  options.Usage()();
  EXPECT_EQ(out_.str(), "Usage of ./x:\n" + kOptionsListing + "\n" + std::string(HelpText()) + "\n");
  // WriteUsage adds a single line feed after the help text, so this holds only while HelpText
  // itself ends in one.
  EXPECT_TRUE(out_.str().ends_with("\n\n"));
}

// The last case, "-h -v", pins the precedence: help is tested first and Handle returns after it,
// so there is one exit status and no version line. Neither input nor a notice tree is registered
// here, which is why the expected listing lacks both entries.
TEST_F(FlagsTest, HelpActions) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-h"}, {"-help"}, {"--help"}, {"-help=true"}, {"-h", "-v"}}) {
    SCOPED_TRACE(args[0]);
    Flags flags;
    flags.Version = "1.2.0";
    flags.Usage = "Help.\n";
    const StartUp start_up = SetParseAndHandle(flags, args);
    EXPECT_EQ(start_up.exits, std::vector<int>{0});
    EXPECT_EQ(start_up.out, "Usage of ./x:\n" + kConfigEntry + kHelpEntries + kVersionEntries + "\nHelp.\n\n");
  }
}

TEST_F(FlagsTest, VersionAction) {
  for (const char* arg : {"-v", "--version", "-version=1"}) {
    SCOPED_TRACE(arg);
    // The stream keeps growing over the rounds, so only the text after this length belongs to the
    // current one.
    size_t written = out_.str().size();
    exits_.clear();
    ASSERT_TRUE(options_.Parse({arg}));
    EXPECT_TRUE(flags_.Handle(options_));
    EXPECT_EQ(exits_, std::vector<int>{0});
    EXPECT_EQ(out_.str().substr(written), "1.2.0\n");
  }
}

// Each argument list comes close to an action without requesting one: help is switched off
// explicitly, "--" ends the options before "-h", "-input" takes "-h" as its value, and an empty
// config path makes ApplyConfigFlag read nothing.
TEST_F(FlagsTest, NoActionReturnsSuccess) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"-help=false"}, {"--", "-h"}, {"-input", "-h"}, {"-config="}}) {
    ASSERT_TRUE(options_.Parse(args));
    EXPECT_TRUE(flags_.Handle(options_));
  }
  EXPECT_TRUE(exits_.empty());
  EXPECT_EQ(out_.str(), "");
}

TEST_F(FlagsTest, ConfigurationStepComesFirst) {
  // The default path is empty in this fixture, so "missing.conf" differs from it and its absence
  // is an error. Handle returns that error before it looks at the help option.
  ASSERT_TRUE(options_.Parse({"-config", "missing.conf", "-h"}));
  platform::Status handled = flags_.Handle(options_);
  ASSERT_FALSE(handled);
  EXPECT_EQ(handled.error().message, "open missing.conf: no such file or directory");
  EXPECT_TRUE(exits_.empty());
  EXPECT_EQ(out_.str(), "");
}

// In "-legal false" the second word is a plain argument, since a boolean option takes a value only
// after "=", so the notices are still written. With "-v -legal" the version wins, as Handle tests
// it first.
TEST(Flags, LegalActionWritesTheNoticesAndExitsZero) {
  const TreeEntry entries[] = {{"LICENSE.txt", "Own.\n"}, {"zlib/LICENSE", "Z"}};
  const LegalTree tree(entries);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-legal"}, {"-legal", "false"}, {"-v", "-legal"}}) {
    SCOPED_TRACE(args.back());
    Flags flags;
    flags.Version = "1.2.0";
    flags.LegalNotices = &tree;
    const StartUp start_up = SetParseAndHandle(flags, args);
    EXPECT_EQ(start_up.exits, std::vector<int>{0});
    // One line feed follows each notice's content: "Own.\n" thereby gets a blank line after it,
    // while "Z" merely has its line ended.
    EXPECT_EQ(start_up.out, args[0] == "-v" ? "1.2.0\n" : "# LICENSE.txt\n\nOwn.\n\n# zlib/LICENSE\n\nZ\n");
  }
}

TEST(Flags, LegalActionReturnsItsError) {
  const TreeEntry entries[] = {{"LICENSE.txt", "Own.\n"}};
  const LegalTree tree(entries);
  // Linux fails writes to this device with "no space left on device", which gives a write error
  // without filling a disk.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> full(std::fopen("/dev/full", "w"), std::fclose);
  ASSERT_NE(full, nullptr);
  // Without buffering the failure shows up in the write itself; a buffered stream could hold the
  // short text and fail only when flushed or closed.
  std::setvbuf(full.get(), nullptr, _IONBF, 0);
  Flags flags;
  flags.LegalNotices = &tree;
  FlagSet options("./x", ErrorHandling::kContinueOnError);
  options.SetOutput(full.get());
  std::vector<int> exits;
  options.SetExitFunction([&](int status) { exits.push_back(status); });
  ASSERT_TRUE(flags.Set(options));
  ASSERT_TRUE(options.Parse({"-legal"}));
  platform::Status handled = flags.Handle(options);
  ASSERT_FALSE(handled);
  EXPECT_EQ(handled.error().message, "write output: no space left on device");
  // The error return comes before the call to Exit, so a failed write never reports status 0.
  EXPECT_TRUE(exits.empty());
}

// Version, Usage and LegalNotices stay unset, and each leaves out its own part of Set; help and
// config are registered regardless.
TEST(Flags, SetRegistersOnlyWhatIsFilledIn) {
  MemoryStream out;
  FlagSet options("prog", ErrorHandling::kContinueOnError);
  options.SetOutput(out.file());
  Flags flags;
  flags.DefaultConfigurationPath = "lapsewatch.conf";
  ASSERT_TRUE(flags.Set(options));

  EXPECT_TRUE(options.Lookup("help"));
  EXPECT_TRUE(options.Lookup("h"));
  EXPECT_FALSE(options.Lookup("version"));
  EXPECT_FALSE(options.Lookup("v"));
  EXPECT_FALSE(options.Lookup("legal"));
  EXPECT_EQ(options.Lookup("help")->default_value, "false");
  EXPECT_EQ(options.Lookup("config")->default_value, "lapsewatch.conf");
  EXPECT_EQ(options.Lookup("config")->value, "lapsewatch.conf");

  // Without a help text the option set keeps its own usage.
  options.Usage()();
  EXPECT_EQ(out.str(),
            "Usage of prog:\n"
            "  -config string\n"
            "    \tFile path to configuration. (default \"lapsewatch.conf\")\n" +
                kHelpEntries);
}

// A failed parse prints its message and then calls the usage function that Set installed. The
// entries come sorted by name rather than in order of registration: input was registered first but
// is listed after help.
TEST_F(FlagsTest, ParseFailureShowsTheShellsUsage) {
  EXPECT_FALSE(options_.Parse({"-input"}));
  EXPECT_EQ(out_.str(), "flag needs an argument: -input\nUsage of ./x:\n" + kConfigEntry + kHelpEntries +
                            kInputEntry + kVersionEntries + "\n" + std::string(HelpText()) + "\n");
}

// No output or exit function is replaced here, so Handle must end the child process itself. Status
// 99 is reached only if Handle returns, which tells that case apart from a proper exit with 0. The
// pattern is matched against standard error, and its end shows that "-v" added nothing after the
// help text.
TEST(FlagsDeathTest, HelpEndsTheProcessWithStatusZero) {
  EXPECT_EXIT(
      {
        FlagSet options("./x", ErrorHandling::kExitOnError);
        Flags flags;
        flags.Version = "1.2.0";
        flags.Usage = "Help.\n";
        (void)flags.Set(options);
        (void)options.Parse({"-h", "-v"});
        (void)flags.Handle(options);
        std::exit(99);
      },
      ::testing::ExitedWithCode(0), "^Usage of \\./x:\n(.|\n)*\nHelp\\.\n\n$");
  // The anchors make the version line the entire output, with no usage text around it.
  EXPECT_EXIT(
      {
        FlagSet options("./x", ErrorHandling::kExitOnError);
        Flags flags;
        flags.Version = "1.2.0";
        (void)flags.Set(options);
        (void)options.Parse({"-version"});
        (void)flags.Handle(options);
        std::exit(99);
      },
      ::testing::ExitedWithCode(0), "^1\\.2\\.0\n$");
}

}  // namespace
}  // namespace core
