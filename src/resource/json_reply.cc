/*
 * Fills the caller's records straight from the parser's events, without building a tree. A key
 * event looks up its field in the innermost open object and parks it in pending_; the value event
 * that follows takes it, checks the type and writes through the target pointer. stack_ holds the
 * field list of each open container, or null where nothing is to be filled. The handlers always
 * return true, so parsing goes on after a mismatch. Fields filled before a failure keep their new
 * values.
 */
#include "resource/json_reply.h"

#include <limits>

#include "platform/base/rfc3339.h"
#include "platform/base/text.h"
#include "resource/json_first_value.h"

namespace resource::json_reply {
namespace {

using json = nlohmann::json;

// Two full passes, so an exact key wins even over a case-insensitive match declared before it. The
// result points into the object, which must outlive it.
const Field* FindField(const Object& object, std::string_view key) {
  for (const Field& f : object) {
    if (f.key == key) return &f;
  }
  for (const Field& f : object) {
    if (platform::EqualSimpleFold(f.key, key)) return &f;
  }
  return nullptr;
}

// Names the JSON type a target takes, for error texts. A new pointer type in Target does not
// compile until it has an overload here.
const char* WantedType(const Target& target) {
  struct Visitor {
    const char* operator()(bool*) const { return "boolean"; }
    const char* operator()(std::string*) const { return "string"; }
    const char* operator()(std::optional<std::string>*) const { return "string"; }
    const char* operator()(int32_t*) const { return "number"; }
    const char* operator()(std::optional<platform::Instant>*) const { return "string"; }
    const char* operator()(const Object&) const { return "object"; }
  };
  return std::visit(Visitor{}, target);
}

// Streams the first value into the declared fields. A value of the wrong type is remembered as
// the error and skipped, so that a body that is also broken reports its break.
class Decoder : public FirstValueHandler {
 public:
  explicit Decoder(const Object& root) : root_(root), root_field_{"reply", Object{}} {}

  const std::optional<std::string>& error() const { return error_; }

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
  // Without the clamp 18446744073709551615 would turn into -1 and pass as an int32; as INT64_MAX
  // it fails the range check in Integer.
  bool number_unsigned(number_unsigned_t value) override {
    // Above the signed 64-bit range it is out of range all the same.
    return Integer(value > static_cast<number_unsigned_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(value));
  }
  // Whole numbers beyond 64 bits arrive here too, so the literal decides the message: 1.0 is not a
  // whole number, 18446744073709551616 is out of range.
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
    } else if (auto* o = std::get_if<std::optional<std::string>*>(&f->target)) {
      **o = std::move(value);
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
  // TakeValue must run before the push, because it knows the root value by the empty stack. A null
  // is pushed as well, so that end_object has its own entry to pop.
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
    // Inside a skipped object this stays null, so in {"unknown":{"flag":false}} the inner key does
    // not reach a declared flag.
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
 private:
  // The field that the value now being read fills, or null when it is skipped.
  const Field* TakeValue() {
    // The root value has no key, so a field named "reply" serves it and its errors. The list is
    // copied, but its pointers still lead to the caller's variables.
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
};

}  // namespace

platform::Status DecodeFirstValue(const ChunkReader& next, const Object& fields) {
  Decoder decoder(fields);
  // A reading error goes first: for {"flag":"x", the result is "unexpected EOF" and the type error
  // is dropped.
  if (auto read = ReadFirstValue(next, decoder); !read) return read;
  if (decoder.error()) return platform::Fail(*decoder.error());
  return {};
}

platform::Status DecodeFirstValue(std::string_view body, const Object& fields) {
  return DecodeFirstValue(WholeBody(body), fields);
}

}  // namespace resource::json_reply
