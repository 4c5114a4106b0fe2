#include "resource/json_reply.h"

#include <utf8proc.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <streambuf>

#include "platform/base/rfc3339.h"
#include "platform/base/text.h"
#include "settings.h"

namespace resource::json_reply {
namespace {

using json = nlohmann::json;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Whether `tail` (shorter than four bytes) may be the start of a multi-byte sequence that the
// next piece completes.
bool MayBeIncompleteSequence(std::string_view tail) {
  const auto lead = static_cast<unsigned char>(tail[0]);
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
  if (lead > 0xF4 || tail.size() >= length) return false;
  for (size_t i = 1; i < tail.size(); ++i) {
    if ((static_cast<unsigned char>(tail[i]) & 0xC0) != 0x80) return false;
  }
  return true;
}

// The JSON reader keeps a text twice while it reads it (as written and as decoded) and grows each
// copy by doubling, so a text as long as the whole content limit would make it hold three times
// the limit. One text may take half of it.
constexpr size_t kTextLimit = settings::kContentLimit.bytes / 2;

// Thrown out of the JSON reader when the body cannot be read further, or a text is too long: the
// reader's own way of ending, an error that quotes the token it was reading, would copy that token
// several times over. Caught in DecodeFirstValue, never leaves this file.
struct ReadStopped {};

// Feeds the JSON reader from a ChunkReader, one piece at a time, so that reading stops where the
// first value ends. Bytes that are not valid UTF-8 become U+FFFD on the way, which is how they
// read inside strings (outside strings any non-ASCII byte is a syntax error either way).
class ChunkBuffer : public std::streambuf {
 public:
  explicit ChunkBuffer(const ChunkReader& next) : next_(next) {}

  // Why reading stopped early: the reader's error, or a text beyond kTextLimit.
  const std::optional<platform::Error>& read_error() const { return read_error_; }
  // Bytes handed to the reader so far, and whether any of them was not JSON white space.
  size_t delivered() const { return delivered_; }
  bool saw_content() const { return saw_content_; }

 protected:
  int_type underflow() override {
    for (;;) {
      if (text_too_long_) {
        read_error_ = platform::Error{"json: text longer than " + std::to_string(kTextLimit >> 20) + " MiB"};
        throw ReadStopped{};
      }
      if (ended_) return traits_type::eof();
      auto piece = next_();
      if (!piece) {
        read_error_ = piece.error();
        ended_ = true;
        throw ReadStopped{};
      }
      if (piece->empty()) ended_ = true;
      pending_ += *piece;
      Sanitize();
      if (!current_.empty()) {
        setg(current_.data(), current_.data(), current_.data() + current_.size());
        return traits_type::to_int_type(current_[0]);
      }
    }
  }

 private:
  // Moves the complete part of pending_ into current_, replacing invalid bytes; keeps a possibly
  // incomplete sequence at the end for the next piece unless the body has ended.
  void Sanitize() {
    current_.clear();
    std::string_view in = pending_;
    size_t i = 0;
    while (i < in.size()) {
      const platform::DecodedRune d = platform::DecodeRune(in.substr(i));
      if (d.valid) {
        current_.append(in.substr(i, d.size));
        i += d.size;
        continue;
      }
      if (!ended_ && in.size() - i < 4 && MayBeIncompleteSequence(in.substr(i))) break;
      current_.append(kReplacement);
      ++i;
    }
    pending_.erase(0, i);
    CutAtTextLimit();
    delivered_ += current_.size();
    for (char c : current_) {
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
        saw_content_ = true;
        break;
      }
    }
  }

  // Follows the texts of current_ and cuts it where one grows beyond kTextLimit; the JSON reader
  // reads up to there (and may find a syntax error first), then the next underflow stops it.
  void CutAtTextLimit() {
    for (size_t k = 0; k < current_.size(); ++k) {
      const char c = current_[k];
      if (!in_text_) {
        if (c == '"') {
          in_text_ = true;
          text_bytes_ = 0;
        }
        continue;
      }
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_text_ = false;
        continue;
      }
      if (++text_bytes_ > kTextLimit) {
        current_.resize(k);
        text_too_long_ = true;
        return;
      }
    }
  }

  const ChunkReader& next_;
  std::string pending_;
  std::string current_;
  bool in_text_ = false;
  bool escaped_ = false;
  size_t text_bytes_ = 0;
  bool text_too_long_ = false;
  bool ended_ = false;
  std::optional<platform::Error> read_error_;
  size_t delivered_ = 0;
  bool saw_content_ = false;
};

// Letter case is ignored as Unicode simple case mapping does: per code point, so that no key
// matches by a fold that changes its length ("ß" against "ss").
bool EqualUnicodeFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    const platform::DecodedRune ra = platform::DecodeRune(a);
    const platform::DecodedRune rb = platform::DecodeRune(b);
    a.remove_prefix(ra.size);
    b.remove_prefix(rb.size);
    if (ra.rune == rb.rune) continue;
    const auto ca = static_cast<utf8proc_int32_t>(ra.rune);
    const auto cb = static_cast<utf8proc_int32_t>(rb.rune);
    if (utf8proc_tolower(ca) != utf8proc_tolower(cb) && utf8proc_toupper(ca) != utf8proc_toupper(cb)) {
      return false;
    }
  }
  return a.empty() && b.empty();
}

const Field* FindField(const Object& object, std::string_view key) {
  for (const Field& f : object) {
    if (f.key == key) return &f;
  }
  for (const Field& f : object) {
    if (EqualUnicodeFold(f.key, key)) return &f;
  }
  return nullptr;
}

const char* WantedType(const Target& target) {
  struct Visitor {
    const char* operator()(bool*) const { return "boolean"; }
    const char* operator()(std::string*) const { return "string"; }
    const char* operator()(int32_t*) const { return "number"; }
    const char* operator()(std::optional<platform::Instant>*) const { return "string"; }
    const char* operator()(const Object&) const { return "object"; }
  };
  return std::visit(Visitor{}, target);
}

// Streams the first value into the declared fields. A value of the wrong type is remembered as
// the error and skipped, so that a body that is also broken reports its break.
class Decoder : public nlohmann::json_sax<json> {
 public:
  explicit Decoder(const Object& root) : root_(root), root_field_{"reply", Object{}} {}

  const std::optional<std::string>& error() const { return error_; }
  const std::optional<size_t>& syntax_error_at() const { return syntax_error_at_; }

  bool null() override {
    TakeValue();
    return true;
  }
  bool boolean(bool value) override {
    const Field* f = TakeValue();
    if (f == nullptr) return true;
    if (auto* p = std::get_if<bool*>(&f->target)) {
      **p = value;
    } else {
      WrongType(*f, "boolean");
    }
    return true;
  }
  bool number_integer(number_integer_t value) override { return Integer(value); }
  bool number_unsigned(number_unsigned_t value) override {
    // Above the signed 64-bit range it is out of range all the same.
    return Integer(value > static_cast<number_unsigned_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(value));
  }
  bool number_float(number_float_t, const string_t& literal) override {
    const Field* f = TakeValue();
    if (f == nullptr) return true;
    if (!std::holds_alternative<int32_t*>(f->target)) {
      WrongType(*f, "number");
    } else if (literal.find_first_of(".eE") != std::string::npos) {
      Error(std::string(f->key) + ": not a whole number");
    } else {
      Error(std::string(f->key) + ": out of range for a 32-bit integer");  // beyond 64 bits
    }
    return true;
  }
  bool string(string_t& value) override {
    const Field* f = TakeValue();
    if (f == nullptr) return true;
    if (auto* p = std::get_if<std::string*>(&f->target)) {
      **p = std::move(value);
    } else if (auto* t = std::get_if<std::optional<platform::Instant>*>(&f->target)) {
      auto instant = platform::ParseRfc3339(value);
      if (instant) {
        **t = *instant;
      } else {
        Error(std::string(f->key) + ": " + instant.error().message);
      }
    } else {
      WrongType(*f, "string");
    }
    return true;
  }
  bool binary(binary_t&) override {
    TakeValue();
    return true;
  }
  bool start_object(std::size_t) override {
    const Field* f = TakeValue();
    const Object* object = nullptr;
    if (f != nullptr) {
      object = std::get_if<Object>(&f->target);
      if (object == nullptr) WrongType(*f, "object");
    }
    stack_.push_back(object);
    pending_ = nullptr;
    return true;
  }
  bool key(string_t& key) override {
    pending_ = stack_.back() != nullptr ? FindField(*stack_.back(), key) : nullptr;
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    const Field* f = TakeValue();
    if (f != nullptr) WrongType(*f, "array");
    stack_.push_back(nullptr);  // arrays fill nothing here
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
    syntax_error_at_ = position;
    return false;
  }

 private:
  // The field that the value now being read fills, or null when it is skipped.
  const Field* TakeValue() {
    if (stack_.empty()) {
      root_field_.target = root_;
      return &root_field_;
    }
    const Field* f = pending_;
    pending_ = nullptr;
    return f;
  }

  bool Integer(int64_t value) {
    const Field* f = TakeValue();
    if (f == nullptr) return true;
    auto* p = std::get_if<int32_t*>(&f->target);
    if (p == nullptr) {
      WrongType(*f, "number");
    } else if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
      Error(std::string(f->key) + ": out of range for a 32-bit integer");
    } else {
      **p = static_cast<int32_t>(value);
    }
    return true;
  }

  void WrongType(const Field& f, const char* got) {
    Error(std::string(f.key) + ": expected " + WantedType(f.target) + ", got " + got);
  }

  void Error(std::string message) {
    if (!error_) error_ = "json: " + std::move(message);
  }

  const Object& root_;
  Field root_field_;
  std::vector<const Object*> stack_;  // open containers; null for those skipped
  const Field* pending_ = nullptr;    // the field of the last key read
  std::optional<std::string> error_;
  std::optional<size_t> syntax_error_at_;
};

}  // namespace

platform::Status DecodeFirstValue(const ChunkReader& next, const Object& fields) {
  ChunkBuffer buffer(next);
  std::istream stream(&buffer);
  Decoder decoder(fields);
  bool parsed;
  try {
    parsed = json::sax_parse(stream, &decoder, json::input_format_t::json, /*strict=*/false);
  } catch (const ReadStopped&) {
    return std::unexpected(*buffer.read_error());
  } catch (const std::exception&) {
    return platform::Fail("json: cannot decode the reply");
  }
  if (!parsed) {
    if (buffer.read_error()) return std::unexpected(*buffer.read_error());
    // The reader counts the end of input as one more character when it stops there.
    if (decoder.syntax_error_at().value_or(0) > buffer.delivered()) {
      return platform::Fail(buffer.saw_content() ? "unexpected EOF" : "EOF");
    }
    return platform::Fail("json: syntax error at byte " + std::to_string(decoder.syntax_error_at().value_or(0)));
  }
  if (decoder.error()) return platform::Fail(*decoder.error());
  return {};
}

platform::Status DecodeFirstValue(std::string_view body, const Object& fields) {
  bool given = false;
  return DecodeFirstValue(
      [&]() -> platform::Result<std::string> {
        if (given) return std::string();
        given = true;
        return std::string(body);
      },
      fields);
}

}  // namespace resource::json_reply
