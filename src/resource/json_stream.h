// The bytes of a reply as the JSON reader takes them, read piece by piece from a ChunkReader
// (json_reply.h), for the decoder's own use.
#pragma once

#include <cstddef>
#include <optional>
#include <streambuf>
#include <string>

#include "platform/base/error.h"
#include "resource/json_reply.h"

namespace resource::json_reply {

// Thrown out of the JSON reader when the body cannot be read further, or a text is too long: the
// reader's own way of ending, an error that quotes the token it was reading, would copy that token
// several times over. The decoder catches it; it never leaves the decoder.
struct ReadStopped {};

// Feeds the JSON reader from a ChunkReader, one piece at a time, so that reading stops where the
// first value ends. Bytes that are not valid UTF-8 become U+FFFD on the way, which is how they
// read inside strings (outside strings any non-ASCII byte is a syntax error either way). A read
// error, or a text longer than half the content limit, throws ReadStopped and is kept in
// read_error().
class ChunkStream : public std::streambuf {
 public:
  explicit ChunkStream(const ChunkReader& next) : next_(next) {}

  // Why reading stopped early: the reader's error, or "json: text longer than 8 MiB".
  const std::optional<platform::Error>& read_error() const { return read_error_; }
  // Bytes handed to the reader so far, and whether any of them was not JSON white space.
  size_t delivered() const { return delivered_; }
  bool saw_content() const { return saw_content_; }

 protected:
  int_type underflow() override;

 private:
  // Moves the complete part of pending_ into current_, replacing invalid bytes; keeps a possibly
  // incomplete sequence at the end for the next piece unless the body has ended.
  void Sanitize();
  // Follows the texts of current_ and cuts it where one grows beyond its limit; the JSON reader
  // reads up to there (and may find a syntax error first), then the next underflow stops it.
  void CutAtTextLimit();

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

}  // namespace resource::json_reply
