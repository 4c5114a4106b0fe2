/*
 * Runs ReadResourceList on files written to a temporary directory and checks both kinds of result:
 * a list with numbered lines, or no list and the reason for stopping. The fixture's Read serves
 * the tests that expect a list. The table of stopped runs calls ReadResourceList directly, since
 * Read expects an empty stop_reason.
 */
#include "companions/list_reading.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace companions {
namespace {

using testing_support::TempDir;

class ResourceListTest : public ::testing::Test {
 protected:
  // A reading without a list comes back as nullopt too, and records no failure here if its
  // stop_reason is empty.
  std::optional<ResourceList> Read(std::optional<std::string> input,
                                   std::optional<std::string> config = std::nullopt) {
    auto reading = ReadResourceList(RunRequest{std::move(input), std::move(config)}, std::nullopt);
    EXPECT_TRUE(reading.has_value()) << reading.error().message;
    // EXPECT_TRUE does not leave the function, so without this return the next lines would use a
    // value that is not there.
    if (!reading) return std::nullopt;
    EXPECT_FALSE(reading->timed_out);
    EXPECT_EQ(reading->stop_reason, "");
    return reading->list;
  }

  TempDir dir_;
};

TEST_F(ResourceListTest, KeepsResourceLinesWithTheirNumbersAsLapsewatchReadsThem) {
  const std::string list = dir_.Write(
      "list.txt", "# comment\n\n  tls https://a/  \r\ncertificate b.pem\r\n \t# indented\ntls c");
  const auto read = Read(list);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->input, list);
  ASSERT_EQ(read->lines.size(), 3u);
  EXPECT_EQ(read->lines[0].number, 3);
  EXPECT_EQ(read->lines[0].text, "tls https://a/");
  EXPECT_EQ(read->lines[1].number, 4);
  EXPECT_EQ(read->lines[1].text, "certificate b.pem");
  EXPECT_EQ(read->lines[2].number, 6);
  EXPECT_EQ(read->lines[2].text, "tls c");
}

TEST_F(ResourceListTest, FindsTheListAConfigurationFileNamesWithLapsewatchsPrecedence) {
  // The space in the name shows that a configuration value is taken whole, quoted in lw.conf and
  // bare in quiet.conf.
  const std::string from_file = dir_.Write("from file.txt", "tls a\n");
  const std::string given = dir_.Write("given.txt", "tls b\n");
  const std::string config = dir_.Write("lw.conf", "# list\ninput = \"" + from_file + "\"\n");
  EXPECT_EQ(Read(std::nullopt, config)->input, from_file);
  EXPECT_EQ(Read(given, config)->input, given);
  // The command line's value equal to the default counts as not given, as in lapsewatch.
  EXPECT_EQ(Read("lapsewatch.txt", config)->input, from_file);
  // The standard options may stand in the file.
  const std::string quiet = dir_.Write("quiet.conf", "input = " + from_file + "\nhelp = false\n");
  EXPECT_EQ(Read(std::nullopt, quiet)->input, from_file);
}

TEST_F(ResourceListTest, NoListWhereLapsewatchWouldNotReadItToItsEndButItsReason) {
  const std::string good = dir_.Write("good.txt", "tls a\n");
  const std::string path = dir_.path();
  const struct {
    std::string input, config, reason;
  } cases[] = {
      {path + "/missing.txt", "", "open " + path + "/missing.txt: no such file or directory"},
      {path, "", "read " + path + ": is a directory"},  // the first read fails
      {dir_.Write("long.txt", "tls a\n\n" + std::string(4096, 'x') + "\n"), "", "line 3 is too long"},
      {good, path + "/missing.conf", "open " + path + "/missing.conf: no such file or directory"},
      {good, dir_.Write("bad.conf", "input " + good + "\n"), "missing equals: input " + good},
      {good, dir_.Write("unknown.conf", "colour = blue\n"), "no such flag -colour"},
      // The file's text as lapsewatch's log shows it: escaped.
      {good, dir_.Write("hostile.conf", "\x1b[2J\xff\n"), "missing equals: \\x1b[2J\\xff"},
      // Standard actions: lapsewatch ends with status 0 and no report.
      {good, dir_.Write("help.conf", "h = true\n"), ""},
      {good, dir_.Write("version.conf", "version = true\n"), ""},
      {good, dir_.Write("legal.conf", "legal = 1\n"), ""},
  };
  for (const auto& c : cases) {
    auto reading = ReadResourceList(
        RunRequest{c.input, c.config.empty() ? std::nullopt : std::optional<std::string>(c.config)},
        std::nullopt);
    // Stopping early is a value, not an error: these cases must all arrive as a ListReading.
    ASSERT_TRUE(reading.has_value()) << c.input << " " << c.config;
    // A complete reading has an empty stop_reason as well, so for the three standard actions only
    // this check tells the two apart.
    EXPECT_FALSE(reading->list.has_value()) << c.input << " " << c.config;
    EXPECT_EQ(reading->stop_reason, c.reason) << c.input << " " << c.config;
  }
}

}  // namespace
}  // namespace companions
