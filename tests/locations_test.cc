// Certificate locations as the list names them: local paths with escapes, queries, fragments,
// schemes and the errors users see.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/system/file.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::RunLapsewatch;
using testing_support::StripLogTimes;
using testing_support::TempDir;

std::string ExamplePem() {
  return platform::ReadFile(std::string(LAPSEWATCH_SOURCE_DIR) + "/examples/legacy.example.org.pem").value_or("");
}

struct Case {
  std::string location;
  std::string error;  // empty: the certificate is read
};

TEST(Locations, LocalPathsAndTheirErrors) {
  TempDir dir;
  for (const char* name : {"cert.pem", "a", "a.pem", "my cert.pem", "a+b.pem", "dir/c.pem", "100%.pem",
                           "2024:c.pem"}) {
    dir.Write(name, ExamplePem());
  }
  const Case cases[] = {
      {"cert.pem#old", ""},
      {"a?b.pem", ""},
      {"a.pem?", ""},
      {"my%20cert.pem", ""},
      {"my cert.pem", ""},
      {"a+b.pem", ""},
      {"dir%2Fc.pem", ""},
      {"100%25.pem", ""},
      {"./2024:c.pem", ""},
      {"//server" + dir.path() + "/cert.pem", ""},
      {"//" + dir.path() + "/cert.pem", ""},  // "///tmp/...": read with the path unchanged
      {"", "open : no such file or directory"},
      {"100%.pem", "parse \"100%.pem\": invalid URL escape \"%.p\""},
      {"cert.pem#%zz", "parse \"cert.pem#%zz\": invalid URL escape \"%zz\""},
      {"2024:c.pem", "parse \"2024:c.pem\": first path segment in URL cannot contain colon"},
      {":c.pem", "parse \":c.pem\": missing protocol scheme"},
      {"file:///etc/c.pem", "unsupported scheme \"file\": file:///etc/c.pem"},
      {"C:/certs/c.pem", "unsupported scheme \"c\": C:/certs/c.pem"},
      {"cert.pem:x", "unsupported scheme \"cert.pem\": cert.pem:x"},
      {"ftp://joe:s3cret@ftp.example/c.pem", "unsupported scheme \"ftp\": ftp://joe:***@ftp.example/c.pem"},
      {"dir", "read dir: is a directory"},
      // A decoded NUL names no file; the path is not cut at it to name cert.pem.
      {"cert.pem%00x", "open cert.pem\\x00x: invalid argument"},
      {"cert.pem%00", "open cert.pem\\x00: invalid argument"},
  };
  std::string list;
  for (const Case& c : cases) list += "certificate " + c.location + "\n";
  dir.Write("list.txt", list);
  const auto r = RunLapsewatch({"-input", "list.txt"}, {.cwd = dir.path()});
  ASSERT_EQ(r.exit_status, 0);
  const std::string log = StripLogTimes(r.err);
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string number = std::to_string(i + 1);
    const std::string tag = "list.txt:" + number + std::string(number.size() < 3 ? 3 - number.size() : 0, ' ') +
                            " 2024-06-30 legacy.example.org, expired";
    if (cases[i].error.empty()) {
      EXPECT_NE(r.out.find(tag), std::string::npos) << cases[i].location << "\n" << log;
    } else {
      EXPECT_NE(log.find("ERROR: [line " + number + "] "), std::string::npos);
      EXPECT_NE(log.find("\": " + cases[i].error + "\n"), std::string::npos)
          << cases[i].location << "\n" << log;
    }
  }
}

TEST(Locations, ContentOverTheLimitFailsAndTheRunGoesOn) {
  TempDir dir;
  const std::string pem = ExamplePem();
  constexpr size_t kLimit = 16 * 1024 * 1024;
  // The certificate with text after it, up to the limit and one byte over it.
  dir.Write("exact.pem", pem + std::string(kLimit - pem.size(), '\n'));
  dir.Write("over.pem", pem + std::string(kLimit + 1 - pem.size(), '\n'));
  // 2 GiB that take no room on disk.
  const std::string sparse = dir.Write("sparse.pem", "");
  std::filesystem::resize_file(sparse, 2ULL << 30);
  dir.Write("list.txt",
            "certificate /dev/zero\n"
            "certificate /dev/urandom\n"
            "certificate sparse.pem\n"
            "certificate over.pem\n"
            "certificate exact.pem\n");
  const auto r = RunLapsewatch({"-input", "list.txt"}, {.cwd = dir.path()});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(StripLogTimes(r.err),
            "ERROR: [line 1] \"certificate /dev/zero\": read /dev/zero: larger than 16 MiB\n"
            "ERROR: [line 2] \"certificate /dev/urandom\": read /dev/urandom: larger than 16 MiB\n"
            "ERROR: [line 3] \"certificate sparse.pem\": read sparse.pem: larger than 16 MiB\n"
            "ERROR: [line 4] \"certificate over.pem\": read over.pem: larger than 16 MiB\n");
  EXPECT_TRUE(r.out.starts_with("list.txt:5   2024-06-30 legacy.example.org, expired ")) << r.out;
}

TEST(Locations, UnreadableFileIsPermissionDenied) {
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  const std::string path = dir.Write("secret.pem", ExamplePem());
  chmod(path.c_str(), 0);
  dir.Write("list.txt", "certificate secret.pem\n");
  chmod((dir.path() + "/list.txt").c_str(), 0644);
  std::vector<std::string> argv{LAPSEWATCH_BINARY, "-input", "list.txt"};
  if (geteuid() == 0) {
    // Root reads every file: run a copy of the binary (the build tree may be closed to others)
    // as the unprivileged user instead.
    argv[0] = dir.path() + "/lapsewatch";
    std::filesystem::copy_file(LAPSEWATCH_BINARY, argv[0]);
    chmod(argv[0].c_str(), 0755);
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  const auto r = testing_support::RunProgram(argv, {.cwd = dir.path()});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(StripLogTimes(r.err).find("\"certificate secret.pem\": open secret.pem: permission denied\n"),
            std::string::npos) << r.err;
}

}  // namespace
