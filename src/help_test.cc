#include "help.h"

#include <gtest/gtest.h>

#include <string>

#include "settings.h"

namespace {

TEST(HelpText, LinesFitEightyColumnsAndTheTextEndsWithALineFeed) {
  std::string_view text = HelpText();
  ASSERT_TRUE(text.ends_with("\n"));
  EXPECT_FALSE(text.ends_with("\n\n"));
  size_t start = 0;
  int line = 1;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    EXPECT_LE(end - start, 80u) << "line " << line << ": " << text.substr(start, end - start);
    EXPECT_EQ(text.substr(start, end - start).find('\t'), std::string_view::npos) << line;
    start = end + 1;
    ++line;
  }
}

TEST(HelpText, BlocksInOrder) {
  std::string text(HelpText());
  const std::string blocks[] = {
      "# Lapse Watch\n\n",
      "standard output",
      "standard\ninput.\n",
      "resource type and where to find the\nresource:\n\n"
      "- certificate <file path|url|git+ssh>\n"
      "- tls <url>\n"
      "- cloudflare:bearer <user-api-token>\n"
      "- cloudflare:bearer <account-id> <account-api-token>\n"
      "- gandi.net:bearer <token>\n\n",
      "hash (#)",
      "\nAn example file might read:\n\n```\n# ",
      "\ncertificate https://",
      "\ncloudflare:bearer ",
      "\ngandi.net:bearer ",
      "\ncertificate git+ssh://",
      "\ntls https://",
      "\n```\n\n",
      std::string(settings::kWebPage),
  };
  EXPECT_TRUE(text.starts_with(blocks[0]));
  size_t at = 0;
  for (const std::string& block : blocks) {
    size_t found = text.find(block, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << block;
    at = found + block.size();
  }
}

}  // namespace
