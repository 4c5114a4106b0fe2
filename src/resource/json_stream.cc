#include "resource/json_stream.h"

#include "platform/base/text.h"
#include "settings.h"

namespace resource::json_reply {
namespace {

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

}  // namespace

ChunkStream::int_type ChunkStream::underflow() {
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

void ChunkStream::Sanitize() {
  current_.clear();
  std::string_view in = pending_;
  size_t i = 0;
  while (i < in.size()) {
    // ASCII, nearly all of a reply, goes over a run at a time.
    size_t run = i;
    while (run < in.size() && static_cast<unsigned char>(in[run]) < 0x80) ++run;
    if (run > i) {
      current_.append(in.substr(i, run - i));
      i = run;
      continue;
    }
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

void ChunkStream::CutAtTextLimit() {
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

}  // namespace resource::json_reply
