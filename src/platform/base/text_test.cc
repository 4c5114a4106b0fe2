#include "platform/base/text.h"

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

TEST(TextAscii, TrimsAndLowersAsciiBytesOnly) {
  struct TrimCase {
    std::string in, bytes, both, right;
  } trims[] = {
      {"", " \t", "", ""},
      {" \t a b\t ", " \t", "a b", " \t a b"},
      {"\r\n", " \t", "\r\n", "\r\n"},
      {"x \r\n\r", "\r\n", "x ", "x "},
      {"\u00a0x\u00a0", " \t", "\u00a0x\u00a0", "\u00a0x\u00a0"},  // no-break space is not ASCII
      {" \t ", " \t", "", ""},
  };
  for (const TrimCase& c : trims) {
    EXPECT_EQ(ascii::Trim(c.in, c.bytes), c.both) << Quote(c.in);
    EXPECT_EQ(ascii::TrimRight(c.in, c.bytes), c.right) << Quote(c.in);
  }

  EXPECT_EQ(ascii::Lower("HTTPS://Example.COM/Path-Z@[\\]"), "https://example.com/path-z@[\\]");
  EXPECT_EQ(ascii::Lower("\u00c9T\u00c9"), "\u00c9t\u00c9");  // É is not ASCII: unchanged
  EXPECT_EQ(ascii::LowerFirst("No such file or directory"), "no such file or directory");
  EXPECT_EQ(ascii::LowerFirst("I/O error"), "i/O error");  // only the first letter
  EXPECT_EQ(ascii::LowerFirst("already lower"), "already lower");
  EXPECT_EQ(ascii::LowerFirst(""), "");
  EXPECT_EQ(ascii::LowerFirst("\u00c9tat"), "\u00c9tat");
}

// Both folds on the same pairs: the ASCII one for protocol names, the Unicode one for JSON keys.
TEST(TextFold, AsciiAndUnicodeLetterCase) {
  struct Case {
    std::string a, b;
    bool ascii, unicode;
  } cases[] = {
      {"Content-Length", "content-LENGTH", true, true},
      {"", "", true, true},
      {"Location", "Locations", false, false},
      {"@", "`", false, false},  // the bytes just before A and after Z
      {"[", "{", false, false},
      {"\u00c9tat", "\u00e9TAT", false, true},  // beyond ASCII
      {"\u017ftatus", "Status", false, true},    // LONG S maps to s
      {"\u212a", "k", false, true},              // KELVIN SIGN maps to k
      {"\u00df", "ss", false, false},            // no fold that changes the length
      {"\xff", "\xef\xbf\xbd", false, true},    // an invalid byte reads as U+FFFD
  };
  for (const Case& c : cases) {
    for (const auto& [a, b] : {std::pair{c.a, c.b}, std::pair{c.b, c.a}}) {
      EXPECT_EQ(ascii::EqualFold(a, b), c.ascii) << Quote(a) << " / " << Quote(b);
      EXPECT_EQ(EqualSimpleFold(a, b), c.unicode) << Quote(a) << " / " << Quote(b);
    }
  }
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

std::string Escaped(std::string_view text) {
  std::string out;
  AppendEscaped(out, text);
  return out;
}

TEST(TextAppendEscaped, EscapesWhatQuoteEscapesButQuotesAndBackslashes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"www.example.com", "www.example.com"},
      {"\"Quote\" \\ Corp, Inc.", "\"Quote\" \\ Corp, Inc."},  // printable: unchanged
      {"h\u00e9llo \u65e5\u672c \U0001f600", "h\u00e9llo \u65e5\u672c \U0001f600"},
      {std::string("a\0b", 3), R"(a\x00b)"},
      {"x\ny\r\n", R"(x\ny\r\n)"},
      {"\t\a\b\f\v", R"(\t\a\b\f\v)"},
      {"\x1b[2J\x1b]0;title\x07", R"(\x1b[2J\x1b]0;title\a)"},
      {"\x7f", R"(\x7f)"},
      {"\u0080\u009b", R"(\u0080\u009b)"},                    // C1 controls
      {"abc\u202etxt.exe", R"(abc\u202etxt.exe)"},            // right-to-left override
      {"\u2028\u2029", R"(\u2028\u2029)"},                    // line and paragraph separators
      {"\u200b\ufeff\U000e0001", R"(\u200b\ufeff\U000e0001)"},
      {"\xff\xc3", R"(\xff\xc3)"},                            // invalid and truncated UTF-8
      {"\\x41", "\\x41"},  // a backslash stands as it is, even before what looks like an escape
  };
  for (const Case& c : cases) EXPECT_EQ(Escaped(c.in), c.want) << c.want;

  std::string appended = "kept ";
  AppendEscaped(appended, "a\nb");
  EXPECT_EQ(appended, R"(kept a\nb)");
}

TEST(TextAppendEscaped, LeavesQuotedTextAsItIs) {
  // Log lines hold texts already written by Quote; escaping them again changes nothing.
  for (const std::string& in : {std::string("a\"b\\c\n\x1b\xff\u202e\u00e9", 13), std::string(),
                               std::string("\0\u2028\U000e0001", 8)}) {
    const std::string quoted = Quote(in);
    EXPECT_EQ(Escaped(quoted), quoted);
    // The same table: inside the quotes, Quote writes what the escaping writes, less the escapes
    // of double quotes and backslashes.
    std::string plain;
    for (char c : in) plain += (c == '"' || c == '\\') ? '_' : c;
    EXPECT_EQ(Quote(plain), "\"" + Escaped(plain) + "\"");
  }
}

}  // namespace
}  // namespace platform
