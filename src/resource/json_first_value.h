// The reading that every decoder of the services' JSON replies shares: the first JSON value of a
// body, read piece by piece through a SAX handler, under the bounds of json_stream.h (a text may
// take half the content limit; invalid UTF-8 reads as U+FFFD). The handler keeps what it needs
// and nothing more, so that a reply's size, or its depth, costs no memory beyond the parser's own
// bit a level.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/base/error.h"
#include "resource/json_reply.h"

namespace resource::json_reply {

// A handler of the first value's events. Its verdict on the value (a member of the wrong type,
// a missing part) is its own to keep; the reading ends only at the value's end or a syntax error.
class FirstValueHandler : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) final {
    syntax_error_at_ = position;
    return false;
  }
  const std::optional<size_t>& syntax_error_at() const { return syntax_error_at_; }

 private:
  std::optional<size_t> syntax_error_at_;
};

// A handler to which null, booleans, numbers and binary values are alike, their values unread:
// each of their events goes to Scalar(). Texts keep their own event.
class ScalarsAlikeHandler : public FirstValueHandler {
 public:
  bool null() final { return Scalar(); }
  bool boolean(bool) final { return Scalar(); }
  bool number_integer(number_integer_t) final { return Scalar(); }
  bool number_unsigned(number_unsigned_t) final { return Scalar(); }
  bool number_float(number_float_t, const string_t&) final { return Scalar(); }
  bool binary(binary_t&) final { return Scalar(); }

 protected:
  virtual bool Scalar() = 0;
};

// Reads the first JSON value from `next` through `handler`, taking it as soon as it is complete.
// Fails with the reader's error, "EOF" for an empty body, "unexpected EOF" for one that breaks
// off, "json: syntax error at byte N", or "json: text longer than 8 MiB".
platform::Status ReadFirstValue(const ChunkReader& next, FirstValueHandler& handler);

// The same, with a fault of the body's content (not JSON, cut off, a text too long) written after
// `lead`, such as "the registry's reply is not RDAP JSON: unexpected EOF", of the kind kProtocol
// unless it has one of its own (a text too long); the reader's own errors
// (a passed deadline, a broken connection, the client's limit) pass unchanged.
platform::Status ReadFirstValue(const ChunkReader& next, FirstValueHandler& handler, std::string_view lead);

// A ChunkReader over a body held whole in memory.
ChunkReader WholeBody(std::string_view body);

}  // namespace resource::json_reply
