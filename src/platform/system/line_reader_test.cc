/*
 * Checks how LineReader splits lines, where its length limit falls and what a failed read does.
 * ReadAll puts a text into a temporary file and collects the lines up to the end or the first line
 * that is too long. StalledPipe and a directory opened for reading supply the read failures that a
 * plain file would not give.
 */
#include "platform/system/line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
namespace {

struct Outcome {
  std::vector<std::string> lines;
  int too_long_at = 0;  // 1-based line number, 0 when none
};

// Stops at the first line that is too long, so `lines` holds just the lines before it and its size
// plus one is the number of the failing line.
Outcome ReadAll(const std::string& content, size_t buffer_size = LineReader::kDefaultBufferSize) {
  char path[] = "/tmp/line_reader_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  // The write left the offset at the end of the file; without the seek the reader would see an
  // empty input.
  lseek(fd, 0, SEEK_SET);
  // The open descriptor keeps the content readable, so the name can go at once and no file stays
  // behind when a check fails.
  unlink(path);
  LineReader reader(fd, path, buffer_size);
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
  // One CR belongs to the terminator; the CR before it and the one inside the line are text.
  EXPECT_EQ(ReadAll("a\rb\r\r\n").lines, (std::vector<std::string>{"a\rb\r"}));
  EXPECT_EQ(ReadAll("x\ry\rz").lines, (std::vector<std::string>{"x\ry\rz"}));
}

TEST(LineReader, LimitsFollowTheBufferSize) {
  // The terminator counts against the default 4096 bytes: 4095 characters and LF fill the buffer
  // exactly, while with CR LF 4094 is the most. A last line without terminator must also stay
  // below 4096, because a full buffer is reported before the end of the input is seen.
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

TEST(LineReader, BufferSizeIsAParameter) {
  // "1234567" and its LF take all 8 bytes; the second line is then read after the first is
  // consumed.
  EXPECT_EQ(ReadAll("1234567\n12\r\n", 8).lines, (std::vector<std::string>{"1234567", "12"}));
  EXPECT_EQ(ReadAll("123456\r\n", 8).lines, std::vector<std::string>{"123456"});
  EXPECT_EQ(ReadAll("1234567", 8).lines, std::vector<std::string>{"1234567"});
  // Each has no line feed in its first 8 bytes; in the second case those bytes end with the CR.
  for (const char* content : {"12345678\n", "1234567\r\n", "12345678"}) {
    EXPECT_EQ(ReadAll(content, 8).too_long_at, 1) << content;
  }
  // 65535 characters and LF fill 65536 bytes, but only once the consumed "a" line has been moved
  // out of the way.
  const std::string longest(65535, 'x');
  EXPECT_EQ(ReadAll("a\n" + longest + "\nb", 65536).lines, (std::vector<std::string>{"a", longest, "b"}));
  EXPECT_EQ(ReadAll("a\n" + longest + "x\nb", 65536).too_long_at, 2);
}

// A pipe that is empty but still open fails its read at once when it does not block.
struct StalledPipe {
  explicit StalledPipe(std::string_view content) {
    // Since the object keeps the write end open, reading the drained pipe gives EAGAIN and not the
    // end of the file.
    EXPECT_EQ(pipe2(fds, O_NONBLOCK), 0);
    EXPECT_EQ(write(fds[1], content.data(), content.size()), static_cast<ssize_t>(content.size()));
  }
  ~StalledPipe() {
    close(fds[0]);
    close(fds[1]);
  }
  int fds[2] = {-1, -1};
};

TEST(LineReader, ReadFailureIsAnErrorOrTheEndOfTheInput) {
  {
    StalledPipe pipe("a\nb");
    LineReader reader(pipe.fds[0], "pipe");
    auto first = reader.Next();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->text, "a");
    // The first call buffered "b" along with "a"; finding no line feed after it, this call reads
    // again and returns the failure instead of "b".
    auto failed = reader.Next();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "read pipe: resource temporarily unavailable");
  }
  {
    // The line cut short by the failure still counts; nothing comes after it.
    StalledPipe pipe("a\nb");
    LineReader reader(pipe.fds[0], "pipe", LineReader::kDefaultBufferSize,
                      LineReader::ReadFailure::kEndsInput);
    std::vector<std::string> lines;
    for (;;) {
      auto line = reader.Next();
      ASSERT_TRUE(line.has_value());
      if (line->end) break;
      lines.emplace_back(line->text);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
  }
  {
    // With nothing buffered, the failure gives the end at once, not an empty last line.
    StalledPipe pipe("");
    LineReader reader(pipe.fds[0], "pipe", 16, LineReader::ReadFailure::kEndsInput);
    auto line = reader.Next();
    ASSERT_TRUE(line.has_value());
    EXPECT_TRUE(line->end);
  }
}

TEST(LineReader, ReadErrorNamesOperationAndPath) {
  // A directory can be opened for reading, but read on it fails with EISDIR.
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
