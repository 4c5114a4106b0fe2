// Installing lapsewatch from the build tree, as a user or a package build does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/system/file.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::RunProgram;
using testing_support::TempDir;
namespace fs = std::filesystem;

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

// The text of a stand-alone "License: NAME" paragraph of a Debian copyright file, with the
// one-space indent removed and " ." lines made blank again.
std::string LicenseParagraph(const std::string& copyright, const std::string& name) {
  const std::string heading = "\n\nLicense: " + name + "\n";
  const size_t start = copyright.find(heading);
  if (start == std::string::npos) return "";
  std::istringstream in(copyright.substr(start + heading.size()));
  std::string text;
  for (std::string line; std::getline(in, line) && line.starts_with(" ");) {
    text += (line == " ." ? "" : line.substr(1)) + "\n";
  }
  return text;
}

std::string Gunzip(const std::string& path) {
  const auto r = RunProgram({"/usr/bin/gzip", "-dc", path});
  EXPECT_EQ(r.exit_status, 0) << path << r.err;
  return r.out;
}

// The argument words of a unit's ExecStart= line.
std::vector<std::string> ExecStart(const std::string& unit) {
  std::istringstream in(unit);
  std::vector<std::string> words;
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("ExecStart=")) continue;
    std::istringstream command(line.substr(line.find('=') + 1));
    for (std::string word; command >> word;) words.push_back(word);
  }
  return words;
}

TEST(Install, PutsTheProgramManualPageAndCopyrightUnderThePrefix) {
  TempDir prefix;
  const auto installed =
      RunProgram({LAPSEWATCH_CMAKE, "--install", LAPSEWATCH_BUILD_DIR, "--prefix", prefix.path()});
  ASSERT_EQ(installed.exit_status, 0) << installed.out << installed.err;

  const std::string binary = prefix.path() + "/bin/lapsewatch";
  EXPECT_TRUE(IsExecutableFile(binary));
  EXPECT_EQ(*platform::ReadFile(binary), *platform::ReadFile(LAPSEWATCH_BINARY));

  // The copyright file, in Debian's format, carries the licence text word for word.
  const std::string copyright = *platform::ReadFile(prefix.path() + "/share/doc/lapsewatch/copyright");
  const std::string license =
      *platform::ReadFile(std::string(LAPSEWATCH_SOURCE_DIR) + "/src/legal-notices/LICENSE.txt");
  EXPECT_NE(copyright.find("\nFiles: *\nCopyright: "), std::string::npos) << copyright;
  const std::string body = license.substr(license.find("Permission is hereby granted"));
  EXPECT_EQ(LicenseParagraph(copyright, "Expat"), body);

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

TEST(Install, ChangelogExamplesAndCompletionGoWithEveryInstallation) {
  TempDir prefix;
  const auto installed =
      RunProgram({LAPSEWATCH_CMAKE, "--install", LAPSEWATCH_BUILD_DIR, "--prefix", prefix.path()});
  ASSERT_EQ(installed.exit_status, 0) << installed.out << installed.err;
  const std::string doc = prefix.path() + "/share/doc/lapsewatch";

  // The newest changelog entry is the version the program reports.
  const std::string version = RunProgram({LAPSEWATCH_BINARY, "-version"}).err;
  EXPECT_EQ(Gunzip(doc + "/changelog.gz").rfind("lapsewatch (" + version.substr(0, version.find('\n')) + ") ", 0), 0u)
      << version;

  for (const char* example :
       {"nagios-lapsewatch.cfg", "icinga2-lapsewatch.conf", "prometheus-lapsewatch-rules.yml",
        "prometheus-lapsewatch-rules.test.yml"}) {
    EXPECT_TRUE(fs::is_regular_file(doc + "/examples/" + example)) << example;
  }

  // One completion file, found by bash-completion under each command's name.
  const std::string completions = prefix.path() + "/share/bash-completion/completions";
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(completions + "/lapsewatch")));
  for (const char* companion : {"lapsewatch-check", "lapsewatch-textfile"}) {
    const fs::path link = completions + "/" + companion;
    ASSERT_TRUE(fs::is_symlink(link)) << link;
    EXPECT_EQ(fs::read_symlink(link), "lapsewatch");
  }

  // Configuration and units name /etc and /usr/bin: only the system component installs them.
  EXPECT_FALSE(fs::exists(prefix.path() + "/etc"));
  EXPECT_FALSE(fs::exists(prefix.path() + "/lib/systemd"));
}

TEST(Install, SystemComponentRunsCleanlyAsInstalled) {
  TempDir root;
  const auto installed =
      RunProgram({LAPSEWATCH_CMAKE, "--install", LAPSEWATCH_BUILD_DIR, "--component", "system",
                  "--prefix", "/usr"},
                 {.env = {"DESTDIR=" + root.path()}});
  ASSERT_EQ(installed.exit_status, 0) << installed.out << installed.err;

  // Every file the package declares a conffile is installed.
  const std::string conffiles = *platform::ReadFile(std::string(LAPSEWATCH_SOURCE_DIR) +
                                                    "/packaging/debian/conffiles");
  std::istringstream declared(conffiles);
  for (std::string path; std::getline(declared, path);) {
    EXPECT_TRUE(fs::is_regular_file(root.path() + path)) << path;
  }

  // The configuration reads the list installed beside it, which holds only comments: the
  // first run prints an empty report and no log line.
  const std::string etc = root.path() + "/etc/lapsewatch";
  EXPECT_NE(platform::ReadFile(etc + "/lapsewatch.conf")->find("\ninput = /etc/lapsewatch/resources.txt\n"),
            std::string::npos);
  const auto first_run = RunProgram(
      {LAPSEWATCH_BINARY, "-config", etc + "/lapsewatch.conf", "-input", etc + "/resources.txt"});
  EXPECT_EQ(first_run.exit_status, 0) << first_run.err;
  EXPECT_EQ(first_run.out, "");
  EXPECT_EQ(first_run.err, "");

  // Each service starts a program that accepts its options: given them with -h, it shows its
  // usage instead of running.
  const struct {
    std::string unit;
    std::string program;
  } services[] = {{"lapsewatch.service", LAPSEWATCH_BINARY},
                  {"lapsewatch-textfile.service", LAPSEWATCH_TEXTFILE_BINARY}};
  for (const auto& service : services) {
    const std::string units = root.path() + "/usr/lib/systemd/system/";
    std::vector<std::string> command = ExecStart(*platform::ReadFile(units + service.unit));
    ASSERT_FALSE(command.empty()) << service.unit;
    EXPECT_EQ(command[0], "/usr/bin/" + fs::path(service.program).filename().string());
    command[0] = service.program;
    for (std::string& word : command) {
      if (word.starts_with("/etc/")) word = root.path() + word;
    }
    command.push_back("-h");
    const auto usage = RunProgram(command);
    EXPECT_EQ(usage.exit_status, 0) << service.unit << usage.err;
    EXPECT_TRUE(fs::is_regular_file(units + fs::path(service.unit).replace_extension(".timer").string()))
        << service.unit;
  }
}

// systemd's own checker takes the units with every setting, their time limits among them: the
// package installed into a root that also holds the system's units, which ours depend on.
TEST(Install, SystemdAcceptsTheUnits) {
  const std::string systemd_units = "/usr/lib/systemd/system";
  if (!fs::exists("/usr/bin/systemd-analyze") || !fs::is_directory(systemd_units)) {
    GTEST_SKIP() << "systemd is not installed";
  }
  TempDir root;
  for (const char* component : {"system", "Unspecified"}) {
    const auto installed =
        RunProgram({LAPSEWATCH_CMAKE, "--install", LAPSEWATCH_BUILD_DIR, "--component", component,
                    "--prefix", "/usr"},
                   {.env = {"DESTDIR=" + root.path()}});
    ASSERT_EQ(installed.exit_status, 0) << installed.out << installed.err;
  }
  const std::string units = root.path() + systemd_units;
  fs::copy(systemd_units, units, fs::copy_options::recursive | fs::copy_options::skip_existing | fs::copy_options::copy_symlinks);
  std::vector<std::string> verify{"/usr/bin/systemd-analyze", "verify", "--man=no", "--root=" + root.path()};
  for (const char* unit : {"lapsewatch.service", "lapsewatch.timer", "lapsewatch-textfile.service",
                           "lapsewatch-textfile.timer"}) {
    verify.push_back(units + "/" + unit);
  }
  const auto verified = RunProgram(verify);
  EXPECT_EQ(verified.exit_status, 0) << verified.err;
  // A setting it cannot parse is only warned about.
  EXPECT_EQ(verified.out + verified.err, "");
  for (const char* service : {"lapsewatch.service", "lapsewatch-textfile.service"}) {
    EXPECT_NE(platform::ReadFile(units + "/" + service)->find("\nTimeoutStartSec="), std::string::npos) << service;
  }
}

}  // namespace
