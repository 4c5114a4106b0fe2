/*
 * Checks how FlagSet registers, parses, sets, looks up and lists options. Many of the tests share
 * a fixture that binds the options to plain member variables, so they can compare both the
 * returned status and what was written through the pointers. Messages and listings are mostly
 * caught in a MemoryStream and compared to the byte; the death tests leave them on standard error,
 * where gtest matches them. Ending on an error is tested twice, once with a substituted exit
 * function and once in a child process.
 */
#include "platform/flag_set.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/memory_stream.h"

namespace platform {
namespace {

using testing_support::MemoryStream;

// The options of the program, registered by hand, with a usage function that marks its call.
class FlagSetTest : public ::testing::Test {
 protected:
  // The member initialisers have run by now, so input_ already holds "lapsewatch.txt" when it is
  // registered, and that text is what the tests expect as the option's default. The long and short
  // names of help and version are bound to one variable each.
  void SetUp() override {
    flags_.SetOutput(out_.file());
    flags_.StringVar(&input_, "input",
                     "path to text file listing resources to check (hypen for stdin).");
    flags_.BoolVar(&help_, "help", "Show this help message and exit.");
    flags_.BoolVar(&help_, "h", "Show this help message and exit. (shorthand)");
    flags_.StringVar(&config_, "config", "File path to configuration.");
    flags_.BoolVar(&version_, "version", "Show version details and exit.");
    flags_.BoolVar(&version_, "v", "Show version details and exit. (shorthand)");
    flags_.BoolVar(&legal_, "legal", "Show legal notices and exit.");
  }

  // Declared before flags_ and so destroyed after it: the stream outlives the set that writes to
  // it.
  MemoryStream out_;
  FlagSet flags_{"./x", ErrorHandling::kContinueOnError};
  std::string input_ = "lapsewatch.txt";
  std::string config_;
  bool help_ = false;
  bool version_ = false;
  bool legal_ = false;
};

// One command line and the state expected after it. A case names only what differs from the
// defaults here, which must therefore match the values that ParseCases puts back before each case.
struct ParseCase {
  std::vector<std::string> args;
  std::string error = {};  // empty: parsing succeeds
  // Compared only when parsing succeeds; a failing case says nothing about the arguments left.
  std::vector<std::string> left_over = {};
  bool help = false;
  bool legal = false;
  std::string input = "lapsewatch.txt";
};

TEST_F(FlagSetTest, ParseCases) {
  const std::vector<ParseCase> cases = {
      {.args = {}},
      {.args = {"-h"}, .help = true},
      {.args = {"-help"}, .help = true},
      {.args = {"--help"}, .help = true},
      {.args = {"-help=true"}, .help = true},
      {.args = {"-h=1"}, .help = true},
      {.args = {"-help=false"}},
      {.args = {"-h", "-help=F"}},
      // A boolean never takes the next argument: "false" ends parsing.
      {.args = {"-legal", "false", "-h"}, .left_over = {"false", "-h"}, .legal = true},
      {.args = {"-input"}, .error = "flag needs an argument: -input"},
      {.args = {"-input", "-h"}, .input = "-h"},
      {.args = {"--input", "list.txt"}, .input = "list.txt"},
      {.args = {"-input=a=b"}, .input = "a=b"},
      {.args = {"-input=", "x"}, .left_over = {"x"}, .input = ""},
      {.args = {"-input", "a", "-input=b", "-input", "c"}, .input = "c"},
      {.args = {"-x"}, .error = "flag provided but not defined: -x"},
      {.args = {"-x=1"}, .error = "flag provided but not defined: -x"},
      {.args = {"-h", "-x"}, .error = "flag provided but not defined: -x", .help = true},
      {.args = {"---h"}, .error = "bad flag syntax: ---h"},
      {.args = {"-=x"}, .error = "bad flag syntax: -=x"},
      {.args = {"--=x"}, .error = "bad flag syntax: --=x"},
      {.args = {"-help=yes"}, .error = "invalid boolean value \"yes\" for -help: parse error"},
      {.args = {"-help="}, .error = "invalid boolean value \"\" for -help: parse error"},
      {.args = {"-legal=\x01\n"},
       .error = "invalid boolean value \"\\x01\\n\" for -legal: parse error"},
      {.args = {"--", "-h"}, .left_over = {"-h"}},
      {.args = {"-", "-h"}, .left_over = {"-", "-h"}},
      {.args = {"list.txt", "-h"}, .left_over = {"list.txt", "-h"}},
      {.args = {"-v", "--", "--"}, .left_over = {"--"}},
  };
  // A short marker in place of the real listing shows that a failure prints its message first and
  // then calls the usage function exactly once.
  flags_.SetUsage([this] { std::fputs("<usage>\n", flags_.Output()); });
  for (const ParseCase& c : cases) {
    std::string joined;
    for (const std::string& arg : c.args) joined += " " + arg;
    SCOPED_TRACE("args:" + joined);
    // One FlagSet serves every case, and an option absent from the arguments keeps its variable as
    // it was. Without this reset the "-h" of one case would still show as help in the next.
    input_ = "lapsewatch.txt";
    help_ = legal_ = version_ = false;
    // The stream keeps the output of earlier cases, so only the text past this offset belongs to
    // the current one.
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
    // The variables are checked after failures too. For "-h -x" help must be true: options handled
    // before the bad one keep their effect, and nothing is rolled back.
    EXPECT_EQ(help_, c.help);
    EXPECT_EQ(legal_, c.legal);
    EXPECT_EQ(input_, c.input);
  }
}

// Only "-h" is given, yet "help" reads "true" as well, because the current value comes from the
// shared variable and not from a copy kept for each name.
TEST_F(FlagSetTest, SharedVariableShowsInBothOptions) {
  ASSERT_TRUE(flags_.Parse({"-h"}));
  EXPECT_EQ(flags_.Lookup("help")->value, "true");
  EXPECT_EQ(flags_.Lookup("h")->value, "true");
}

// The expected order is by name, not by registration: "config" comes first although "input" was
// registered before it. Empty and false defaults are left out, so only "input" shows one. A
// one-letter boolean keeps its description on its own line, after a tab.
TEST_F(FlagSetTest, ListingOfTheProgramsOptions) {
  flags_.PrintDefaults();
  EXPECT_EQ(out_.str(),
            "  -config string\n"
            "    \tFile path to configuration.\n"
            "  -h\tShow this help message and exit. (shorthand)\n"
            "  -help\n"
            "    \tShow this help message and exit.\n"
            "  -input string\n"
            "    \tpath to text file listing resources to check (hypen for stdin)."
            " (default \"lapsewatch.txt\")\n"
            "  -legal\n"
            "    \tShow legal notices and exit.\n"
            "  -v\tShow version details and exit. (shorthand)\n"
            "  -version\n"
            "    \tShow version details and exit.\n");
}

// Each option covers one layout rule. A back-quoted word in the description replaces the type name
// and loses its quotes, so "s" is listed as "-s path"; a lone back quote is kept. "q" has one
// letter but also such a word, which moves its description to the next line, unlike "b". Names
// sort by byte value: "Z" before "ab", and the bytes from 0xc3 after all ASCII letters.
TEST(FlagSet, ListingLayoutRules) {
  MemoryStream out;
  FlagSet flags("prog", ErrorHandling::kContinueOnError);
  flags.SetOutput(out.file());
  bool on = true, off = false;
  // The quotes and the tab must come out escaped in the listed default, while the unset strings
  // show no default at all.
  std::string quoted = "a \"b\"\t", empty, named;
  flags.BoolVar(&on, "b", "starts on");
  flags.BoolVar(&off, "ab", "two letters");
  flags.StringVar(&quoted, "s", "the `path` to read\nsecond line");
  flags.StringVar(&empty, "Z", "upper case sorts first");
  flags.StringVar(&named, "\xc3\xa9t\xc3\xa9", "non-ASCII sorts last");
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
  // The usage text was copied into a string above, so turning the set's output to a second stream
  // does not alter it. Everything after the heading line must equal what PrintDefaults writes by
  // itself.
  EXPECT_EQ(output.substr(output.find('\n') + 1), [&] {
    MemoryStream listing;
    flags_.SetOutput(listing.file());
    flags_.PrintDefaults();
    return listing.str();
  }());
}

// The default is the text held at registration and stays "lapsewatch.txt" after parsing, while the
// value follows the variable. An unknown name gives nullopt rather than an empty entry.
TEST_F(FlagSetTest, LookupGivesCurrentAndDefaultText) {
  EXPECT_EQ(flags_.Lookup("nothing"), std::nullopt);
  ASSERT_TRUE(flags_.Parse({"-input", "other.txt", "-legal"}));

  std::optional<FlagInfo> input = flags_.Lookup("input");
  ASSERT_TRUE(input);
  EXPECT_EQ(input->kind, FlagKind::kString);
  EXPECT_EQ(input->value, "other.txt");
  EXPECT_EQ(input->default_value, "lapsewatch.txt");

  std::optional<FlagInfo> legal = flags_.Lookup("legal");
  ASSERT_TRUE(legal);
  EXPECT_EQ(legal->kind, FlagKind::kBool);
  EXPECT_EQ(legal->value, "true");
  EXPECT_EQ(legal->default_value, "false");
  EXPECT_EQ(flags_.Lookup("config")->default_value, "");
}

TEST_F(FlagSetTest, SetByName) {
  ASSERT_TRUE(flags_.Set("input", " spaced \"text\" "));
  EXPECT_EQ(input_, " spaced \"text\" ");
  ASSERT_TRUE(flags_.Set("legal", "True"));
  EXPECT_TRUE(legal_);
  ASSERT_TRUE(flags_.Set("legal", "0"));
  EXPECT_FALSE(legal_);

  // Set takes the bare name. The dash given here counts as part of the name, and the message puts
  // its own dash before it, hence "--input".
  Status unknown = flags_.Set("-input", "x");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "no such flag --input");

  // The variable starts as true, so finding it false proves that the refused word still wrote to
  // it. "TRue" fails because only certain spellings are accepted, not any mix of cases. The
  // message is the bare reason; Parse is what adds the option and the quoted word.
  for (const char* word : {"yes", "", "TRue", " true"}) {
    legal_ = true;
    Status bad = flags_.Set("legal", word);
    ASSERT_FALSE(bad) << word;
    EXPECT_EQ(bad.error().message, "parse error");
    EXPECT_FALSE(legal_) << "a refused word leaves the variable false";
  }
  EXPECT_EQ(out_.str(), "") << "setting by name never writes";
  EXPECT_FALSE(flags_.Parsed()) << "setting by name is not parsing";
}

// Before each word the variable is set to the opposite value, so a call that reports success
// without storing anything would fail the test.
TEST_F(FlagSetTest, BooleanWords) {
  for (const char* word : {"1", "t", "T", "TRUE", "true", "True"}) {
    legal_ = false;
    EXPECT_TRUE(flags_.Set("legal", word)) << word;
    EXPECT_TRUE(legal_) << word;
  }
  for (const char* word : {"0", "f", "F", "FALSE", "false", "False"}) {
    legal_ = true;
    EXPECT_TRUE(flags_.Set("legal", word)) << word;
    EXPECT_FALSE(legal_) << word;
  }
}

// The failed parse counts too: Parsed tells that parsing was begun, not that it succeeded.
TEST_F(FlagSetTest, ParsedOnceParsingBegins) {
  EXPECT_FALSE(flags_.Parsed());
  EXPECT_FALSE(flags_.Parse({"-x"}));
  EXPECT_TRUE(flags_.Parsed());
}

TEST(FlagSet, ExitOnErrorEndsWithStatusTwoAfterTheUsage) {
  MemoryStream out;
  FlagSet flags("prog", ErrorHandling::kExitOnError);
  flags.SetOutput(out.file());
  bool help = false;
  flags.BoolVar(&help, "help", "Show this help message and exit.");
  std::vector<int> exits;
  flags.SetExitFunction([&](int status) { exits.push_back(status); });

  EXPECT_TRUE(flags.Parse({"-help"}));
  EXPECT_TRUE(exits.empty());

  EXPECT_FALSE(flags.Parse({"-nope"}));
  EXPECT_EQ(exits, std::vector<int>{2});
  EXPECT_EQ(out.str(),
            "flag provided but not defined: -nope\n"
            "Usage of prog:\n"
            "  -help\n"
            "    \tShow this help message and exit.\n");
}

// No exit function is set, so the child process really ends. Status 99 is reached only if Parse
// returns, and it would then fail the check for status 2.
TEST(FlagSetDeathTest, ExitOnErrorEndsTheProcess) {
  EXPECT_EXIT(
      {
        FlagSet flags("prog", ErrorHandling::kExitOnError);
        (void)flags.Parse({"-x"});
        std::exit(99);
      },
      ::testing::ExitedWithCode(2), "flag provided but not defined: -x\nUsage of prog:\n");
}

// Registering a name twice must end the process even with kContinueOnError, since that mode covers
// only errors in the arguments.
TEST(FlagSetDeathTest, RedefinedOptionIsAProgramFault) {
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

// With no arguments at all, argv[0] is null and the fixed name is used instead. The last check
// requires that CommandLine gives the same object on each call.
TEST(FlagSet, ProgramName) {
  char program[] = "./x";
  char* argv[] = {program, nullptr};
  EXPECT_EQ(ProgramName(1, argv), "./x");
  char* empty[] = {nullptr};
  EXPECT_EQ(ProgramName(0, empty), "lapsewatch");
  EXPECT_EQ(CommandLine().Name(), "lapsewatch");
  EXPECT_EQ(&CommandLine(), &CommandLine());
}

}  // namespace
}  // namespace platform
