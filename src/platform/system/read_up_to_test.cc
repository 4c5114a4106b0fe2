#include "platform/system/read_up_to.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace platform {
namespace {

// A source that gives `data` in pieces of at most `piece` bytes, then fails when `fails`.
struct Source {
  std::string data;
  size_t piece = SIZE_MAX;
  bool fails = false;
  size_t at = 0;
  size_t largest_ask = 0;

  std::ptrdiff_t operator()(char* out, size_t size) {
    largest_ask = std::max(largest_ask, size);
    if (at == data.size() && fails) return -1;
    const size_t n = std::min({size, piece, data.size() - at});
    std::memcpy(out, data.data() + at, n);
    at += n;
    return static_cast<std::ptrdiff_t>(n);
  }
};

// Reads `source` to its end, a failure or past `limit`, checking the bound after every read.
LimitedRead ReadAll(Source& source, size_t limit, std::string& content) {
  for (;;) {
    const LimitedRead read = ReadUpTo(content, limit, source);
    EXPECT_LE(content.size(), limit);
    if (read.over_limit || read.count <= 0) return read;
  }
}

TEST(ReadUpToTest, KeepsUpToTheLimitAndTellsOneByteMore) {
  struct Case {
    const char* name;
    size_t size;
    size_t limit;
    size_t piece;
    bool over;
  } cases[] = {
      {"empty source", 0, 10, SIZE_MAX, false},
      {"no limit left for an empty source", 0, 0, SIZE_MAX, false},
      {"one byte over a limit of nothing", 1, 0, SIZE_MAX, true},
      {"exactly the limit", 10, 10, SIZE_MAX, false},
      {"one byte more", 11, 10, SIZE_MAX, true},
      {"far more", 1 << 20, 10, SIZE_MAX, true},
      {"beyond the first room, in small pieces", 200'000, 1 << 20, 1000, false},
      {"the limit beyond the first room, one byte more", 200'001, 200'000, SIZE_MAX, true},
  };
  for (const Case& c : cases) {
    Source source{std::string(c.size, 'x'), c.piece};
    std::string content;
    const LimitedRead read = ReadAll(source, c.limit, content);
    EXPECT_EQ(read.over_limit, c.over) << c.name;
    EXPECT_EQ(read.count, c.over ? 1 : 0) << c.name;
    EXPECT_EQ(content, std::string(std::min(c.size, c.limit), 'x')) << c.name;
    // Never asked for more than the limit leaves, whatever room the text has.
    EXPECT_LE(source.largest_ask, std::max<size_t>(c.limit, 1)) << c.name;
  }
}

TEST(ReadUpToTest, FailureIsPassedOnAndKeepsWhatCameBefore) {
  Source source{"abc", SIZE_MAX, /*fails=*/true};
  std::string content;
  const LimitedRead read = ReadAll(source, 100, content);
  EXPECT_EQ(read.count, -1);
  EXPECT_FALSE(read.over_limit);
  EXPECT_EQ(content, "abc");
}

TEST(ReadUpToTest, ReadsIntoTheRoomTheCallerReserved) {
  Source source{std::string(kReadChunk * 3, 'r')};
  std::string content;
  content.reserve(kReadChunk * 3 + 1);
  const char* buffer = content.data();
  EXPECT_EQ(ReadAll(source, SIZE_MAX, content).count, 0);
  EXPECT_EQ(content.size(), kReadChunk * 3);
  EXPECT_EQ(content.data(), buffer);  // neither moved nor grown, the end of the source included
}

TEST(ReadUpToTest, SmallSourceTakesNoMoreRoomThanItNeeds) {
  Source source{std::string(700, 's')};
  std::string content;
  EXPECT_EQ(ReadAll(source, SIZE_MAX, content).count, 0);
  EXPECT_EQ(content.size(), 700u);
  EXPECT_LT(content.capacity(), kDirectRoom);
}

}  // namespace
}  // namespace platform
