/*
 * Runs LineReader over real file descriptors and checks how it splits lines, where a line becomes
 * too long, and how it reports a read error.
 */
#include "platform/line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform {
namespace {

struct Outcome {
  std::vector<std::string> lines;
  int too_long_at = 0;  // 1-based line number, 0 when none
};

// Collects lines until the end of input or the first line that is too long. The file is unlinked
// while open, so it vanishes once the descriptor is closed, even if a check fails.
Outcome ReadAll(const std::string& content) {
  char path[] = "/tmp/line_reader_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  // Writing left the offset at the end of the file; without the seek the reader would find no
  // input.
  lseek(fd, 0, SEEK_SET);
  unlink(path);
  LineReader reader(fd, path);
  Outcome out;
  for (;;) {
    auto line = reader.Next();
    EXPECT_TRUE(line.has_value());
    if (!line || line->end) break;
    if (line->too_long) {
      out.too_long_at = static_cast<int>(out.lines.size()) + 1;
      break;
    }
    out.lines.emplace_back(line->text);
  }
  close(fd);
  return out;
}

TEST(LineReader, SplitsAtLineFeedsAndDropsOnlyTheCrBeforeThem) {
  EXPECT_EQ(ReadAll("").lines, std::vector<std::string>{});
  EXPECT_EQ(ReadAll("a\n\nb").lines, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(ReadAll("a\r\nb\r\n").lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ReadAll("a\rb\r\r\n").lines, (std::vector<std::string>{"a\rb\r"}));
  EXPECT_EQ(ReadAll("x\ry\rz").lines, (std::vector<std::string>{"x\ry\rz"}));
}

// A line and its terminator must fit into 4096 bytes together: 4095 + LF and 4094 + CR LF fit, one
// byte more does not. An unterminated last line of 4096 bytes is refused too.
TEST(LineReader, LimitsFollowTheBufferSize) {
  struct Case {
    std::string content;
    int too_long_at;
    size_t lines;
  } cases[] = {
      {std::string(4095, 'a') + "\n", 0, 1},
      {std::string(4096, 'a') + "\n", 1, 0},
      {std::string(4094, 'a') + "\r\n", 0, 1},
      {std::string(4095, 'a') + "\r\n", 1, 0},
      {std::string(4095, 'a'), 0, 1},             // last line without terminator
      {std::string(4096, 'a'), 1, 0},
      {std::string(5000, '\r'), 1, 0},            // carriage returns only: one long line
      {"ok\n#" + std::string(5000, 'c') + "\n", 2, 1},
      {std::string(3000, 'a') + "\n" + std::string(4095, 'b') + "\n", 0, 2},  // buffer refills
  };
  for (const Case& c : cases) {
    const Outcome out = ReadAll(c.content);
    EXPECT_EQ(out.too_long_at, c.too_long_at) << c.content.size();
    EXPECT_EQ(out.lines.size(), c.lines) << c.content.size();
    for (const std::string& l : out.lines) EXPECT_LE(l.size(), 4095u);
  }
}

TEST(LineReader, ReadErrorNamesOperationAndPath) {
  // A directory can be opened read-only but not read, which gives a dependable read error.
  const int fd = open("/tmp", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  LineReader reader(fd, "/tmp");
  auto line = reader.Next();
  ASSERT_FALSE(line.has_value());
  EXPECT_EQ(line.error().message, "read /tmp: is a directory");
  close(fd);
}

}  // namespace
}  // namespace platform
