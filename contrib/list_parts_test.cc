#include "contrib/list_parts.h"

#include <gtest/gtest.h>

namespace contrib {
namespace {

using Parts = std::vector<std::vector<size_t>>;

TEST(ListPartsTest, InterleavesLinesOverAtMostOnePartPerLine) {
  EXPECT_EQ(InterleavedParts(7, 3), (Parts{{0, 3, 6}, {1, 4}, {2, 5}}));
  EXPECT_EQ(InterleavedParts(2, 32), (Parts{{0}, {1}}));
  EXPECT_EQ(InterleavedParts(3, 1), (Parts{{0, 1, 2}}));
  EXPECT_EQ(InterleavedParts(0, 4), Parts{});
}

TEST(ListPartsTest, APartKeepsTheNumbersOfItsLines) {
  const ResourceList list{"list.txt", {{2, "tls a"}, {5, "certificate b"}, {6, "tls c"}}};
  EXPECT_EQ(PartInput(list, {0, 2}), "\ntls a\n\n\n\ntls c\n");
  EXPECT_EQ(PartInput(list, {1}), "\n\n\n\ncertificate b\n");
  EXPECT_EQ(PartInput(list, {}), "");
}

}  // namespace
}  // namespace contrib
