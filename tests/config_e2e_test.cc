// The configuration file and the legal notices as users meet them, through the built binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/system/file.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::RunLapsewatch;
using testing_support::StripLogTimes;
using testing_support::TempDir;

testing_support::RunOptions InDir(const std::string& dir) {
  testing_support::RunOptions options;
  options.cwd = dir;
  return options;
}

// A directory with two one-certificate lists, list.txt and other.txt.
class ConfigEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string list =
        "certificate " + std::string(LAPSEWATCH_SOURCE_DIR) + "/examples/www.example.com.pem\n";
    dir_.Write("list.txt", list);
    dir_.Write("other.txt", list);
  }

  testing_support::RunResult Run(const std::string& config, std::vector<std::string> args) {
    dir_.Write("lw.conf", config);
    args.insert(args.begin(), {"-config", "lw.conf"});
    return RunLapsewatch(args, InDir(dir_.path()));
  }

  TempDir dir_;
};

TEST_F(ConfigEndToEnd, FileNamesTheListUnlessTheCommandLineDoes) {
  struct Case {
    std::vector<std::string> args;
    std::string list;
  } cases[] = {
      {{}, "list.txt:1 "},
      {{"-input", "other.txt"}, "other.txt:1 "},
      {{"-input", "lapsewatch.txt"}, "list.txt:1 "},  // the default counts as not set
  };
  for (const Case& c : cases) {
    const auto r = Run("# resource list\ninput = list.txt\n", c.args);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.starts_with(c.list)) << r.out;
  }
}

TEST_F(ConfigEndToEnd, ErrorsEndTheRunWithStatusOne) {
  struct Case {
    std::string config;
    std::vector<std::string> args;
    std::string log;
  } cases[] = {
      {"\n\ninput list.txt\n", {}, "missing equals: input list.txt\n"},
      // The log writes the byte-order mark, a format character, as its escape.
      {"\xEF\xBB\xBFinput = list.txt\n", {}, "no such flag -\\ufeffinput\n"},
      {"legal = yes\n", {"-h"}, "parse error\n"},  // before any action
  };
  for (const Case& c : cases) {
    const auto r = Run(c.config, c.args);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(StripLogTimes(r.err), c.log);
  }

  const auto missing = RunLapsewatch({"-config", "missing.conf", "-h"}, InDir(dir_.path()));
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(StripLogTimes(missing.err), "open missing.conf: no such file or directory\n");
}

TEST_F(ConfigEndToEnd, FileCanRequestAStandardAction) {
  const auto r = Run("version = true\n", {});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "1.2.0\n");

  // A directory reads as empty: the default list is then looked for, and missing.
  const auto dir = RunLapsewatch({"-config", ".", "-input", "list.txt"}, InDir(dir_.path()));
  EXPECT_EQ(dir.exit_status, 0);
  EXPECT_TRUE(dir.out.starts_with("list.txt:1 "));
}

// The notices as the source tree holds them, in the order the program prints them: depth first,
// names in byte order.
void AppendNotices(const std::filesystem::path& root, const std::string& dir, std::string& out) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(root / dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = dir.empty() ? name : dir + "/" + name;
    if (std::filesystem::is_directory(root / path)) {
      AppendNotices(root, path, out);
    } else {
      out += "# " + path + "\n\n" + *platform::ReadFile((root / path).string()) + "\n";
    }
  }
}

TEST(LegalEndToEnd, LegalPrintsEveryNoticeOnStandardErrorAndExitsZero) {
  std::string expected;
  AppendNotices(std::filesystem::path(LAPSEWATCH_SOURCE_DIR) / "src/legal-notices", "", expected);
  ASSERT_TRUE(expected.starts_with("# LICENSE.txt\n\nMIT License\n"));

  TempDir dir;  // no list: the action comes before it is opened
  for (auto args : std::vector<std::vector<std::string>>{{"-legal"}, {"--legal", "false"}}) {
    const auto r = RunLapsewatch(args, InDir(dir.path()));
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, expected);
  }

  const auto help = RunLapsewatch({"-h"}, InDir(dir.path()));
  EXPECT_NE(help.err.find("  -legal\n    \tShow legal notices and exit.\n  -v\t"), std::string::npos);
}

}  // namespace
