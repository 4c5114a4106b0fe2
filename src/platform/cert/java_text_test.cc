#include "platform/cert/java_text.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using namespace std::string_literals;

TEST(JavaText, ModifiedUtf8BecomesStandardUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"server", "server"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xC0\x80z", "a\0z"s},                                  // U+0000 in two bytes
      {"\xED\xA0\xBD\xED\xB8\x80", "\xF0\x9F\x98\x80"},          // U+1F600 as two surrogates
      {"\xED\xA0\xBDx", "\xED\xA0\xBDx"},                        // a surrogate without its partner
      {"\xFF\xC3", "\xFF\xC3"},                                  // no sequence at all
  };
  for (const auto& [java, utf8] : cases) {
    SCOPED_TRACE(java);
    EXPECT_EQ(FromJavaModifiedUtf8(java), utf8);
  }
}

TEST(JavaText, PasswordsBecomeJavaChars) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"a\xC3\xA9", "\x00\x61\x00\xE9"s},
      {"\xF0\x9F\x98\x80", "\xD8\x3D\xDE\x00"s},
      {"\xFF", "\xFF\xFD"},  // not UTF-8: U+FFFD
  };
  for (const auto& [utf8, units] : cases) {
    SCOPED_TRACE(utf8);
    EXPECT_EQ(Utf16BigEndian(utf8), units);
  }
}

}  // namespace
}  // namespace platform
