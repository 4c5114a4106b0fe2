#include "resource/read_git_ssh.h"

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/system/file.h"
#include "platform/system/process.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace resource {
namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;

platform::Url Parse(const std::string& location) {
  auto url = platform::ParseLocation(location);
  EXPECT_TRUE(url.has_value()) << location << ": " << (url ? "" : url.error().message);
  return url.value_or(platform::Url{});
}

// A real repository served to a real `git archive --remote` through a stand-in for ssh that
// runs the requested command locally, so nothing leaves the machine.
class ReadGitSSHTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Like ssh, it fails with status 255 when it cannot reach the host.
    dir_.WriteScript("bin/fake-ssh",
                     "for a; do printf '[%s]' \"$a\"; last=$a; done > \"$(dirname \"$0\")/../ssh-args\"\n"
                     "case \"$*\" in *unreachable.test*) echo 'ssh: connect: refused' >&2; exit 255;; esac\n"
                     "exec sh -c \"$last\"");
    dir_.Write("work/tls/site.pem", "HEAD SITE\n");
    dir_.Write("work/certs/deep/ca.pem", "HEAD CA\n");
    auto made = platform::RunProcess(
        "/bin/sh", {"-c",
                    "set -e; cd \"$1\"; git init -q -b main work; cd work;"
                    "git add -A; git commit -qm head;"
                    "git checkout -q -b release; echo 'RELEASE SITE' > tls/site.pem; git commit -qam release;"
                    "git checkout -q main; cd ..; git clone -q --bare work repo.git",
                    "sh", dir_.path()},
        {64 << 20, "64 MiB"}, {std::chrono::minutes(5), "5 min"});
    ASSERT_TRUE(made.has_value()) << made.error().message << made.value_or(platform::ProcessOutput{}).standard_error;
    repo_ = dir_.path() + "/repo.git";
  }

  std::string SshArgs() { return platform::ReadFile(dir_.path() + "/ssh-args").value_or(""); }

  TempDir dir_;
  ScopedEnv home_{"HOME", dir_.path()};
  ScopedEnv no_system_config_{"GIT_CONFIG_NOSYSTEM", "1"};
  ScopedEnv author_{"GIT_AUTHOR_NAME", "t"}, email_{"GIT_AUTHOR_EMAIL", "t@localhost"};
  ScopedEnv committer_{"GIT_COMMITTER_NAME", "t"}, committer_email_{"GIT_COMMITTER_EMAIL", "t@localhost"};
  ScopedEnv ssh_{"GIT_SSH_COMMAND", dir_.path() + "/bin/fake-ssh"};
  ScopedEnv ssh_variant_{"GIT_SSH_VARIANT", "ssh"};
  std::string repo_;
};

TEST_F(ReadGitSSHTest, ReadsAFileFromHeadOrABranch) {
  struct Case {
    std::string location;
    std::string content;
  } cases[] = {
      {"git+ssh://git@example.test" + repo_ + "#tls/site.pem", "HEAD SITE\n"},
      {"git+ssh://git@example.test" + repo_ + "?branch=release#tls/site.pem", "RELEASE SITE\n"},
      {"GIT+SSH://example.test" + repo_ + "?Branch=release&branch=#certs%2Fdeep/ca.pem", "HEAD CA\n"},
      // git sends these, but no member is named like them: the content is empty, with no error.
      {"git+ssh://example.test" + repo_ + "#tls", ""},
      {"git+ssh://example.test" + repo_ + "#tls/", ""},
      {"git+ssh://example.test" + repo_ + "#./tls/site.pem", ""},
  };
  for (const Case& c : cases) {
    auto content = readGitSSH(platform::Context::Background(), Parse(c.location));
    ASSERT_TRUE(content.has_value()) << c.location << ": " << content.error().message;
    EXPECT_EQ(*content, c.content) << c.location;
  }
}

TEST_F(ReadGitSSHTest, UserHostAndPortReachSsh) {
  auto content = readGitSSH(platform::Context::Background(),
                            Parse("git+ssh://git:s3cret@example.test:2222" + repo_ + "#tls/site.pem"));
  ASSERT_TRUE(content.has_value()) << content.error().message;
  EXPECT_EQ(*content, "HEAD SITE\n");
  // git may put options of its own (such as -o SendEnv=GIT_PROTOCOL) in front.
  EXPECT_TRUE(SshArgs().ends_with("[-p][2222][git@example.test][git-upload-archive '" + repo_ + "']"))
      << SshArgs();
}

TEST_F(ReadGitSSHTest, GitFailures) {
  struct Case {
    std::string location;
    std::string error;
  } cases[] = {
      {"git+ssh://unreachable.test" + repo_ + "#tls/site.pem", "exit status 128"},
      // The archive service's refusals: git 2.39 ends with status 1 for each of them.
      {"git+ssh://example.test" + repo_ + "?branch=nosuch#tls/site.pem", "exit status 1"},
      {"git+ssh://example.test" + repo_ + "#missing.pem", "exit status 1"},
      {"git+ssh://example.test" + repo_ + "#TLS/site.pem", "exit status 1"},
      {"git+ssh://example.test" + dir_.path() + "/no-repo#tls/site.pem", "exit status 1"},
      // Without a fragment the member path is passed empty, which git 2.39 refuses as a pathspec.
      {"git+ssh://example.test" + repo_, "exit status 1"},
  };
  for (const Case& c : cases) {
    auto content = readGitSSH(platform::Context::Background(), Parse(c.location));
    ASSERT_FALSE(content.has_value()) << c.location;
    // Where ssh fails at once, git ends by SIGPIPE instead when it writes its request after ssh
    // has gone: a race inside git, either way the run's error.
    if (c.error == "exit status 128" && content.error().message == "signal: broken pipe") continue;
    EXPECT_EQ(content.error().message, c.error) << c.location;
  }
}

TEST_F(ReadGitSSHTest, MissingGit) {
  std::filesystem::create_directories(dir_.path() + "/empty");
  ScopedEnv path("PATH", dir_.path() + "/empty");
  auto content = readGitSSH(platform::Context::Background(), Parse("git+ssh://h" + repo_ + "#tls/site.pem"));
  ASSERT_FALSE(content.has_value());
  EXPECT_EQ(content.error().message, R"(exec: "git": executable file not found in $PATH)");
}

// A stand-in `git` first on PATH: it records its arguments, then behaves as `behaviour` says.
class FakeGitTest : public ::testing::Test {
 protected:
  std::string Run(const std::string& location, const std::string& behaviour, platform::Result<std::string>& out) {
    dir_.WriteScript("bin/git", "for a; do printf '[%s]' \"$a\"; done > \"$(dirname \"$0\")/../args\"\n" + behaviour);
    ScopedEnv path("PATH", dir_.path() + "/bin:/usr/bin:/bin");
    std::filesystem::remove(dir_.path() + "/args");
    out = readGitSSH(platform::Context::Background(), Parse(location));
    return std::filesystem::exists(dir_.path() + "/args") ? platform::ReadFile(dir_.path() + "/args").value_or("") : "(not run)";
  }

  TempDir dir_;
};

TEST_F(FakeGitTest, RunsGitWithExactlyFourArguments) {
  platform::Result<std::string> out;
  EXPECT_EQ(Run("git+ssh://git:pw@example.test:2222/srv/my%20repo.git?branch=a+b", "exit 0", out),
            "[archive][--remote=ssh://git@example.test:2222/srv/my%20repo.git][a b][]");
  ASSERT_TRUE(out.has_value()) << out.error().message;
  EXPECT_EQ(*out, "");
}

TEST_F(FakeGitTest, ErrorsOfTheRunAndTheArchivePassUnchanged) {
  struct Case {
    const char* behaviour;
    const char* error;
  } cases[] = {
      {"echo 'fatal: the remote end hung up' >&2; exit 128", "exit status 128"},
      {"kill -KILL $$", "signal: killed"},
      {"head -c 2000 /dev/zero | tr '\\0' z", "Unrecognized archive format"},
      {"printf 'certs/site.pem'", "unexpected EOF"},
  };
  for (const Case& c : cases) {
    platform::Result<std::string> out;
    Run("git+ssh://h/r#certs/site.pem", c.behaviour, out);
    ASSERT_FALSE(out.has_value()) << c.behaviour;
    EXPECT_EQ(out.error().message, c.error) << c.behaviour;
  }
}

TEST_F(FakeGitTest, OutputAndMemberAreBoundedByTheContentLimit) {
  struct Case {
    const char* behaviour;
    const char* error;
  } cases[] = {
      {"exec cat /dev/zero", "git: standard output larger than 16 MiB"},
      // A small archive whose one member stands for 2 GiB, nearly all of it holes.
      {"cd \"$(dirname \"$0\")\" && truncate -s 2G c.pem && printf end >> c.pem && tar -S --format=gnu -cf - c.pem; rm -f c.pem",
       R"(tar member "c.pem": larger than 16 MiB)"},
  };
  for (const Case& c : cases) {
    platform::Result<std::string> out;
    Run("git+ssh://h/r#c.pem", c.behaviour, out);
    ASSERT_FALSE(out.has_value()) << c.behaviour;
    EXPECT_EQ(out.error().message, c.error) << c.behaviour;
  }
}

TEST_F(FakeGitTest, RefusedValuesNeverRunGit) {
  for (const char* location : {"git+ssh://h/r?branch=-x#a", "git+ssh://h/r#-a", "git+ssh://-oProxyCommand=sh@h/r#a",
                               "git+ssh://-oProxyCommand=sh/r#a", "git+ssh://-oProxyCommand=sh:22/r#a",
                               "git+ssh://h/x.git?branch=HEAD%00--output=x#c.pem", "git+ssh://h/x.git#c.pem%00junk",
                               "git+ssh://u%00@h/r#a", "git+ssh://h/r%00#a"}) {
    platform::Result<std::string> out;
    EXPECT_EQ(Run(location, "exit 0", out), "(not run)") << location;
    EXPECT_FALSE(out.has_value()) << location;
  }
}

}  // namespace
}  // namespace resource
