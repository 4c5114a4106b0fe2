// Installing lapsewatch from the build tree, as a user or a package build does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/file.h"
#include "testing/run_binary.h"

namespace {

using testing_support::RunProgram;
using testing_support::TempDir;

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

TEST(Install, PutsTheProgramManualPageAndCopyrightUnderThePrefix) {
  TempDir prefix;
  const auto installed =
      RunProgram({LAPSEWATCH_CMAKE, "--install", LAPSEWATCH_BUILD_DIR, "--prefix", prefix.path()});
  ASSERT_EQ(installed.exit_status, 0) << installed.out << installed.err;

  const std::string binary = prefix.path() + "/bin/lapsewatch";
  EXPECT_TRUE(IsExecutableFile(binary));
  EXPECT_EQ(*platform::ReadFile(binary), *platform::ReadFile(LAPSEWATCH_BINARY));

  EXPECT_EQ(*platform::ReadFile(prefix.path() + "/share/doc/lapsewatch/copyright"),
            *platform::ReadFile(std::string(LAPSEWATCH_SOURCE_DIR) +
                                "/src/legal-notices/LICENSE.txt"));

  // man-db (/usr/bin/man on Debian) renders the compressed page; any complaint of groff or man
  // lands on standard error.
  const std::string page = prefix.path() + "/share/man/man1/lapsewatch.1.gz";
  ASSERT_TRUE(platform::ReadFile(page)) << page;
  testing_support::RunOptions plain;
  plain.env = {"LC_ALL=C.UTF-8", "MANWIDTH=80", "MANPAGER=cat"};
  const auto rendered = RunProgram({"/usr/bin/man", "--warnings", "-l", page}, plain);
  EXPECT_EQ(rendered.exit_status, 0);
  EXPECT_EQ(rendered.err, "");
  EXPECT_NE(rendered.out.find("lapsewatch - report when certificates and API tokens expire"),
            std::string::npos)
      << rendered.out;
  for (const char* section : {"OPTIONS", "RESOURCE LIST", "REPORT", "CONFIGURATION FILE",
                              "EXIT STATUS", "ENVIRONMENT", "FILES"}) {
    EXPECT_NE(rendered.out.find(std::string("\n") + section + "\n"), std::string::npos)
        << section;
  }
}

}  // namespace
