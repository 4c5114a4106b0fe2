/*
 * Exercises the option set through its public interface: parsing, lookup, setting by name, the
 * listing and the ways a failure ends. The fixture points a set that returns its errors at an
 * in-memory stream, so tests can compare the written text and check the bound variables directly.
 * Tests that need other defaults or the exit mode build their own set. The exit mode is tested
 * both with a recording exit function and in a child process.
 */
#include "platform/system/flag_set.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/memory_stream.h"

namespace platform {
namespace {

using testing_support::MemoryStream;

// Options of every kind the option set knows: a text with a default, a text without one, a
// boolean, and a boolean under two names that share one variable.
class FlagSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    flags_.SetOutput(out_.file());
    // Registration takes the default texts from the variables as they are here, after the member
    // initialisers have run: "in.txt" for path, an empty text for tag.
    flags_.StringVar(&path_, "path", "Path of the input.");
    flags_.BoolVar(&quiet_, "quiet", "Print nothing.");
    flags_.BoolVar(&quiet_, "q", "Print nothing. (shorthand)");
    flags_.StringVar(&tag_, "tag", "A label.");
    flags_.BoolVar(&force_, "force", "Overwrite.");
  }

  MemoryStream out_;
  FlagSet flags_{"./x", ErrorHandling::kContinueOnError};
  std::string path_ = "in.txt";
  std::string tag_;
  bool quiet_ = false;
  bool force_ = false;
};

// One argument list and the state expected after it. The defaults describe a parse that succeeds
// and changes nothing, so a row names only what differs. left_over is compared for successful rows
// only.
struct ParseCase {
  std::vector<std::string> args;
  std::string error = {};  // empty: parsing succeeds
  std::vector<std::string> left_over = {};
  bool quiet = false;
  bool force = false;
  std::string path = "in.txt";
};

TEST_F(FlagSetTest, ParseCases) {
  // In {"-path", "-q"} the string option takes "-q" as its value, so quiet stays false. In {"-q",
  // "-quiet=F"} both names write one variable and the later one wins. In {"-force", "--", "--"}
  // the first "--" is consumed and the second is left over.
  const std::vector<ParseCase> cases = {
      {.args = {}},
      {.args = {"-q"}, .quiet = true},
      {.args = {"-quiet"}, .quiet = true},
      {.args = {"--quiet"}, .quiet = true},
      {.args = {"-quiet=true"}, .quiet = true},
      {.args = {"-q=1"}, .quiet = true},
      {.args = {"-quiet=false"}},
      {.args = {"-q", "-quiet=F"}},
      // A boolean never takes the next argument: "false" ends parsing.
      {.args = {"-force", "false", "-q"}, .left_over = {"false", "-q"}, .force = true},
      {.args = {"-path"}, .error = "flag needs an argument: -path"},
      {.args = {"-path", "-q"}, .path = "-q"},
      {.args = {"--path", "list.txt"}, .path = "list.txt"},
      {.args = {"-path=a=b"}, .path = "a=b"},
      {.args = {"-path=", "x"}, .left_over = {"x"}, .path = ""},
      {.args = {"-path", "a", "-path=b", "-path", "c"}, .path = "c"},
      {.args = {"-x"}, .error = "flag provided but not defined: -x"},
      {.args = {"-x=1"}, .error = "flag provided but not defined: -x"},
      {.args = {"-q", "-x"}, .error = "flag provided but not defined: -x", .quiet = true},
      {.args = {"---q"}, .error = "bad flag syntax: ---q"},
      {.args = {"-=x"}, .error = "bad flag syntax: -=x"},
      {.args = {"--=x"}, .error = "bad flag syntax: --=x"},
      {.args = {"-quiet=yes"}, .error = "invalid boolean value \"yes\" for -quiet: parse error"},
      {.args = {"-quiet="}, .error = "invalid boolean value \"\" for -quiet: parse error"},
      {.args = {"-force=\x01\n"},
       .error = "invalid boolean value \"\\x01\\n\" for -force: parse error"},
      {.args = {"--", "-q"}, .left_over = {"-q"}},
      {.args = {"-", "-q"}, .left_over = {"-", "-q"}},
      {.args = {"list.txt", "-q"}, .left_over = {"list.txt", "-q"}},
      {.args = {"-force", "--", "--"}, .left_over = {"--"}, .force = true},
  };
  flags_.SetUsage([this] { std::fputs("<usage>\n", flags_.Output()); });
  for (const ParseCase& c : cases) {
    std::string joined;
    for (const std::string& arg : c.args) joined += " " + arg;
    SCOPED_TRACE("args:" + joined);
    // Parse changes only the variables of the options it meets, so values from the previous row
    // would otherwise carry over.
    path_ = "in.txt";
    quiet_ = force_ = false;
    // The stream gathers the output of all rows; the length before the call marks where this row's
    // text starts.
    size_t written = out_.str().size();

    Status parsed = flags_.Parse(c.args);

    std::string output = out_.str().substr(written);
    if (c.error.empty()) {
      EXPECT_TRUE(parsed.has_value()) << parsed.error().message;
      EXPECT_EQ(output, "");
      EXPECT_EQ(flags_.Args(), c.left_over);
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error().message, c.error);
      EXPECT_EQ(output, c.error + "\n<usage>\n");
    }
    // Checked after failures too: {"-q", "-x"} fails at the second option, but quiet keeps the
    // true set by the first.
    EXPECT_EQ(quiet_, c.quiet);
    EXPECT_EQ(force_, c.force);
    EXPECT_EQ(path_, c.path);
  }
}

TEST_F(FlagSetTest, SharedVariableShowsInBothOptions) {
  ASSERT_TRUE(flags_.Parse({"-q"}));
  // Parse saw only -q; quiet shows true because Lookup reads the current text from the bound
  // variable.
  EXPECT_EQ(flags_.Lookup("quiet")->value, "true");
  EXPECT_EQ(flags_.Lookup("q")->value, "true");
}

// Both names of a shared variable are listed; an empty text and a false boolean show no default.
TEST_F(FlagSetTest, ListingOfTheFixturesOptions) {
  flags_.PrintDefaults();
  // "  -q" is exactly 4 characters, so its usage follows a tab on the same line; the longer
  // entries put theirs on the next.
  EXPECT_EQ(out_.str(),
            "  -force\n"
            "    \tOverwrite.\n"
            "  -path string\n"
            "    \tPath of the input. (default \"in.txt\")\n"
            "  -q\tPrint nothing. (shorthand)\n"
            "  -quiet\n"
            "    \tPrint nothing.\n"
            "  -tag string\n"
            "    \tA label.\n");
}

// Options are registered out of order to show that the listing sorts by byte: "Z" (0x5A) comes
// before "ab", and the name starting with byte 0xC3 comes after the lower-case ones.
TEST(FlagSet, ListingLayoutRules) {
  MemoryStream out;
  FlagSet flags("prog", ErrorHandling::kContinueOnError);
  flags.SetOutput(out.file());
  bool on = true, off = false;
  std::string quoted = "a \"b\"\t", empty, named;
  flags.BoolVar(&on, "b", "starts on");
  flags.BoolVar(&off, "ab", "two letters");
  flags.StringVar(&quoted, "s", "the `path` to read\nsecond line");
  flags.StringVar(&empty, "Z", "upper case sorts first");
  flags.StringVar(&named, "\xc3\xa9t\xc3\xa9", "non-ASCII sorts last");
  // The first pair of back-quotes supplies the value word, even for a boolean. That makes the
  // entry "  -q word", longer than 4 characters, so the usage moves to the next line.
  flags.BoolVar(&off, "q", "a `word` on a boolean, and a lone ` stays");
  flags.PrintDefaults();
  EXPECT_EQ(out.str(),
            "  -Z string\n"
            "    \tupper case sorts first\n"
            "  -ab\n"
            "    \ttwo letters\n"
            "  -b\tstarts on (default true)\n"
            "  -q word\n"
            "    \ta word on a boolean, and a lone ` stays\n"
            "  -s path\n"
            "    \tthe path to read\n"
            "    \tsecond line (default \"a \\\"b\\\"\\t\")\n"
            "  -\xc3\xa9t\xc3\xa9 string\n"
            "    \tnon-ASCII sorts last\n");
}

TEST_F(FlagSetTest, DefaultUsageNamesTheProgram) {
  flags_.Usage()();
  std::string output = out_.str();
  EXPECT_EQ(output.substr(0, output.find('\n') + 1), "Usage of ./x:\n");
  EXPECT_EQ(output.substr(output.find('\n') + 1), [&] {
    MemoryStream listing;
    flags_.SetOutput(listing.file());
    flags_.PrintDefaults();
    return listing.str();
  }());
}

TEST_F(FlagSetTest, LookupGivesCurrentAndDefaultText) {
  EXPECT_EQ(flags_.Lookup("nothing"), std::nullopt);
  ASSERT_TRUE(flags_.Parse({"-path", "other.txt", "-force"}));

  std::optional<FlagInfo> path = flags_.Lookup("path");
  ASSERT_TRUE(path);
  EXPECT_EQ(path->kind, FlagKind::kString);
  EXPECT_EQ(path->value, "other.txt");
  EXPECT_EQ(path->default_value, "in.txt");

  std::optional<FlagInfo> force = flags_.Lookup("force");
  ASSERT_TRUE(force);
  EXPECT_EQ(force->kind, FlagKind::kBool);
  EXPECT_EQ(force->value, "true");
  EXPECT_EQ(force->default_value, "false");
  EXPECT_EQ(flags_.Lookup("tag")->default_value, "");
}

TEST_F(FlagSetTest, SetByName) {
  ASSERT_TRUE(flags_.Set("path", " spaced \"text\" "));
  EXPECT_EQ(path_, " spaced \"text\" ");
  ASSERT_TRUE(flags_.Set("force", "True"));
  EXPECT_TRUE(force_);
  ASSERT_TRUE(flags_.Set("force", "0"));
  EXPECT_FALSE(force_);

  // Set expects the bare name and strips no hyphen, so "-path" is unknown and the message's own
  // hyphen makes it "--path".
  Status unknown = flags_.Set("-path", "x");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "no such flag --path");

  for (const char* word : {"yes", "", "TRue", " true"}) {
    // Starting from true shows that the refused word really stored false.
    force_ = true;
    Status bad = flags_.Set("force", word);
    ASSERT_FALSE(bad) << word;
    EXPECT_EQ(bad.error().message, "parse error");
    EXPECT_FALSE(force_) << "a refused word leaves the variable false";
  }
  EXPECT_EQ(out_.str(), "") << "setting by name never writes";
  EXPECT_FALSE(flags_.Parsed()) << "setting by name is not parsing";
}

TEST_F(FlagSetTest, BooleanWords) {
  for (const char* word : {"1", "t", "T", "TRUE", "true", "True"}) {
    // The variable starts at the opposite value, so the check fails if Set succeeds without
    // writing.
    force_ = false;
    EXPECT_TRUE(flags_.Set("force", word)) << word;
    EXPECT_TRUE(force_) << word;
  }
  for (const char* word : {"0", "f", "F", "FALSE", "false", "False"}) {
    force_ = true;
    EXPECT_TRUE(flags_.Set("force", word)) << word;
    EXPECT_FALSE(force_) << word;
  }
}

TEST_F(FlagSetTest, ParsedOnceParsingBegins) {
  EXPECT_FALSE(flags_.Parsed());
  // Even a failed parse counts, as parsed_ is set before the first argument is read.
  EXPECT_FALSE(flags_.Parse({"-x"}));
  EXPECT_TRUE(flags_.Parsed());
}

TEST(FlagSet, ExitOnErrorEndsWithStatusTwoAfterTheUsage) {
  MemoryStream out;
  FlagSet flags("prog", ErrorHandling::kExitOnError);
  flags.SetOutput(out.file());
  bool quiet = false;
  flags.BoolVar(&quiet, "quiet", "Print nothing.");
  std::vector<int> exits;
  flags.SetExitFunction([&](int status) { exits.push_back(status); });

  EXPECT_TRUE(flags.Parse({"-quiet"}));
  EXPECT_TRUE(exits.empty());

  // The recording function returns, so Parse goes on to hand back its error; one entry of 2 shows
  // a single exit call.
  EXPECT_FALSE(flags.Parse({"-nope"}));
  EXPECT_EQ(exits, std::vector<int>{2});
  EXPECT_EQ(out.str(),
            "flag provided but not defined: -nope\n"
            "Usage of prog:\n"
            "  -quiet\n"
            "    \tPrint nothing.\n");
}

TEST(FlagSetDeathTest, ExitOnErrorEndsTheProcess) {
  // The statement runs in a child process. If Parse returned, the child would end with 99 and the
  // status check would fail. With no SetOutput the text goes to standard error, where the pattern
  // is matched.
  EXPECT_EXIT(
      {
        FlagSet flags("prog", ErrorHandling::kExitOnError);
        (void)flags.Parse({"-x"});
        std::exit(99);
      },
      ::testing::ExitedWithCode(2), "flag provided but not defined: -x\nUsage of prog:\n");
}

TEST(FlagSetDeathTest, RedefinedOptionIsAProgramFault) {
  // A bad registration aborts whatever the error handling mode, so kContinueOnError makes no
  // difference here.
  EXPECT_DEATH(
      {
        FlagSet flags("prog", ErrorHandling::kContinueOnError);
        bool a = false;
        bool b = false;
        flags.BoolVar(&a, "h", "");
        flags.BoolVar(&b, "h", "");
      },
      "flag redefined: h");
}

TEST(FlagSet, ProgramName) {
  char program[] = "./x";
  char* argv[] = {program, nullptr};
  EXPECT_EQ(ProgramName(1, argv), "./x");
  char* empty[] = {nullptr};
  EXPECT_EQ(ProgramName(0, empty), "lapsewatch");
  // Holds as long as nothing in this test program has renamed the shared set before.
  EXPECT_EQ(CommandLine().Name(), "lapsewatch");
  EXPECT_EQ(&CommandLine(), &CommandLine());
}

}  // namespace
}  // namespace platform
