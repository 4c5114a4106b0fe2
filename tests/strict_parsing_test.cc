// What the binary makes of locations and certificates written in forms that a lenient reader
// would take or change: a URL keeps its form in error texts, and a certificate must be DER.
#include <gtest/gtest.h>

#include <string>

#include "testing/cert_factory.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::RunLapsewatch;
using testing_support::StripLogTimes;
using testing_support::TempDir;

struct Case {
  std::string line;
  std::string error;  // empty: reported
  std::string name = "";  // the name reported, when it matters
};

// Runs the binary over the lines of `cases` and checks each line's outcome.
void ExpectOutcomes(const TempDir& dir, const std::vector<Case>& cases) {
  std::string list;
  for (const Case& c : cases) list += c.line + "\n";
  dir.Write("list.txt", list);
  const auto r = RunLapsewatch({"-input", "list.txt"}, {.cwd = dir.path()});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::string log = StripLogTimes(r.err);
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    const std::string logged = "ERROR: [line " + number + "] \"" + cases[i].line + "\": " + cases[i].error + "\n";
    if (cases[i].error.empty()) {
      const size_t start = r.out.find("list.txt:" + number + " ");
      ASSERT_NE(start, std::string::npos) << cases[i].line << "\n" << log;
      const std::string report = r.out.substr(start, r.out.find('\n', start) - start);
      EXPECT_NE(report.find(" " + cases[i].name + ", "), std::string::npos) << report;
    } else {
      EXPECT_NE(log.find(logged), std::string::npos) << cases[i].line << "\n" << log;
    }
  }
}

TEST(StrictParsing, UrlInAnErrorKeepsTheFormOfTheLocation) {
  TempDir dir;
  ExpectOutcomes(dir, {
                          {"tls ftp:/u:p", "Get \"ftp:/u:p\": unsupported protocol scheme \"ftp\""},
                          {"tls mailto:/t.txt", "Get \"mailto:/t.txt\": unsupported protocol scheme \"mailto\""},
                          {"tls ssh:/x", "Get \"ssh:/x\": unsupported protocol scheme \"ssh\""},
                          {"tls ftp://h/p", "Get \"ftp://h/p\": unsupported protocol scheme \"ftp\""},
                          {"tls FTP:///p", "Get \"ftp:///p\": unsupported protocol scheme \"ftp\""},
                      });
}

TEST(StrictParsing, CertificatesMustBeDer) {
  TempDir dir;
  testing_support::CertOptions good_options;
  good_options.common_names = {"good"};
  const testing_support::TestCert good = testing_support::MakeCert(good_options);
  testing_support::CertOptions spoiled_options;
  spoiled_options.common_names = {"in a spoiled block"};
  const testing_support::TestCert spoiled = testing_support::MakeCert(spoiled_options);
  testing_support::CertOptions fraction;
  fraction.not_after = "20991231235959.5Z";
  dir.Write("fraction.pem", testing_support::MakeCert(fraction).pem);
  testing_support::CertOptions offset;
  offset.not_after = "491231235959+0100";
  dir.Write("offset.der", testing_support::MakeCert(offset).der);

  // A header continuation line spoils the block; the search goes on after it.
  std::string continued = spoiled.pem;
  continued.insert(continued.find('\n') + 1, "Comment: one\n  more\n\n");
  dir.Write("continued.pem", continued);
  dir.Write("continued_then_good.pem", continued + good.pem);

  ExpectOutcomes(dir, {
                          {"certificate fraction.pem", "x509: malformed validity"},
                          {"certificate offset.der", "x509: malformed validity"},
                          {"certificate continued.pem", "x509: malformed certificate"},
                          {"certificate continued_then_good.pem", "", "good"},
                      });
}

}  // namespace
