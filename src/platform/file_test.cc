/*
 * Checks ReadFile at the edges of its byte limit, on files, a device and pipes, and the wording of
 * its errors. Expected contents are runs of one repeated letter, so a lost or doubled byte shows
 * as a wrong length. Paths are built at run time, so the expected messages are put together from
 * the same path.
 */
#include "platform/file.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "testing/sandbox.h"

namespace platform {
namespace {

const ByteLimit kLimit{100, "100 bytes"};

// The limit of 100 lies far below the first buffer of 64 KiB, so the file's size is never asked
// for here: a file of 1 << 20 bytes is refused after 100 bytes and a one-byte probe, just like one
// of 101.
TEST(ReadFileTest, RegularFilesUpToTheLimit) {
  sandbox::TempDir dir;
  struct Case {
    size_t size;
    bool fits;
  } cases[] = {{0, true}, {1, true}, {99, true}, {100, true}, {101, false}, {1 << 20, false}};
  for (const Case& c : cases) {
    const std::string path = dir.Write("f", std::string(c.size, 'x'));
    auto content = ReadFile(path, kLimit);
    if (c.fits) {
      ASSERT_TRUE(content.has_value()) << c.size << ": " << content.error().message;
      EXPECT_EQ(*content, std::string(c.size, 'x'));
    } else {
      ASSERT_FALSE(content.has_value()) << c.size;
      EXPECT_EQ(content.error().message, "read " + path + ": larger than 100 bytes");
    }
  }
}

TEST(ReadFileTest, DevicesAndPipesAreReadToTheLimitAndOneByte) {
  auto zero = ReadFile("/dev/zero", kLimit);
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().message, "read /dev/zero: larger than 100 bytes");
  // The first buffer is far larger than this limit, and it grows past its own size.
  const ByteLimit large{200'000, "200000 bytes"};
  auto large_zero = ReadFile("/dev/zero", large);
  ASSERT_FALSE(large_zero.has_value());
  EXPECT_EQ(large_zero.error().message, "read /dev/zero: larger than 200000 bytes");

  // 100 and 200'000 fill their limits exactly and pass only because the probe then meets the end
  // of input. 150'000 makes the buffer grow: 65536, 131072, then 262144 cut to 200'000.
  for (const size_t size : {size_t{0}, size_t{100}, size_t{101}, size_t{150'000}, size_t{200'000},
                            size_t{200'001}}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // A pipe holds a bounded amount, so the larger sizes need a writer that runs while ReadFile
    // drains it.
    std::thread writer([&] {
      const std::string data(size, 'p');
      for (size_t done = 0; done < data.size();) {
        const ssize_t n = write(fds[1], data.data() + done, data.size() - done);
        if (n <= 0) break;  // the reader has gone
        done += static_cast<size_t>(n);
      }
      // The reader sees the end of input only once the write end is closed; without this, sizes
      // within the limit would block forever.
      close(fds[1]);
    });
    const ByteLimit& limit = size <= 101 ? kLimit : large;
    // Opening by this path gives ReadFile a descriptor of its own, so fds[0] must stay open until
    // it returns.
    const std::string path = "/dev/fd/" + std::to_string(fds[0]);
    auto content = ReadFile(path, limit);
    close(fds[0]);
    writer.join();
    if (size <= limit.bytes) {
      ASSERT_TRUE(content.has_value()) << size << ": " << content.error().message;
      EXPECT_EQ(*content, std::string(size, 'p'));
    } else {
      ASSERT_FALSE(content.has_value()) << size;
      EXPECT_EQ(content.error().message, "read " + path + ": " + LargerThan(limit));
    }
  }
}

TEST(ReadFileTest, SystemErrorsNameTheOperationAndThePath) {
  sandbox::TempDir dir;
  dir.Write("c.pem", "content");
  // A directory opens for reading and fails only at the first read, hence "read" and not "open" in
  // its message. The explicit length 8 keeps the NUL and the "x" after it in the string.
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {dir.path() + "/missing", "open " + dir.path() + "/missing: no such file or directory"},
      {dir.path(), "read " + dir.path() + ": is a directory"},
      // Not cut at the NUL, which would open c.pem.
      {dir.path() + std::string("/c.pem\0x", 8), "open " + dir.path() + std::string("/c.pem\0x", 8) + ": invalid argument"},
  };
  for (const Case& c : cases) {
    auto content = ReadFile(c.path, kLimit);
    ASSERT_FALSE(content.has_value()) << c.path;
    EXPECT_EQ(content.error().message, c.error);
  }
}

}  // namespace
}  // namespace platform
