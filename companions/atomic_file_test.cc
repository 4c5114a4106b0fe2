/*
 * Runs ReplaceFile in a fresh temporary directory and checks both what the target holds afterwards
 * and that no temporary file stays beside it. The first test covers success, with an absolute and
 * a relative path, the second the refusals. Both list the directory through Entries, which shows
 * hidden names too, so a forgotten temporary file would be seen.
 */
#include "companions/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/system/file.h"
#include "testing/temp_dir.h"

namespace companions {
namespace {

using testing_support::TempDir;

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives names in no set order, so they are sorted for the comparisons.
  std::sort(names.begin(), names.end());
  return names;
}

// The umask belongs to the whole process, so the destructor puts back the one it replaced.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(AtomicFileTest, ReplacesTheFileWithAReadableOneAndLeavesNothingBehind) {
  TempDir dir;
  const std::string path = dir.Write("lapsewatch.prom", "old\n");
  ScopedUmask umask(022);
  ASSERT_TRUE(ReplaceFile(path, "new\n").has_value());
  EXPECT_EQ(platform::ReadFile(path).value_or(""), "new\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // 0666 less the umask 022 is 0644; mkostemp alone would have left 0600.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"lapsewatch.prom"});

  // A relative name lands in the working directory.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto relative = ReplaceFile("fresh.prom", "");
  // Restored before the assertion, which leaves the test at once when it fails.
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(relative.has_value()) << relative.error().message;
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"fresh.prom", "lapsewatch.prom"}));
}

TEST(AtomicFileTest, FailureLeavesTheTargetAndRemovesTheTemporaryFile) {
  TempDir dir;
  auto missing = ReplaceFile(dir.path() + "/no/such.prom", "x");
  ASSERT_FALSE(missing.has_value());
  // rfind from position 0 tests only the start, as mkostemp may fill in the end of the name.
  EXPECT_EQ(missing.error().message.rfind("create " + dir.path() + "/no/.such.prom.tmp.", 0), 0u)
      << missing.error().message;
  EXPECT_NE(missing.error().message.find(": no such file or directory"), std::string::npos);

  // A directory in the target's place is not replaced (nor is any other kind of file).
  std::filesystem::create_directory(dir.path() + "/taken.prom");
  dir.Write("taken.prom/inside", "kept");
  auto taken = ReplaceFile(dir.path() + "/taken.prom", "x");
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error().message,
            "replace " + dir.path() + "/taken.prom: not a regular file");
  EXPECT_EQ(platform::ReadFile(dir.path() + "/taken.prom/inside").value_or(""), "kept");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"taken.prom"});
}

}  // namespace
}  // namespace companions
