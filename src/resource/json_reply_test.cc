/*
 * Checks the decoder through both entry points: whole bodies go through Decode into a Sample, and
 * bodies cut into pieces come from a scripted reader. Most tests are tables of a body and the
 * exact error text, so a reworded message in the decoder or the stream fails here. Each table row
 * starts from a fresh record, which keeps a value left by one row from passing for the result of
 * the next. The last test covers the length limit of a single text.
 */
#include "resource/json_reply.h"

#include <gtest/gtest.h>

#include <deque>

namespace resource::json_reply {
namespace {

// A record with one field of every kind, nested like the token replies.
struct Sample {
  // The zero values matter: the decoder leaves a field alone on null or a missing key, and the
  // tests tell "untouched" by them.
  bool flag = false;
  std::string text;
  int32_t number = 0;
  struct {
    std::string status;
    std::optional<platform::Instant> when;
  } inner;

  // The list holds pointers into this record, so the record must stay in place and alive until
  // decoding is done. The keys are string literals, which the string_view members may refer to for
  // good.
  Object Fields() {
    return {{"flag", &flag},
            {"text", &text},
            {"number", &number},
            {"Inner", Object{{"status", &inner.status}, {"when", &inner.when}}}};
  }
};

platform::Status Decode(std::string_view body, Sample& s) { return DecodeFirstValue(body, s.Fields()); }

// Hands out the given pieces, then the end of the body (or an error in its place).
ChunkReader Pieces(std::vector<std::string> pieces, std::optional<std::string> error = std::nullopt,
                   int* calls = nullptr) {
  // std::function needs a copyable callable, and a copy must go on where the other stopped, so the
  // queue is shared and not captured by value.
  auto queue = std::make_shared<std::deque<std::string>>(pieces.begin(), pieces.end());
  return [queue, error, calls]() -> platform::Result<std::string> {
    if (calls != nullptr) ++*calls;
    // Once the pieces are used up, each further call gives the same end or the same error again.
    if (queue->empty()) {
      if (error) return platform::Fail(*error);
      return std::string();
    }
    // The piece is moved out before pop_front destroys its element.
    std::string piece = std::move(queue->front());
    queue->pop_front();
    return piece;
  };
}

TEST(JsonReply, FillsFieldsByExactThenCaseInsensitiveKey) {
  Sample s;
  // No key except "unknown" is spelled as declared, so each goes through the second,
  // case-insensitive pass. The "flag" inside the unknown array must not overwrite the true read
  // earlier.
  ASSERT_TRUE(Decode(R"({"FLAG":true,"Text":"hi","nUmBeR":-7,"inner":{"Status":"active",)"
                     R"("WHEN":"2024-05-31T23:30:00-01:00"},"unknown":[1,{"flag":false}]})",
                     s));
  EXPECT_TRUE(s.flag);
  EXPECT_EQ(s.text, "hi");
  EXPECT_EQ(s.number, -7);
  EXPECT_EQ(s.inner.status, "active");
  ASSERT_TRUE(s.inner.when.has_value());
  // The instant keeps the offset it was written with: -01:00 is -3600 seconds. In UTC the moment
  // is already 2024-06-01 00:30, yet the date is formatted as 2024-05-31.
  EXPECT_EQ(s.inner.when->offset_seconds, -3600);
  EXPECT_EQ(platform::FormatDate(*s.inner.when), "2024-05-31");
}

TEST(JsonReply, KeysApplyInOrderAndMatchBySimpleCaseMapping) {
  Sample s;
  // Both spellings find the same field, and the later one in the body wins, even where the earlier
  // one matched exactly.
  ASSERT_TRUE(Decode(R"({"flag":true,"FLAG":false,"text":"a","Text":"b"})", s));
  EXPECT_FALSE(s.flag);
  EXPECT_EQ(s.text, "b");
  // U+017F LONG S maps to "s" in both directions of simple case mapping.
  Sample t;
  // The doubled backslash leaves a JSON escape in the body, so the parser turns it into U+017F
  // before the key is looked up.
  ASSERT_TRUE(Decode("{\"Inner\":{\"\\u017Ftatus\":\"long s\"}}", t));
  EXPECT_EQ(t.inner.status, "long s");
}

TEST(JsonReply, NullAndMissingLeaveZeroValues) {
  // The top-level null passes although the root must otherwise be an object, because the null
  // handler takes the value without checking a type.
  for (const char* body : {"null", " null ", "{}", R"({"flag":null,"text":null,"number":null,"Inner":null})",
                           R"({"Inner":{"when":null,"status":null}})"}) {
    Sample s;
    ASSERT_TRUE(Decode(body, s)) << body;
    EXPECT_FALSE(s.flag);
    EXPECT_EQ(s.text, "");
    EXPECT_EQ(s.number, 0);
    EXPECT_EQ(s.inner.status, "");
    EXPECT_FALSE(s.inner.when.has_value());
  }
}

TEST(JsonReply, ReadsOnlyTheFirstValue) {
  // The second body would give 6 if reading went on, and the others would fail with a syntax
  // error.
  for (const char* body : {R"({"number":5} trailing garbage)", R"({"number":5}{"number":6})",
                           "{\"number\":5}\n\xFF\xFE", R"({"number":5}])"}) {
    Sample s;
    ASSERT_TRUE(Decode(body, s)) << body;
    EXPECT_EQ(s.number, 5);
  }
}

TEST(JsonReply, StopsReadingWhenTheFirstValueIsComplete) {
  // The reader is not asked again after the piece that closes the value, so a server that keeps
  // sending cannot hold the check until its deadline.
  int calls = 0;
  Sample s;
  // The text is split inside the string, so two calls are needed to close the object. A third call
  // would hand out "never read" and raise the count to 3.
  ASSERT_TRUE(DecodeFirstValue(Pieces({R"({"text":"par)", R"(ts"})", "never read"}, "must not be reached", &calls),
                               s.Fields()));
  EXPECT_EQ(s.text, "parts");
  EXPECT_EQ(calls, 2);
}

TEST(JsonReply, WholeNumbersWithinThirtyTwoBits) {
  struct Case {
    const char* literal;
    std::optional<int32_t> value;
    const char* error;
  };
  // The rows sit on both sides of each boundary. 4294967296 is 2^32 and would become 0 if it were
  // cut to 32 bits unchecked. The two 20-digit numbers do not fit 64 bits and reach the decoder as
  // floats. 10E-1 equals 1 but is refused for its exponent, since the literal is judged and not
  // the value.
  const Case cases[] = {
      {"0", 0, nullptr},
      {"-0", 0, nullptr},
      {"2147483647", 2147483647, nullptr},
      {"-2147483648", INT32_MIN, nullptr},
      {"2147483648", std::nullopt, "json: number: out of range for a 32-bit integer"},
      {"-2147483649", std::nullopt, "json: number: out of range for a 32-bit integer"},
      {"4294967296", std::nullopt, "json: number: out of range for a 32-bit integer"},
      {"18446744073709551616", std::nullopt, "json: number: out of range for a 32-bit integer"},
      {"-99999999999999999999", std::nullopt, "json: number: out of range for a 32-bit integer"},
      {"1.0", std::nullopt, "json: number: not a whole number"},
      {"1.5", std::nullopt, "json: number: not a whole number"},
      {"1e0", std::nullopt, "json: number: not a whole number"},
      {"10E-1", std::nullopt, "json: number: not a whole number"},
      {"\"5\"", std::nullopt, "json: number: expected number, got string"},
      {"true", std::nullopt, "json: number: expected number, got boolean"},
  };
  for (const Case& c : cases) {
    Sample s;
    auto status = Decode(std::string(R"({"number":)") + c.literal + "}", s);
    // A row has either a value or an error; error is null in the rows that succeed and must not be
    // read there.
    if (c.value) {
      ASSERT_TRUE(status) << c.literal << ": " << status.error().message;
      EXPECT_EQ(s.number, *c.value) << c.literal;
    } else {
      ASSERT_FALSE(status) << c.literal;
      EXPECT_EQ(status.error().message, c.error) << c.literal;
    }
  }
}

TEST(JsonReply, WrongTypesFail) {
  struct Case {
    const char* body;
    const char* error;
  };
  // The message names the innermost declared key and no path, so a wrong status inside Inner reads
  // "json: status". A value that is itself the whole body is named "reply". In {"text":["a"]} the
  // array is the mismatch, and its element fills nothing.
  const Case cases[] = {
      {R"({"flag":"true"})", "json: flag: expected boolean, got string"},
      {R"({"flag":1})", "json: flag: expected boolean, got number"},
      {R"({"text":5})", "json: text: expected string, got number"},
      {R"({"text":["a"]})", "json: text: expected string, got array"},
      {R"({"Inner":"x"})", "json: Inner: expected object, got string"},
      {R"({"Inner":{"status":{}}})", "json: status: expected string, got object"},
      {R"({"Inner":{"when":""}})", "json: when: not an RFC 3339 date-time"},
      {R"({"Inner":{"when":"2024-05-31"}})", "json: when: not an RFC 3339 date-time"},
      {R"({"Inner":{"when":5}})", "json: when: expected string, got number"},
      {"[]", "json: reply: expected object, got array"},
      {"\"text\"", "json: reply: expected object, got string"},
      {"true", "json: reply: expected object, got boolean"},
      {"5 ", "json: reply: expected object, got number"},
      // The first wrong type is the one reported.
      {R"({"flag":1,"text":2})", "json: flag: expected boolean, got number"},
  };
  for (const Case& c : cases) {
    Sample s;
    auto status = Decode(c.body, s);
    ASSERT_FALSE(status) << c.body;
    EXPECT_EQ(status.error().message, c.error) << c.body;
  }
}

TEST(JsonReply, EmptyBrokenAndMalformedBodies) {
  struct Case {
    const char* body;
    const char* error;
  };
  // "EOF" means that nothing but white space came; after any other byte a break-off is "unexpected
  // EOF". Syntax errors count bytes from 1: in {"a" 1} the digit found in place of the colon is
  // the sixth byte, and the raw line feed inside the text is the eleventh.
  const Case cases[] = {
      {"", "EOF"},
      {" \n\t ", "EOF"},
      {"{", "unexpected EOF"},
      {R"({"text":"abc)", "unexpected EOF"},
      {R"({"number":12)", "unexpected EOF"},
      {R"({"flag":tru)", "unexpected EOF"},
      {"nul", "unexpected EOF"},
      {"-", "unexpected EOF"},
      // A break-off is reported even after a value of the wrong type.
      {R"({"flag":"x",)", "unexpected EOF"},
      {"}", "json: syntax error at byte 1"},
      {R"({"a" 1})", "json: syntax error at byte 6"},
      {R"({"text":'x'})", "json: syntax error at byte 9"},
      {"{\"text\":\"a\nb\"}", "json: syntax error at byte 11"},
  };
  for (const Case& c : cases) {
    Sample s;
    auto status = Decode(c.body, s);
    ASSERT_FALSE(status) << c.body;
    EXPECT_EQ(status.error().message, c.error) << c.body;
  }
}

TEST(JsonReply, InvalidUtf8ReadsAsReplacementCharacters) {
  Sample s;
  ASSERT_TRUE(Decode("{\"text\":\"a\xFF" "b\xE2\x82" "c\xED\xA0\x80\"}", s));
  // Each invalid byte gives one U+FFFD: one for the lone FF, two for the sequence that "c" cuts
  // short, and three for ED A0 80, which encodes a surrogate.
  EXPECT_EQ(s.text, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  // A valid sequence split between two pieces stays whole; one cut off by the end does not.
  Sample t;
  // The first character is split two bytes to one and the second two to two, so the stream has to
  // hold back the tail of a piece twice.
  ASSERT_TRUE(DecodeFirstValue(Pieces({"{\"text\":\"\xE2\x82", "\xAC\xF0\x9F", "\x98\x80\"}"}), t.Fields()));
  EXPECT_EQ(t.text, "\xE2\x82\xAC\xF0\x9F\x98\x80");
  Sample u;
  // The two bytes held back are given up at the end of the body, and the text is still open then,
  // so the break-off is what gets reported.
  auto status = DecodeFirstValue(Pieces({"{\"text\":\"\xE2\x82"}), u.Fields());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "unexpected EOF");
}

TEST(JsonReply, ReadingErrorsPassUnchanged) {
  Sample s;
  // The text is still open when the reader fails; its message must come out without a "json: "
  // prefix and not as "unexpected EOF".
  auto status = DecodeFirstValue(Pieces({R"({"text":"slow)"}, "context deadline exceeded"), s.Fields());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "context deadline exceeded");
}

}  // namespace
}  // namespace resource::json_reply

namespace resource::json_reply {
namespace {

// A text may take half the content limit: the reader holds each text twice while reading it.
TEST(JsonReplyTextLimit, OneTextMayTakeHalfTheContentLimit) {
  // 8388608 bytes, written out here and not taken from the settings, so a change of the content
  // limit shows up as a failure.
  const size_t limit = 8u << 20;
  // After limit - 1 plain bytes it makes limit + 1 as written, one too many, although the decoded
  // text would be exactly at the limit.
  const std::string escaped_quote = "\\\"";  // two bytes as written, both counted
  const struct {
    std::string name;
    std::vector<std::string> pieces;
    std::string result;  // "" when decoding succeeds
  } cases[] = {
      {"each of many texts at the limit",
       {R"({"a":")", std::string(limit, 'a'), R"(","text":")", std::string(limit, 't'), R"("})"}, ""},
      {"one byte over", {R"({"text":")", std::string(limit + 1, 't'), R"("})"}, "json: text longer than 8 MiB"},
      {"escapes count as written", {R"({"text":")", std::string(limit - 1, 't') + escaped_quote, R"("})"},
       "json: text longer than 8 MiB"},
      {"a syntax error before it comes first", {R"({"a" 1 ")", std::string(limit + 1, 'x')}, "json: syntax error at byte 6"},
  };
  for (const auto& c : cases) {
    std::string text;
    // Only "text" is declared. In the first row the other full-length text belongs to a skipped
    // key, and both pass because the count starts anew at each opening quote.
    auto decoded = DecodeFirstValue(Pieces(c.pieces), {{"text", &text}});
    if (c.result.empty()) {
      // The streamed message is evaluated only if the expectation fails, so error() is not called
      // on a success.
      EXPECT_TRUE(decoded.has_value()) << c.name << ": " << decoded.error().message;
    } else {
      ASSERT_FALSE(decoded.has_value()) << c.name;
      EXPECT_EQ(decoded.error().message, c.result) << c.name;
    }
  }
}

}  // namespace
}  // namespace resource::json_reply
