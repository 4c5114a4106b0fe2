// The bash completion of the three programs, installed under a prefix and loaded the way
// bash-completion loads it: by command name, on first use.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;

constexpr const char* kBashCompletion = "/usr/share/bash-completion/bash_completion";

// Completes the last word of each argument as bash would: the words are split at blanks and at
// "=", which is a word of its own, and the command's completion is loaded by its name. Each
// argument's offers end with a line "--".
constexpr const char* kDriver = R"(
source /usr/share/bash-completion/bash_completion
set -f
for line in "$@"; do
    COMP_WORDS=()
    for word in $line; do
        while [[ $word == *=* ]]; do
            [[ -n ${word%%=*} ]] && COMP_WORDS+=("${word%%=*}")
            COMP_WORDS+=("=")
            word=${word#*=}
        done
        [[ -n $word ]] && COMP_WORDS+=("$word")
    done
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    command=${COMP_WORDS[0]}
    if ! registration=$(complete -p "$command" 2>/dev/null); then
        __load_completion "$command" || { echo "no completion for $command" >&2; exit 1; }
        registration=$(complete -p "$command") || exit 1
    fi
    function=${registration#*-F }
    function=${function%% *}
    "$function" "$command" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}" --
done
)";

// The option names a program lists in its usage ("  -name ..." lines of -h).
std::set<std::string> ListedOptions(const std::string& binary) {
  const RunResult usage = RunProgram({binary, "-h"});
  std::set<std::string> options;
  std::istringstream in(usage.err);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("  -", 0) != 0) continue;
    options.insert(line.substr(2, line.find_first_of(" \t", 2) - 2));
  }
  return options;
}

class CompletionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new TempDir;
    const RunResult installed = RunProgram(
        {LAPSEWATCH_CMAKE, "--install", LAPSEWATCH_BUILD_DIR, "--prefix", prefix_->path()});
    ASSERT_EQ(installed.exit_status, 0) << installed.out << installed.err;
  }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kBashCompletion))
        << kBashCompletion << " is missing: install bash-completion (scripts/install-test-deps)";
    files_.Write("list.txt", "");
    files_.Write("lapsewatch.conf", "");
    files_.Write("sub/metrics.prom", "");
  }

  // What completing the end of each line offers, in the directory of files_.
  std::vector<std::set<std::string>> Complete(const std::vector<std::string>& lines) const {
    const std::string share = prefix_->path() + "/share";
    std::vector<std::string> argv = {"/bin/bash", "--norc", "--noprofile", "-c", kDriver, "bash"};
    argv.insert(argv.end(), lines.begin(), lines.end());
    const RunResult r = RunProgram(
        argv, {.cwd = files_.path(),
               .env = {"BASH_COMPLETION_USER_DIR=" + share + "/bash-completion",
                       "XDG_DATA_DIRS=" + share, "HOME=" + files_.path()}});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::vector<std::set<std::string>> offers(1);
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
      if (line == "--") {
        offers.emplace_back();
      } else if (!line.empty()) {
        offers.back().insert(line);
      }
    }
    offers.pop_back();
    EXPECT_EQ(offers.size(), lines.size()) << r.out;
    offers.resize(lines.size());
    return offers;
  }

  static TempDir* prefix_;
  TempDir files_;
};

TempDir* CompletionTest::prefix_ = nullptr;

TEST_F(CompletionTest, OffersEveryOptionTheProgramLists) {
  const struct {
    std::string command;
    std::string binary;
  } programs[] = {
      {"lapsewatch", LAPSEWATCH_BINARY},
      {"lapsewatch-check", LAPSEWATCH_CHECK_BINARY},
      {"lapsewatch-textfile", LAPSEWATCH_TEXTFILE_BINARY},
  };
  std::vector<std::string> lines;
  std::vector<std::set<std::string>> expected;
  for (const auto& program : programs) {
    const std::set<std::string> listed = ListedOptions(program.binary);
    ASSERT_GE(listed.size(), 5u) << program.binary;
    lines.push_back(program.command + " -");
    expected.push_back(listed);

    // Two hyphens are offered as they are typed.
    std::set<std::string> doubled;
    for (const std::string& option : listed) doubled.insert("-" + option);
    lines.push_back(program.command + " --");
    expected.push_back(doubled);
  }
  const std::vector<std::set<std::string>> offered = Complete(lines);
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(offered[i], expected[i]) << lines[i];
}

TEST_F(CompletionTest, CompletesFileNamesAsOptionValuesAndStopsWhereParsingStops) {
  const std::set<std::string> all_files = {"lapsewatch.conf", "list.txt", "sub"};
  std::set<std::string> input_values = all_files;
  input_values.insert("-");  // standard input
  const struct {
    std::string line;
    std::set<std::string> offered;
  } cases[] = {
      {"lapsewatch -input ", input_values},
      {"lapsewatch --config l", {"lapsewatch.conf", "list.txt"}},
      {"lapsewatch -config=li", {"list.txt"}},
      {"lapsewatch-check -input=", input_values},
      {"lapsewatch-check -w 30 -config ", all_files},
      {"lapsewatch-textfile -output sub/", {"sub/metrics.prom"}},
      {"lapsewatch-textfile -input list.txt --output=l", {"lapsewatch.conf", "list.txt"}},
      // Thresholds, parts and time limits are numbers: nothing to offer.
      {"lapsewatch-check -c ", {}},
      {"lapsewatch-check -w=", {}},
      {"lapsewatch-check -j ", {}},
      {"lapsewatch-textfile -t=", {}},
      {"lapsewatch-textfile -j 8 -t 50 -i", {"-input"}},
      // An option after a complete value, and after a value that looks like an option.
      {"lapsewatch -input list.txt -l", {"-legal"}},
      {"lapsewatch-textfile -output -input -c", {"-config"}},
      // Options end at the first other word and after "--".
      {"lapsewatch list.txt -", {}},
      {"lapsewatch-check -- -", {}},
      {"lapsewatch -legal -input list.txt extra ", {}},
  };
  std::vector<std::string> lines;
  for (const auto& c : cases) lines.push_back(c.line);
  const std::vector<std::set<std::string>> offered = Complete(lines);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(offered[i], cases[i].offered) << '"' << lines[i] << '"';
  }
}

}  // namespace
