/*
 * Checks ScanXmlTag on literal texts: one test looks closely at a single tag's attributes and
 * offsets, the other runs a table of short inputs through each outcome and kind. The incomplete
 * rows are cut off at different points of a tag, as they would be when a stream arrives in pieces.
 */
#include "platform/net/opening/xml_tags.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::opening {
namespace {

using Outcome = XmlScan::Outcome;

TEST(XmlTags, ScansOneTagAfterTheTextBeforeIt) {
  // The value of z ends at the second quote, so the third one follows it directly where white
  // space or the tag's end is due.
  XmlScan scan = ScanXmlTag(" text & more <a:b x='1' y = \"a>b\"\n z='it''s'>rest");
  ASSERT_EQ(scan.outcome, Outcome::kMalformed);  // no white space between two attributes

  scan = ScanXmlTag(" text > more <a:b x='1' y = \"a>b\"\n>rest");
  ASSERT_EQ(scan.outcome, Outcome::kTag);
  EXPECT_EQ(scan.tag.kind, XmlTag::Kind::kStart);
  EXPECT_EQ(scan.tag.name, "a:b");
  ASSERT_EQ(scan.tag.attributes.size(), 2u);
  EXPECT_EQ(*scan.tag.Attribute("y"), "a>b");
  EXPECT_EQ(scan.tag.Attribute("z"), nullptr);
  // The 13 characters of " text > more " come first; the '>' among them does not count as a tag's
  // end.
  EXPECT_EQ(scan.tag_begin, 13u);
  EXPECT_EQ(scan.size, std::string_view(" text > more <a:b x='1' y = \"a>b\"\n>").size());
}

TEST(XmlTags, Kinds) {
  // Rows that expect no tag leave out the kind and name, which are then not compared.
  struct Case {
    std::string text;
    Outcome outcome;
    XmlTag::Kind kind = XmlTag::Kind::kStart;
    std::string name = "";
  } cases[] = {
      {"<a>", Outcome::kTag, XmlTag::Kind::kStart, "a"},
      {"<a/>", Outcome::kTag, XmlTag::Kind::kEmpty, "a"},
      {"<a x='1' />", Outcome::kTag, XmlTag::Kind::kEmpty, "a"},
      {"</a >", Outcome::kTag, XmlTag::Kind::kEnd, "a"},
      {"<?xml version='1.0'?>", Outcome::kTag, XmlTag::Kind::kDeclaration, ""},
      {"<![CDATA[<a>]]><b>", Outcome::kTag, XmlTag::Kind::kStart, "b"},
      {"", Outcome::kIncomplete},
      {"text only", Outcome::kIncomplete},
      {"<", Outcome::kIncomplete},
      {"<a x='>", Outcome::kIncomplete},
      {"<a x", Outcome::kIncomplete},
      {"<a /", Outcome::kIncomplete},
      {"</a", Outcome::kIncomplete},
      {"<?x", Outcome::kIncomplete},
      {"<?xml version='1.0'>", Outcome::kIncomplete},
      {"<![CDA", Outcome::kIncomplete},
      {"<![CDATA[a>", Outcome::kIncomplete},
      {"<!-- c -->", Outcome::kMalformed},
      {"<!DOCTYPE x>", Outcome::kMalformed},
      {"<?php?>", Outcome::kMalformed},
      {"<?xml-stylesheet?>", Outcome::kMalformed},
      {"<>", Outcome::kMalformed},
      {"< a>", Outcome::kMalformed},
      {"</a b>", Outcome::kMalformed},
      {"<a x>", Outcome::kMalformed},
      {"<a x=1>", Outcome::kMalformed},
      {"<a x='<'>", Outcome::kMalformed},
      {"<a /x>", Outcome::kMalformed},
  };
  for (const Case& c : cases) {
    const XmlScan scan = ScanXmlTag(c.text);
    EXPECT_EQ(scan.outcome, c.outcome) << c.text;
    if (scan.outcome == Outcome::kTag && c.outcome == Outcome::kTag) {
      EXPECT_EQ(scan.tag.kind, c.kind) << c.text;
      EXPECT_EQ(scan.tag.name, c.name) << c.text;
      // Each row that yields a tag ends with that tag, so the size is the whole length. In the
      // CDATA row that is 15 bytes passed over plus 3 for "<b>".
      EXPECT_EQ(scan.size, c.text.size()) << c.text;
    }
  }
}

}  // namespace
}  // namespace platform::opening
