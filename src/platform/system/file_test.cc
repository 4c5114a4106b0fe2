/*
 * Checks ReadFile at the edges of its limits and the exact text of its errors. A regular file that
 * fills the first 64 KiB is judged by its size from fstat, while devices and pipes are judged by
 * the bytes that arrive. The sizes tried therefore sit at and one past each limit, and around that
 * first buffer.
 */
#include "platform/system/file.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "testing/temp_dir.h"

namespace platform {
namespace {

using testing_support::TempDir;

const ByteLimit kLimit{100, "100 bytes"};

TEST(ReadFileTest, RegularFilesUpToTheLimit) {
  TempDir dir;
  // A limit above the first buffer (64 KiB), where a file that fills it is asked for its size.
  const ByteLimit large{200'000, "200000 bytes"};
  // 65,535 bytes end before the size is asked for, and 65,536 just reach that step. 200,001 then
  // fails on the size from fstat, while 101 under the 100-byte limit fails on the bytes read.
  struct Case {
    size_t size;
    const ByteLimit& limit;
    bool fits;
  } cases[] = {
      {0, kLimit, true},           {1, kLimit, true},           {99, kLimit, true},
      {100, kLimit, true},         {101, kLimit, false},        {1 << 20, kLimit, false},
      {65'535, large, true},       {65'536, large, true},       {65'537, large, true},
      {150'000, large, true},      {200'000, large, true},      {200'001, large, false},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write("f", std::string(c.size, 'x'));
    auto content = ReadFile(path, c.limit);
    if (c.fits) {
      ASSERT_TRUE(content.has_value()) << c.size << ": " << content.error().message;
      EXPECT_TRUE(*content == std::string(c.size, 'x')) << c.size;
    } else {
      ASSERT_FALSE(content.has_value()) << c.size;
      EXPECT_EQ(content.error().message, "read " + path + ": " + LargerThan(c.limit));
    }
  }
  // 1 GiB of holes fails by its size, once the first buffer is full.
  const std::string sparse = dir.Write("sparse", "");
  std::filesystem::resize_file(sparse, 1ULL << 30);
  auto content = ReadFile(sparse, large);
  ASSERT_FALSE(content.has_value());
  EXPECT_EQ(content.error().message, "read " + sparse + ": larger than 200000 bytes");
}

TEST(ReadFileTest, DevicesAndPipesAreReadToTheLimitAndOneByte) {
  // This device never reports an end and is not a regular file, so only the count of bytes read
  // can stop the call.
  auto zero = ReadFile("/dev/zero", kLimit);
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().message, "read /dev/zero: larger than 100 bytes");
  // The first buffer is far larger than this limit, and it grows past its own size.
  const ByteLimit large{200'000, "200000 bytes"};
  auto large_zero = ReadFile("/dev/zero", large);
  ASSERT_FALSE(large_zero.has_value());
  EXPECT_EQ(large_zero.error().message, "read /dev/zero: larger than 200000 bytes");

  // A size over its limit is over by one byte, so ReadFile takes all the data before it fails and
  // the writer can finish.
  for (const size_t size : {size_t{0}, size_t{100}, size_t{101}, size_t{150'000}, size_t{200'000},
                            size_t{200'001}}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // A pipe holds a limited amount, so writing 150,000 bytes before any reading could block for
    // good.
    std::thread writer([&] {
      const std::string data(size, 'p');
      for (size_t done = 0; done < data.size();) {
        const ssize_t n = write(fds[1], data.data() + done, data.size() - done);
        if (n <= 0) break;  // the reader has gone
        done += static_cast<size_t>(n);
      }
      // ReadFile returns content only after a read of 0, which a pipe gives once its write end is
      // closed.
      close(fds[1]);
    });
    const ByteLimit& limit = size <= 101 ? kLimit : large;
    const std::string path = "/dev/fd/" + std::to_string(fds[0]);
    auto content = ReadFile(path, limit);
    // Closing and joining come before the assertions: a failed ASSERT returns at once, and
    // destroying a joinable thread terminates the program.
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
  TempDir dir;
  dir.Write("c.pem", "content");
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {dir.path() + "/missing", "open " + dir.path() + "/missing: no such file or directory"},
      {dir.path(), "read " + dir.path() + ": is a directory"},
      // Not cut at the NUL, which would open c.pem.
      {dir.path() + std::string("/c.pem\0x", 8), "open " + dir.path() + std::string("/c.pem\0x", 8) + ": invalid argument"},
  };
  // The directory opens without error and fails at its first read, so its message starts with
  // "read".
  for (const Case& c : cases) {
    auto content = ReadFile(c.path, kLimit);
    ASSERT_FALSE(content.has_value()) << c.path;
    EXPECT_EQ(content.error().message, c.error);
  }
}

}  // namespace
}  // namespace platform
