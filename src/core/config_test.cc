#include "core/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/flags.h"
#include "testing/memory_stream.h"
#include "testing/temp_dir.h"

namespace core {
namespace {

using platform::ErrorHandling;
using platform::FlagSet;
using testing_support::MemoryStream;
using testing_support::TempDir;

// The program's options as the driver sets them up: input with its default, and the standard ones.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.SetOutput(out_.file());
    options_.SetExitFunction([this](int status) { exits_.push_back(status); });
    options_.StringVar(&input_, "input", "path to text file listing resources to check.");
    flags_.Version = "1.2.0";
    flags_.Usage = "Help.\n";
    ASSERT_TRUE(flags_.Set(options_));
  }

  // Parses `args`, then applies a file holding `content`; the failure's text, or "" on success.
  std::string Apply(const std::string& content, const std::vector<std::string>& args = {}) {
    EXPECT_TRUE(options_.Parse(args));
    const std::string path = dir_.Write("lw.conf", content);
    ConfigStatus applied = ApplyConfigFile(options_, path, "");
    if (applied) return "";
    if (const ConfigError* config = std::get_if<ConfigError>(&applied.error())) {
      line_ = config->Line;
    }
    return ToError(applied.error()).message;
  }

  TempDir dir_;
  MemoryStream out_;
  FlagSet options_{"./x", ErrorHandling::kContinueOnError};
  std::string input_ = "lapsewatch.txt";
  Flags flags_;
  std::vector<int> exits_;
  int line_ = -1;  // the ConfigError's line, when there is one
};

TEST_F(ConfigTest, FileContentsGiveInputOrError) {
  const std::string x65527(65535 - 8, 'x');  // with "input = ": a line of 65,535 bytes
  struct Case {
    std::string content;
    std::vector<std::string> args;
    std::string input;      // the input option's value afterwards
    std::string error = "";  // the failure's text
    int line = -1;          // the ConfigError's line; -1 for other errors
  } cases[] = {
      {"", {}, "lapsewatch.txt"},
      {"input = list.txt\n", {}, "list.txt"},
      {"input = list.txt", {}, "list.txt"},  // last line without a line feed
      {"input = list.txt\r\n", {}, "list.txt"},
      // The command line wins unless it gave the default text.
      {"input = list.txt\n", {"-input", "other.txt"}, "other.txt"},
      {"input = list.txt\n", {"-input", "lapsewatch.txt"}, "list.txt"},
      {"input = a\ninput = b\n", {}, "b"},
      {"input = a\ninput = b\n", {"-input", "lapsewatch.txt"}, "b"},
      {"input = a\ninput = b\n", {"-input=x"}, "x"},
      // Quotes: one double quote off each end, nothing else.
      {"input = \"my list.txt\"\n", {}, "my list.txt"},
      {"input = \" x \"\n", {}, " x "},
      {"input = \"\n", {}, ""},
      {"input = \"\"\"\n", {}, "\""},
      {"input = \"a\n", {}, "\"a"},
      {"input = 'a b'\n", {}, "'a b'"},
      {"input = a\\\"\n", {}, "a\\\""},
      {"input = a=b\n", {}, "a=b"},
      {"  input=a  \n", {}, "a"},
      {"input =\n", {}, ""},
      // Comments start a line; a "#" later is text.
      {"# input = x\n \t# y\n\n", {}, "lapsewatch.txt"},
      {"input = x # note\n", {}, "x # note"},
      // 65,535 bytes before the line feed fit; one more ends the file where it stands.
      {"input = " + x65527 + "\n", {}, x65527},
      {"input = " + x65527.substr(1) + "\r\n", {}, x65527.substr(1)},
      {"input = a\ninput = " + x65527 + "x\ninput = c\n", {}, "a"},
      {"input = a\ninput = " + x65527 + "x", {}, "a"},
      {"input = a\ninput = " + x65527 + "\r\ninput = c\n", {}, "a"},
      // Errors stop the file; the lines before them stay applied.
      {"\n# c\ninput list.txt\ninput = z\n", {}, "lapsewatch.txt", "missing equals: input list.txt", 3},
      {"input = a\n  = b\n", {}, "a", "no such flag -"},
      {"input = a\n-input = b\ninput = c\n", {}, "a", "no such flag --input"},
      {"\xEF\xBB\xBFinput = a\n", {}, "lapsewatch.txt", "no such flag -\xEF\xBB\xBFinput"},
      {"help = yes\ninput = a\n", {}, "lapsewatch.txt", "parse error"},
      {"version =\n", {}, "lapsewatch.txt", "parse error"},
      {"input = a\nnope = 1\n", {"-input", "x"}, "x", "no such flag -nope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.content.substr(0, 60)));
    input_ = "lapsewatch.txt";
    line_ = -1;
    EXPECT_EQ(Apply(c.content, c.args), c.error);
    EXPECT_EQ(input_, c.input);
    EXPECT_EQ(line_, c.line);
  }
}

TEST_F(ConfigTest, BeforeParsingTheFileOverridesEverything) {
  // No command line parsed yet: the precedence rule does not apply.
  input_ = "set-by-program.txt";
  const std::string path = dir_.Write("lw.conf", "input = list.txt\n");
  ASSERT_TRUE(ApplyConfigFile(options_, path, ""));
  EXPECT_EQ(input_, "list.txt");
}

TEST_F(ConfigTest, FilesThatCannotBeRead) {
  ASSERT_TRUE(options_.Parse({}));
  // A directory opens, fails its first read, and so reads as empty.
  EXPECT_TRUE(ApplyConfigFile(options_, dir_.path(), ""));
  EXPECT_EQ(input_, "lapsewatch.txt");

  const std::string missing = dir_.path() + "/missing.conf";
  ConfigStatus applied = ApplyConfigFile(options_, missing, "");
  ASSERT_FALSE(applied);
  ASSERT_TRUE(std::holds_alternative<platform::Error>(applied.error()));
  EXPECT_EQ(ToError(applied.error()).message,
            "open " + missing + ": no such file or directory");
  // Only the default path may be missing.
  EXPECT_TRUE(ApplyConfigFile(options_, missing, missing));
  ConfigStatus not_a_file = ApplyConfigFile(options_, dir_.path() + "/x/y", dir_.path() + "/x/y");
  EXPECT_TRUE(not_a_file);  // a missing parent is "does not exist" as well
}

TEST_F(ConfigTest, ConfigFlagNamesTheFile) {
  EXPECT_TRUE(ApplyConfigFlag(options_, "config"));  // empty: nothing read
  ConfigStatus missing_flag = ApplyConfigFlag(options_, "nope");
  ASSERT_FALSE(missing_flag);
  const ConfigError* error = std::get_if<ConfigError>(&missing_flag.error());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->Message, "missing flag: nope");
  EXPECT_EQ(error->Line, 0);

  const std::string path = dir_.Write("lw.conf", "input = list.txt\nconfig = other.conf\n");
  ASSERT_TRUE(options_.Parse({"-config", path}));
  EXPECT_TRUE(ApplyConfigFlag(options_, "config"));
  EXPECT_EQ(input_, "list.txt");
  // The command line named the file, so the file's own config line is skipped.
  EXPECT_EQ(options_.Lookup("config")->value, path);
}

TEST(Config, DefaultFileMayBeMissingOrNameAnother) {
  TempDir dir;
  const std::string path = dir.path() + "/lw.conf";
  FlagSet options("./x", ErrorHandling::kContinueOnError);
  std::string input = "lapsewatch.txt";
  options.StringVar(&input, "input", "list");
  Flags flags;
  flags.DefaultConfigurationPath = path;
  ASSERT_TRUE(flags.Set(options));
  ASSERT_TRUE(options.Parse({}));

  EXPECT_TRUE(ApplyConfigFlag(options, "config"));  // the default file does not exist yet
  dir.Write("lw.conf", "input = list.txt\nconfig = other.conf\n");
  EXPECT_TRUE(ApplyConfigFlag(options, "config"));
  EXPECT_EQ(input, "list.txt");
  // The option changes, but the file it names now is not read.
  EXPECT_EQ(options.Lookup("config")->value, "other.conf");
}

TEST_F(ConfigTest, FileCanRequestTheStandardActions) {
  const std::string path = dir_.Write("lw.conf", "help = true\n");
  ASSERT_TRUE(options_.Parse({"-config", path}));
  EXPECT_TRUE(flags_.Handle(options_));
  EXPECT_EQ(exits_, std::vector<int>{0});
  EXPECT_TRUE(out_.str().starts_with("Usage of ./x:\n"));
  EXPECT_TRUE(out_.str().ends_with("\nHelp.\n\n"));
}

TEST_F(ConfigTest, HandleReturnsTheFilesErrorAndDoesNoAction) {
  const std::string path = dir_.Write("lw.conf", "\n\ninput list.txt\n");
  ASSERT_TRUE(options_.Parse({"-config", path, "-version"}));
  platform::Status handled = flags_.Handle(options_);
  ASSERT_FALSE(handled);
  EXPECT_EQ(handled.error().message, "missing equals: input list.txt");  // no line number
  EXPECT_TRUE(exits_.empty());
  EXPECT_EQ(out_.str(), "");
}

}  // namespace
}  // namespace core
