#include "platform/text.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(TextTrimSpace, RemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f x \t", "x"},
      {"\u00a0\u2003x\u3000\u2029", "x"},      // no-break space, em space, ideographic space
      {"\u0085x\u0085", "x"},                   // next line
      {"\ufeffx", "\ufeffx"},                   // the byte-order mark is not white space
      {"\u200bx", "\u200bx"},                   // zero-width space is not White_Space
      {"\xa0x\xa0", "\xa0x\xa0"},               // a lone byte 0xA0 is invalid UTF-8
      {"x\xc2", "x\xc2"},                       // truncated sequence at the end
      {"  a b  ", "a b"},
      {"\u2003", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << Quote(c.in);
}

TEST(TextQuote, EscapesByTheQuotingRule) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x1f\x7f", 3), R"("\x00\x1f\x7f")"},
      {"\xff\xfe", R"("\xff\xfe")"},              // invalid UTF-8 bytes
      {"\xe2\x82", R"("\xe2\x82")"},              // truncated sequence, byte by byte
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},      // an encoded surrogate is invalid
      {"h\u00e9llo \u65e5\u672c", "\"h\u00e9llo \u65e5\u672c\""},  // printable stays
      {"\u00a0", R"("\u00a0")"},                  // no-break space is Zs, not printable
      {"\u200b\ufeff", R"("\u200b\ufeff")"},      // format characters
      {"\u0378", R"("\u0378")"},                  // unassigned
      {"\U000e0001", R"("\U000e0001")"},          // a format character above U+FFFF
      {"\U0001f600", "\"\U0001f600\""},           // emoji are symbols
      {"\ufffd", "\"\ufffd\""},                   // a real replacement character is printable
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
}

TEST(TextRedactToken, KeepsOnlyTheLastFourCharacters) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"abcd", "****"},
      {"abcde", "*bcde"},
      {" secret-token-1234", "**************1234"},
      {"\u00e9\u00e9\u00e9\u00e9\u00e9x", "**\u00e9\u00e9\u00e9x"},  // code points, not bytes
      {"\xff\xff\xff" "abcd", "***abcd"},                               // invalid bytes count one each
      {"ab\xff", "***"},
  };
  for (const Case& c : cases) EXPECT_EQ(RedactToken(c.in), c.want) << Quote(c.in);
}

TEST(TextMaskPassword, MasksOnlyThePassword) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"https://user:secret@host/c.pem", "https://user:***@host/c.pem"},
      {"https://user@host/c.pem", "https://user@host/c.pem"},
      {"https://host/c.pem", "https://host/c.pem"},
      {"ftp://u:p:q@h", "ftp://u:***@h"},
      {"https://u:p@x@host/a@b", "https://u:***@host/a@b"},   // last at sign of the authority
      {"https://host/u:p@x", "https://host/u:p@x"},           // at sign only in the path
      {"https://u:p@h?x#y", "https://u:***@h?x#y"},
      {"tls https://u:@h", "tls https://u:***@h"},
      {"no url here", "no url here"},
      {"https://:pw@h", "https://:***@h"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskPassword(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace platform
