#include "core/legal.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

#include "core/legal_tree.h"
#include "platform/system/file.h"
#include "testing/memory_stream.h"

namespace core {
namespace {

using testing_support::MemoryStream;

std::string Written(const LegalTree& tree) {
  MemoryStream out;
  EXPECT_TRUE(WriteLegal(out.file(), tree));
  return out.str();
}

TEST(LegalTree, ListsDirectoriesInByteOrder) {
  const TreeEntry entries[] = {
      {"b", "B"}, {"a/LICENSE", "A"}, {"a.b", ""}, {"\xC3\xA9", ""}, {"Z", ""}, {"empty", "", true},
  };
  const LegalTree tree(entries);
  auto root = tree.ReadDir(".");
  ASSERT_TRUE(root);
  std::string names;
  for (const TreeDirEntry& e : *root) names += e.name + (e.is_directory ? "/ " : " ");
  EXPECT_EQ(names, "Z a/ a.b b empty/ \xC3\xA9 ");

  EXPECT_EQ(tree.ReadDir("a")->size(), 1u);
  EXPECT_TRUE(tree.ReadDir("empty")->empty());
  EXPECT_EQ(tree.ReadDir("nope").error().message, "open nope: no such file or directory");
  EXPECT_FALSE(tree.ReadDir("b"));
  EXPECT_EQ(*tree.Open("a/LICENSE"), "A");
  EXPECT_EQ(tree.Open("a/nope").error().message, "open a/nope: no such file or directory");

  auto sub = tree.Sub("a");
  ASSERT_TRUE(sub);
  EXPECT_EQ(*sub->Open("LICENSE"), "A");
  EXPECT_FALSE(sub->Open("a/LICENSE"));
  EXPECT_FALSE(tree.Sub("b"));
}

TEST(Legal, WritesEveryFileDepthFirstInByteOrder) {
  const TreeEntry entries[] = {
      {"b", "no final line feed"},
      {"LICENSE.txt", "Own licence.\n"},
      {"a/LICENSE", "A's licence.\n"},
      {"a/z/LICENSE", ""},  // empty: heading, empty line, one more line feed
      {"a.b", "dot\n"},     // after everything in a, although "a.b" < "a/..." as whole paths
      {"empty", "", true},  // nothing at all
      {"\xC3\xA9", "last\n"},
  };
  EXPECT_EQ(Written(LegalTree(entries)),
            "# LICENSE.txt\n\nOwn licence.\n\n"
            "# a/LICENSE\n\nA's licence.\n\n"
            "# a/z/LICENSE\n\n\n"
            "# a.b\n\ndot\n\n"
            "# b\n\nno final line feed\n"
            "# \xC3\xA9\n\nlast\n\n");
}

TEST(Legal, EmptyTreeWritesNothing) {
  const TreeEntry entries[] = {{"x", "", true}, {"x/y", "", true}};
  EXPECT_EQ(Written(LegalTree(entries)), "");
}

TEST(Legal, WriteFailureEndsTheWalk) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> full(std::fopen("/dev/full", "w"), std::fclose);
  ASSERT_NE(full, nullptr);
  std::setvbuf(full.get(), nullptr, _IONBF, 0);
  const TreeEntry entries[] = {{"LICENSE.txt", "x\n"}};
  platform::Status written = WriteLegal(full.get(), LegalTree(entries));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "write output: no space left on device");
}

// The notices built into the program are the files of the source tree, byte for byte.
TEST(LegalTree, EmbeddedNoticesAreTheSourceTree) {
  auto notices = EmbeddedLegalSubtree("legal-notices");
  ASSERT_TRUE(notices);
  EXPECT_EQ(*EmbeddedLegalSubtree("legal-notices"), *notices);  // one tree for the process
  EXPECT_FALSE(EmbeddedLegalSubtree("nope"));

  auto root = (*notices)->ReadDir(".");
  ASSERT_TRUE(root);
  ASSERT_FALSE(root->empty());
  EXPECT_EQ(root->front().name, "LICENSE.txt");
  const std::string source = std::string(LAPSEWATCH_SOURCE_DIR) + "/src/legal-notices/";
  EXPECT_EQ(*(*notices)->Open("LICENSE.txt"), *platform::ReadFile(source + "LICENSE.txt"));
  for (size_t i = 1; i < root->size(); ++i) {
    const TreeDirEntry& component = (*root)[i];
    SCOPED_TRACE(component.name);
    EXPECT_TRUE(component.is_directory);
    for (char c : component.name) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(c)));
    auto notice = (*notices)->Open(component.name + "/LICENSE");
    ASSERT_TRUE(notice);
    EXPECT_EQ(*notice, *platform::ReadFile(source + component.name + "/LICENSE"));
  }
  for (const char* component : {"curl", "openssl", "nlohmann-json", "libarchive", "utf8proc"}) {
    EXPECT_TRUE((*notices)->Open(std::string(component) + "/LICENSE")) << component;
  }
}

}  // namespace
}  // namespace core
