#include "platform/cert/der.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace platform::der {
namespace {

// Bytes from hexadecimal text; spaces are for reading.
std::string Bytes(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    i += 2;
  }
  return out;
}

TEST(DerTest, CheckedElementSizeTakesDerAndNothingElse) {
  struct Case {
    const char* name;
    std::string hex;
    std::optional<size_t> want;
  } cases[] = {
      {"empty sequence", "30 00", 2},
      {"sequence followed by more", "30 00 05 00", 2},
      {"boolean true and false", "30 06 01 01 ff 01 01 00", 8},
      {"boolean 0x01", "30 03 01 01 01", std::nullopt},
      {"boolean of two bytes", "30 04 01 02 00 00", std::nullopt},
      {"empty boolean", "30 02 01 00", std::nullopt},
      {"bit string, no unused bits", "03 02 00 ff", 4},
      {"bit string, unused bits clear", "03 02 07 80", 4},
      {"bit string, no bits at all", "03 01 00", 3},
      {"bit string, an unused bit set", "03 02 01 ff", std::nullopt},
      {"bit string, eight unused bits", "03 02 08 00", std::nullopt},
      {"bit string, unused bits but no bits", "03 01 01", std::nullopt},
      {"empty bit string", "03 00", std::nullopt},
      {"constructed bit string", "23 04 03 02 00 ff", std::nullopt},
      {"primitive sequence", "10 00", std::nullopt},
      {"primitive set inside a sequence", "30 02 11 00", std::nullopt},
      {"constructed set of sequences", "31 04 30 02 05 00", 6},
      {"end-of-contents", "00 00", std::nullopt},
      {"flaw deep inside", "30 07 a0 05 30 03 01 01 01", std::nullopt},
      {"primitive contents are not looked into", "04 03 01 01 01", 5},
      {"context tag, constructed", "a3 02 05 00", 4},
      {"indefinite length", "30 80 00 00", std::nullopt},
      {"long length form for a short length", "30 81 01 05", std::nullopt},
      {"length past the end", "30 03 05 00", std::nullopt},
      {"high tag number in short form", "1f 05 00", std::nullopt},
      {"high tag number", "9f 1f 00", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckedElementSize(Bytes(c.hex)), c.want) << c.name;
}

TEST(DerTest, ReaderGivesEachElementWithItsContentAndWholeEncoding) {
  const std::string data = Bytes("30 03 02 01 07 9f 1f 01 ff");
  Reader reader(data);
  const std::optional<Element> sequence = reader.Next();
  ASSERT_TRUE(sequence.has_value());
  EXPECT_TRUE(sequence->IsUniversal(kSequence) && sequence->constructed);
  EXPECT_EQ(sequence->content, Bytes("02 01 07"));
  EXPECT_EQ(sequence->encoded, Bytes("30 03 02 01 07"));
  const std::optional<Element> high = reader.Next();
  ASSERT_TRUE(high.has_value());
  EXPECT_TRUE(high->Is(TagClass::kContextSpecific, 31));
  EXPECT_EQ(high->encoded, Bytes("9f 1f 01 ff"));
  EXPECT_TRUE(reader.empty());
  // Framing that is not DER leaves the reader where it was.
  const std::string indefinite = Bytes("30 80 00 00");
  Reader stuck(indefinite);
  EXPECT_EQ(stuck.Next(), std::nullopt);
  EXPECT_EQ(stuck.Remaining(), indefinite.size());
}

TEST(DerTest, ReaderTakesAnyDefiniteLengthWhenAsked) {
  struct Case {
    const char* name;
    std::string hex;
    std::optional<size_t> content_size;  // nullopt: refused
  } cases[] = {
      {"short form", "04 01 aa", 1},
      {"four-byte long form for a short length", "04 84 00 00 00 01 aa", 1},
      {"long form for no content", "04 81 00", 0},
      {"leading zeros past four bytes", "04 86 00 00 00 00 00 01 aa", 1},
      {"five significant bytes", "04 85 01 00 00 00 00", std::nullopt},
      {"indefinite length", "30 80 00 00", std::nullopt},
      {"length past the end", "04 84 00 00 00 02 aa", std::nullopt},
      {"length bytes cut off", "04 84 00 00", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string data = Bytes(c.hex);
    Reader reader(data, Lengths::kAnyDefinite);
    const std::optional<Element> element = reader.Next();
    ASSERT_EQ(element.has_value(), c.content_size.has_value()) << c.name;
    if (element) {
      EXPECT_EQ(element->content.size(), *c.content_size) << c.name;
    }
    // The same bytes are DER only in the short form.
    Reader strict(data);
    EXPECT_EQ(strict.Next().has_value(), data[1] == '\x01') << c.name;
  }
}

TEST(DerTest, NestingIsBounded) {
  std::string nested = Bytes("05 00");
  for (int depth = 0; depth < 32; ++depth) nested = std::string("\x30", 1) + static_cast<char>(nested.size()) + nested;
  EXPECT_EQ(CheckedElementSize(nested), nested.size());
  const std::string deeper = std::string("\x30", 1) + static_cast<char>(nested.size()) + nested;
  EXPECT_EQ(CheckedElementSize(deeper), std::nullopt);
}

}  // namespace
}  // namespace platform::der
