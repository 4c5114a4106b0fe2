// Certificate locations as the list names them: local paths with escapes, queries, fragments,
// schemes and the errors users see.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/run_binary.h"

namespace {

using testing_support::RunLapsewatch;
using testing_support::StripLogTimes;
using testing_support::TempDir;

std::string ExamplePem() {
  std::ifstream in(std::string(LAPSEWATCH_SOURCE_DIR) + "/examples/legacy.example.org.pem");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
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
