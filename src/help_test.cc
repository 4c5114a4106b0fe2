// The help text as `lapsewatch -h` prints it, and its example list as lapsewatch reads it.
#include "help.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "settings.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace {

// The help text as printed, after the usage line and the options listing.
std::string PrintedHelp() {
  const testing_support::RunResult r = testing_support::RunLapsewatch({"-h"});
  EXPECT_EQ(r.exit_status, 0);
  const size_t start = r.err.find("\n# ");
  EXPECT_NE(start, std::string::npos) << r.err;
  return start == std::string::npos ? "" : r.err.substr(start + 1);
}

using testing_support::Lines;

TEST(HelpText, PrintedWithinEightyColumnsAndNamesTheWebPage) {
  const std::string help = PrintedHelp();
  EXPECT_TRUE(help.starts_with("# Lapse Watch\n"));
  EXPECT_EQ(help, std::string(HelpText()) + "\n");  // one blank line after it, from the usage
  EXPECT_FALSE(HelpText().ends_with("\n\n"));
  int number = 0;
  for (const std::string& line : Lines(help)) {
    ++number;
    EXPECT_LE(line.size(), 80u) << "line " << number << ": " << line;
    EXPECT_EQ(line.find('\t'), std::string::npos) << "line " << number;
  }
  EXPECT_NE(help.find(std::string(settings::kWebPage)), std::string::npos);
}

// The five line forms of every lapsewatch come first, together and in their order; the line
// kinds added to them follow.
TEST(HelpText, ListsTheFiveLineFormsFirstAndInOrder) {
  std::vector<std::string> bullets;
  for (const std::string& line : Lines(std::string(HelpText()))) {
    if (line.starts_with("- ")) bullets.push_back(line);
  }
  const std::vector<std::string> five = {
      "- certificate <file path|url|git+ssh>", "- tls <url>", "- cloudflare:bearer <user-api-token>",
      "- cloudflare:bearer <account-id> <account-api-token>", "- " + std::string(settings::kGandiKeyword) + " <token>"};
  ASSERT_GT(bullets.size(), five.size());
  EXPECT_EQ(std::vector<std::string>(bullets.begin(), bullets.begin() + 5), five);
  EXPECT_EQ(bullets[5], "- endpoint <scheme>://<host>[:<port>][?sni=<name>]");
}

// Every line of the example is taken by a check: run offline (a proxy that refuses, no git on
// PATH, endpoints by documentation addresses that no route reaches), each fails in its check or
// is reported, and none is an unknown resource type. Every resource type the
// help lists has an example, and every example is of a listed type.
TEST(HelpText, ExampleListIsOneLapsewatchReads) {
  const std::string help = PrintedHelp();
  const size_t open = help.find("```\n");
  const size_t close = help.find("\n```", open + 4);
  ASSERT_NE(open, std::string::npos);
  ASSERT_NE(close, std::string::npos);
  const std::string example = help.substr(open + 4, close - open - 3);

  std::set<std::string> listed, used;
  for (const std::string& line : Lines(help.substr(0, open))) {
    if (line.starts_with("- ")) listed.insert(line.substr(2, line.find(' ', 2) - 2));
  }
  int resource_lines = 0;
  for (const std::string& line : Lines(example)) {
    if (line.empty() || line.starts_with("#")) continue;
    ++resource_lines;
    used.insert(line.substr(0, line.find(' ')));
  }
  EXPECT_EQ(listed, used);
  EXPECT_EQ(listed.size(), 12u);

  testing_support::TempDir dir;
  dir.Write("example.txt", example);
  const testing_support::RunResult r = testing_support::RunLapsewatch(
      {"-input", "example.txt"},
      {.cwd = dir.path(),
       .env = {"HTTPS_PROXY=http://127.0.0.1:1", "HTTP_PROXY=http://127.0.0.1:1", "NO_PROXY=",
               "PATH=/nonexistent"}});
  EXPECT_EQ(r.exit_status, 0);
  // A local file that this machine has (its apt key ring) is reported; every other line fails.
  const std::vector<std::string> errors = Lines(testing_support::StripLogTimes(r.err));
  EXPECT_EQ(static_cast<int>(errors.size() + Lines(r.out).size()), resource_lines) << r.out << r.err;
  for (const std::string& error : errors) {
    EXPECT_TRUE(error.starts_with("ERROR: [line ")) << error;
    EXPECT_EQ(error.find("unknown resource type"), std::string::npos) << error;
  }
}

}  // namespace
