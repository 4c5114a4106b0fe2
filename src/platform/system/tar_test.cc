#include "platform/system/tar.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/system/process.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

using testing_support::TempDir;

const std::string kLongDir = "long/" + std::string(60, 'd') + "/" + std::string(60, 'e');
const std::string kLongName = kLongDir + "/deep.pem";  // over the 100 bytes of a ustar name
const std::string kUnicodeName = "\xc3\xbcn\xc3\xaf" "code.pem";
const std::string kBig(2'500'000, 'x');  // more than one read buffer
// Far more than any member here, except where a test is about the limit.
const ByteLimit kNoLimitHere{64 << 20, "64 MiB"};

// Output of a /bin/sh script run in `dir`.
std::string ShellOutput(const TempDir& dir, const std::string& script) {
  auto out = RunProcess("/bin/sh", {"-c", "cd \"$1\" && " + script, "sh", dir.path()}, kNoLimitHere,
                        {std::chrono::minutes(5), "5 min"});
  EXPECT_TRUE(out.has_value()) << script << ": " << (out ? "" : out.error().message);
  return out ? out->standard_output : "";
}

// One tree of files, archived by GNU tar in pax and GNU form and by git archive.
class TarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.Write("certs/site.pem", "SITE");
    tree_.Write(kLongName, "DEEP");
    tree_.Write(kUnicodeName, "UNI");
    tree_.Write("big.bin", kBig);
    ShellOutput(tree_, "ln -s certs/site.pem link");
  }

  std::string Tar(const std::string& options) {
    return ShellOutput(tree_, "tar -cf - " + options + " certs long '" + kUnicodeName + "' big.bin link");
  }

  std::string GitArchive() {
    return ShellOutput(tree_,
                       "export HOME=\"$PWD\" GIT_CONFIG_NOSYSTEM=1;"
                       "git init -q . && git add -A && "
                       "git -c user.name=t -c user.email=t@localhost commit -qm init && git archive HEAD");
  }

  TempDir tree_;
};

TEST_F(TarTest, FindsMembersByExactName) {
  struct Archive {
    const char* label;
    std::string bytes;
  } archives[] = {
      {"pax", Tar("--format=pax")},
      {"gnu", Tar("--format=gnu")},
      {"git archive", GitArchive()},
  };
  struct Case {
    std::string name;
    std::string content;
  } cases[] = {
      {"certs/site.pem", "SITE"},
      {kLongName, "DEEP"},  // from a pax or GNU long-name header
      {kUnicodeName, "UNI"},
      {"big.bin", kBig},
      {"link", ""},  // a symbolic link has no data
      {"./certs/site.pem", ""},
      {"certs/site.pem/", ""},
      {"CERTS/site.pem", ""},
      {"certs", ""},
      {"certs/", ""},
      {"site.pem", ""},
      {"missing.pem", ""},
      {"pax_global_header", ""},  // git's commit id header is no member
      {"", ""},
  };
  for (const Archive& archive : archives) {
    ASSERT_GT(archive.bytes.size(), 1024u) << archive.label;
    for (const Case& c : cases) {
      auto content = ExtractMember(archive.bytes, c.name, kNoLimitHere);
      ASSERT_TRUE(content.has_value()) << archive.label << " " << c.name << ": " << content.error().message;
      EXPECT_TRUE(*content == c.content) << archive.label << " " << c.name << ": " << content->size() << " bytes";
    }
  }
}

TEST_F(TarTest, NamesAreNotNormalised) {
  std::string dotted = ShellOutput(tree_, "tar -cf - ./certs");
  EXPECT_EQ(ExtractMember(dotted, "./certs/site.pem", kNoLimitHere).value_or("?"), "SITE");
  EXPECT_EQ(ExtractMember(dotted, "certs/site.pem", kNoLimitHere).value_or("?"), "");
}

TEST_F(TarTest, FirstOfTwoMembersWithTheSameNameCounts) {
  std::string archive = ShellOutput(tree_,
                                    "tar -cf both.tar certs/site.pem && echo NEWER > certs/site.pem && "
                                    "tar -rf both.tar certs/site.pem && cat both.tar");
  EXPECT_EQ(ExtractMember(archive, "certs/site.pem", kNoLimitHere).value_or("?"), "SITE");
}

TEST_F(TarTest, EmptyArchivesHaveNoMembers) {
  for (const std::string& archive : {std::string(), std::string(1024, '\0'), Tar("--format=pax --exclude='*'")}) {
    auto content = ExtractMember(archive, "certs/site.pem", kNoLimitHere);
    ASSERT_TRUE(content.has_value()) << archive.size() << ": " << content.error().message;
    EXPECT_EQ(*content, "");
  }
}

TEST_F(TarTest, TruncatedArchiveIsUnexpectedEof) {
  std::string full = Tar("--format=pax");
  size_t big = full.find(std::string(4096, 'x'));  // where the data of "big.bin" begins
  ASSERT_NE(big, std::string::npos);
  // A lookup that reaches the cut fails, whether the cut lies in a header or in data.
  for (size_t cut : {size_t{1}, size_t{100}, size_t{511}, size_t{700}, size_t{1500}, big - 10, big + 1000}) {
    auto content = ExtractMember(std::string_view(full).substr(0, cut), "missing.pem", kNoLimitHere);
    ASSERT_FALSE(content.has_value()) << "cut at " << cut;
    EXPECT_EQ(content.error().message, "unexpected EOF") << "cut at " << cut;
  }
  // So does the copy of a member whose data is cut off.
  for (size_t cut : {big + 1000, big + kBig.size() - 1}) {
    auto content = ExtractMember(std::string_view(full).substr(0, cut), "big.bin", kNoLimitHere);
    ASSERT_FALSE(content.has_value()) << "cut at " << cut;
    EXPECT_EQ(content.error().message, "unexpected EOF") << "cut at " << cut;
  }
}

TEST_F(TarTest, MemberOverTheLimitFails) {
  const std::string archive = Tar("--format=pax");
  auto exact = ExtractMember(archive, "big.bin", {kBig.size(), "2.5 MB"});
  ASSERT_TRUE(exact.has_value()) << exact.error().message;
  EXPECT_EQ(exact->size(), kBig.size());
  auto over = ExtractMember(archive, "big.bin", {kBig.size() - 1, "2.5 MB"});
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message, R"(tar member "big.bin": larger than 2.5 MB)");
  // The limit bounds each member on its own: a small one is read whole.
  EXPECT_EQ(ExtractMember(archive, "certs/site.pem", {4, "4 bytes"}).value_or("?"), "SITE");
}

TEST_F(TarTest, SparseMemberIsBoundedByTheLimitNotByItsArchive) {
  // A few kilobytes of archive stand for 2 GiB of member data, nearly all of it holes.
  for (const char* format : {"gnu", "pax"}) {
    const std::string archive = ShellOutput(
        tree_, std::string("truncate -s 2G sparse.bin && printf end >> sparse.bin && tar -S --format=") +
                   format + " -cf - sparse.bin && rm sparse.bin");
    ASSERT_LT(archive.size(), 1u << 20) << format;
    auto content = ExtractMember(archive, "sparse.bin", {16 << 20, "16 MiB"});
    ASSERT_FALSE(content.has_value()) << format;
    EXPECT_EQ(content.error().message, R"(tar member "sparse.bin": larger than 16 MiB)") << format;
  }
}

TEST_F(TarTest, OutputThatIsNoTarArchive) {
  std::string text(4000, 'z');
  std::string gzipped = ShellOutput(tree_, "tar -czf - certs big.bin");
  for (const std::string& bytes : {text, gzipped}) {
    auto content = ExtractMember(bytes, "certs/site.pem", kNoLimitHere);
    ASSERT_FALSE(content.has_value());
    EXPECT_EQ(content.error().message, "Unrecognized archive format");
  }
}

}  // namespace
}  // namespace platform
