// Whole runs over resource lists: line handling, dispatch, error log lines and the report.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "platform/system/file.h"
#include "testing/cert_factory.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"
#include "testing/token_services.h"

namespace {

using testing_support::ReceivedRequest;
using testing_support::RunLapsewatch;
using testing_support::StripLogTimes;
using testing_support::TempDir;

std::string ReadSource(const std::string& relative) {
  return platform::ReadFile(std::string(LAPSEWATCH_SOURCE_DIR) + "/" + relative).value_or("");
}

// The report line without its relative phrase, which depends on the clock.
std::vector<std::string> ReportHeads(const std::string& out) {
  std::vector<std::string> heads;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    heads.push_back(line.substr(0, line.find(", ") + 2) +
                    line.substr(line.find(", ") + 2, line.find(' ', line.find(", ") + 2) -
                                                         line.find(", ") - 2));
  }
  return heads;
}

TEST(ResourceList, BundledExampleIsSortedWithNothingOnStandardError) {
  const auto r = RunLapsewatch({"-input", "examples/lapsewatch.txt"}, {.cwd = LAPSEWATCH_SOURCE_DIR});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReportHeads(r.out), (std::vector<std::string>{
                                    "examples/lapsewatch.txt:12  2024-06-30 legacy.example.org, expired",
                                    "examples/lapsewatch.txt:9   2027-01-15 mail.example.net, expires",
                                    "examples/lapsewatch.txt:6   2027-03-01 www.example.com, expires",
                                    "examples/lapsewatch.txt:15  2035-01-01 vpn.example.com, expires",
                                }));
}

TEST(ResourceList, LinesAreCountedDispatchedAndLogged) {
  TempDir dir;
  dir.Write("c.pem", ReadSource("examples/legacy.example.org.pem"));
  const std::string list =
      "# comment\n"
      "\n"
      "   # indented comment\n"
      "\t\n"
      "certificate c.pem # not a comment\n"  // line 5: a resource line; "#" ends the path
      "certificate c.pem\r\n"                // line 6
      "tls\n"                                // line 7
      "TLS https://x\n"
      "Certificate c.pem\n"
      "\xef\xbb\xbf" "certificate c.pem\n"   // line 10: a byte-order mark is no keyword
      "certificates a\n"
      "cloudflare:bearer  secret-token-WXYZ\n"
      "gandi.net:bearerabc\n"
      "certificate https://user:hunter2@[::1:bad/c.pem\n"
      "  certificate   c.pem  ";              // line 15, no terminator
  dir.Write("list.txt", list);
  // The bearer lines send requests: a proxy port where nothing listens keeps them on this host.
  testing_support::RunOptions options;
  options.cwd = dir.path();
  options.env = {"HTTPS_PROXY=http://127.0.0.1:1", "https_proxy=", "NO_PROXY=", "no_proxy="};
  const auto r = RunLapsewatch({"-input", "list.txt"}, options);
  EXPECT_EQ(r.exit_status, 0);
  const std::string log = StripLogTimes(r.err);
  EXPECT_NE(log.find("ERROR: [line 5] \"certificate c.pem # not a comment\": open c.pem : no such "
                     "file or directory\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ERROR: [line 7] \"tls\": "), std::string::npos) << log;
  EXPECT_NE(log.find("ERROR: [line 8] \"TLS https://x\": unknown resource type\n"), std::string::npos);
  EXPECT_NE(log.find("ERROR: [line 9] \"Certificate c.pem\": unknown resource type\n"), std::string::npos);
  EXPECT_NE(log.find("ERROR: [line 10] \"\\ufeffcertificate c.pem\": unknown resource type\n"),
            std::string::npos) << log;
  EXPECT_NE(log.find("ERROR: [line 11] \"certificates a\": open s a: no such file or directory\n"),
            std::string::npos) << log;
  EXPECT_NE(log.find("ERROR: [line 12] \"cloudflare:bearer" + std::string(15, '*') + "WXYZ\": "), std::string::npos)
      << log;
  EXPECT_NE(log.find("ERROR: [line 13] \"gandi.net:bearer***\": "), std::string::npos) << log;
  EXPECT_NE(log.find("ERROR: [line 14] \"certificate https://user:***@[::1:bad/c.pem\": parse "
                     "\"https://user:***@[::1:bad/c.pem\": "), std::string::npos) << log;
  EXPECT_EQ(log.find("hunter2"), std::string::npos);
  EXPECT_EQ(log.find("secret-token"), std::string::npos);
  EXPECT_EQ(ReportHeads(r.out), (std::vector<std::string>{
                                    "list.txt:6   2024-06-30 legacy.example.org, expired",
                                    "list.txt:15  2024-06-30 legacy.example.org, expired",
                                })) << r.out;
}

TEST(ResourceList, EqualExpiriesKeepTheOrderOfTheirLines) {
  // Three certificates, three instants; 40 lines naming them in turn, and a failing line.
  TempDir dir;
  const char* instants[] = {"20300101000000Z", "20290601000000Z", "20310101000000Z"};
  for (int i = 0; i < 3; ++i) {
    testing_support::CertOptions options;
    options.common_names = {std::string(1, static_cast<char>('a' + i))};
    options.not_after = instants[i];
    dir.Write(std::string(1, static_cast<char>('a' + i)) + ".pem", testing_support::MakeCert(options).pem);
  }
  std::string list;
  std::vector<int> by_file[3];
  for (int line = 1; line <= 41; ++line) {
    if (line == 23) {
      list += "certificate missing.pem\n";
      continue;
    }
    const int file = (line * 7) % 3;  // a, b and c interleaved
    list += "certificate " + std::string(1, static_cast<char>('a' + file)) + ".pem\n";
    by_file[file].push_back(line);
  }
  dir.Write("list.txt", list);
  const auto r = RunLapsewatch({"-input", "list.txt"}, {.cwd = dir.path()});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(StripLogTimes(r.err),
            "ERROR: [line 23] \"certificate missing.pem\": open missing.pem: no such file or directory\n");
  std::vector<std::string> want;
  for (int file : {1, 0, 2}) {  // b expires first, then a, then c
    for (int line : by_file[file]) {
      const std::string number = std::to_string(line);
      want.push_back("list.txt:" + number + std::string(3 - number.size(), ' ') + " " +
                     std::string(instants[file]).substr(0, 4) + "-" + std::string(instants[file]).substr(4, 2) +
                     "-" + std::string(instants[file]).substr(6, 2) + " " + static_cast<char>('a' + file) +
                     ", expires");
    }
  }
  EXPECT_EQ(ReportHeads(r.out), want) << r.out;
}

TEST(ResourceList, UnknownExpiriesKeepTheOrderOfTheirLines) {
  // Cloudflare tokens without an expiry, interleaved with certificates and a failing line.
  testing_support::TokenServices services;
  services.SetCloudflare([](const ReceivedRequest&) {
    return testing_support::JsonReply(R"({"success":true,"result":{"status":"active"}})");
  });
  testing_support::CertOptions options;
  options.not_after = "20300101000000Z";
  services.dir().Write("c.pem", testing_support::MakeCert(options).pem);
  std::string list;
  std::vector<std::string> want_tokens;
  for (int line = 1; line <= 24; ++line) {
    if (line % 4 == 0) {
      list += "certificate c.pem\n";
    } else if (line == 11) {
      list += "certificate missing.pem\n";
    } else {
      // Names that a sort by name would put in another order than the lines.
      const std::string token = "cf-token-" + std::to_string(1000 - line);
      list += "cloudflare:bearer " + token + "\n";
      want_tokens.push_back(token.substr(token.size() - 4));
    }
  }
  services.dir().Write("list.txt", list);
  testing_support::RunOptions run;
  run.cwd = services.dir().path();
  run.env = services.Env();
  const auto r = RunLapsewatch({"-input", "list.txt"}, run);
  EXPECT_EQ(r.exit_status, 0);
  std::vector<std::string> tokens;
  int previous_line = 0;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.ends_with("valid with unknown expiry")) continue;
    const int number = std::stoi(line.substr(line.find(':') + 1));
    EXPECT_GT(number, previous_line) << r.out;
    previous_line = number;
    tokens.push_back(line.substr(line.find(", valid") - 4, 4));
  }
  EXPECT_EQ(tokens, want_tokens) << r.out << r.err;
}

TEST(ResourceList, StandardInputIsNamedByAHyphen) {
  const std::string pem = ReadSource("examples/legacy.example.org.pem");
  TempDir dir;
  dir.Write("c.pem", pem);
  const auto r = RunLapsewatch({"-input", "-"}, {.cwd = dir.path(), .stdin_data = "\n\ncertificate c.pem\n"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.starts_with("-:3   2024-06-30 legacy.example.org, expired ")) << r.out;

  // "--" and " -" name files.
  for (std::string name : {"--", " -"}) {
    const auto file = RunLapsewatch({"-input", name}, {.cwd = dir.path(), .stdin_data = "x\n"});
    EXPECT_EQ(file.exit_status, 1);
    EXPECT_NE(file.err.find("open " + name + ": no such file or directory\n"), std::string::npos);
  }
}

TEST(ResourceList, EmptyAndCommentOnlyListsReportNothing) {
  TempDir dir;
  for (std::string content : {"", "\n\n", "# a\n  # b\n"}) {
    dir.Write("l.txt", content);
    const auto r = RunLapsewatch({"-input", "l.txt"}, {.cwd = dir.path()});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

TEST(ResourceList, TooLongLineEndsTheRun) {
  TempDir dir;
  struct Case {
    std::string content;
    std::string log;
  } cases[] = {
      {"# ok\n" + std::string(4096, 'a') + "\n", "line 2 is too long\n"},
      {"#" + std::string(4200, 'c') + "\n", "line 1 is too long\n"},
      {"certificate x\r" + std::string(4100, ' ') + "\r", "line 1 is too long\n"},
      {"certificate nope\n" + std::string(4095, '#') + "\r\n", "line 2 is too long\n"},
  };
  for (const Case& c : cases) {
    dir.Write("l.txt", c.content);
    const auto r = RunLapsewatch({"-input", "l.txt"}, {.cwd = dir.path()});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(StripLogTimes(r.err).ends_with(c.log)) << r.err;
  }
  // The largest lines that fit are read.
  dir.Write("l.txt", "#" + std::string(4094, 'x') + "\n#" + std::string(4093, 'y') + "\r\n");
  EXPECT_EQ(RunLapsewatch({"-input", "l.txt"}, {.cwd = dir.path()}).exit_status, 0);
}

}  // namespace
