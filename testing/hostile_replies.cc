#include "testing/hostile_replies.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace testing_support {
namespace {

// Each match of the bomb's deflate block copies this many bytes (the longest match deflate has).
constexpr uint64_t kMatchLength = 258;

// Bits written the deflate way: values from their lowest bit, Huffman codes from their highest.
class BitWriter {
 public:
  void Value(uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) Bit((value >> i) & 1);
  }
  void Code(uint32_t code, int bits) {
    for (int i = bits - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  uint64_t bits() const { return bits_; }
  std::string& bytes() { return bytes_; }

 private:
  void Bit(uint32_t bit) {
    if (bits_ % 8 == 0) bytes_.push_back('\0');
    if (bit) bytes_.back() = static_cast<char>(bytes_.back() | (1 << (bits_ % 8)));
    ++bits_;
  }
  std::string bytes_;
  uint64_t bits_ = 0;
};

// One dynamic-Huffman deflate block up to its first literal, a zero byte. Its literal/length
// code has three symbols: 285 (a match of 258 bytes) with the one-bit code 0, the literal 0 as
// 10 and the end of block as 11; its distance code has one symbol, distance 1, coded 0. Each
// further match thus takes two zero bits and copies 258 zero bytes.
BitWriter BlockHead() {
  BitWriter w;
  w.Value(1, 1);   // BFINAL
  w.Value(2, 2);   // dynamic Huffman codes
  w.Value(29, 5);  // HLIT: 286 literal/length codes
  w.Value(0, 5);   // HDIST: 1 distance code
  w.Value(14, 4);  // HCLEN: 18 code length codes
  // Code length code lengths in their fixed order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1:
  // 18 (a run of zeros) gets 1 bit (code 0), the lengths 1 and 2 get 2 bits (codes 10, 11).
  for (uint32_t length : {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2}) w.Value(length, 3);
  const auto length = [&](int value) { w.Code(value == 1 ? 0b10 : 0b11, 2); };
  const auto zeros = [&](uint32_t count) {
    w.Code(0, 1);
    w.Value(count - 11, 7);
  };
  length(2);  // literal 0
  zeros(138);
  zeros(117);  // literals 1 to 255
  length(2);   // end of block
  zeros(28);   // lengths 257 to 284
  length(1);   // length 258
  length(1);   // distance 1
  w.Code(0b10, 2);  // the literal zero that the matches copy
  return w;
}

// The CRC-32 of `n` zero bytes, by squaring the operator of one zero bit over GF(2) rather than
// running over gigabytes.
uint32_t Gf2Times(const uint32_t* matrix, uint32_t vector) {
  uint32_t sum = 0;
  for (int i = 0; vector != 0; vector >>= 1, ++i) {
    if (vector & 1) sum ^= matrix[i];
  }
  return sum;
}
void Gf2Square(uint32_t* square, const uint32_t* matrix) {
  for (int i = 0; i < 32; ++i) square[i] = Gf2Times(matrix, matrix[i]);
}
uint32_t ZerosCrc32(uint64_t n) {
  uint32_t odd[32];
  uint32_t even[32];
  odd[0] = 0xedb88320u;  // one zero bit
  for (int i = 1; i < 32; ++i) odd[i] = 1u << (i - 1);
  Gf2Square(even, odd);  // two zero bits
  Gf2Square(odd, even);  // four
  uint32_t crc = 0xffffffffu;
  while (n != 0) {
    Gf2Square(even, odd);  // one zero byte, then 4, 16, ...
    if (n & 1) crc = Gf2Times(even, crc);
    n >>= 1;
    if (n == 0) break;
    Gf2Square(odd, even);  // 2, 8, 32, ...
    if (n & 1) crc = Gf2Times(odd, crc);
    n >>= 1;
  }
  return crc ^ 0xffffffffu;
}

uint64_t Matches(uint64_t decoded) { return decoded <= 1 ? 0 : (decoded - 1 + kMatchLength - 1) / kMatchLength; }

}  // namespace

uint64_t GzipBombSize(uint64_t decoded) { return 1 + Matches(decoded) * kMatchLength; }

Reply GzipBomb(uint64_t decoded) {
  const uint64_t size = GzipBombSize(decoded);
  BitWriter head = BlockHead();
  // The matches are all zero bits; the end-of-block code (11) follows them.
  const uint64_t end_bit = head.bits() + 2 * Matches(decoded);
  const uint64_t total_bytes = (end_bit + 2 + 7) / 8;
  std::string prefix("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  std::string block = std::move(head.bytes());
  // Between the head and the byte that holds the end-of-block code lie only zero bytes, which
  // are counted rather than kept.
  uint64_t zeros = 0;
  std::string tail;
  uint64_t tail_start = end_bit / 8;
  if (tail_start < block.size()) {
    block.resize(total_bytes, '\0');
    tail_start = 0;
  } else {
    zeros = tail_start - block.size();
    tail.assign(total_bytes - tail_start, '\0');
  }
  std::string& holder = tail_start == 0 ? block : tail;
  for (uint64_t bit = end_bit; bit < end_bit + 2; ++bit) {
    char& byte = holder[bit / 8 - tail_start];
    byte = static_cast<char>(byte | (1 << (bit % 8)));
  }
  prefix += block;
  tail += GzipTrailer(ZerosCrc32(size), static_cast<uint32_t>(size));

  struct State {
    std::string prefix;
    uint64_t zeros;
    std::string tail;
    int stage = 0;
  };
  auto state = std::make_shared<State>(State{std::move(prefix), zeros, std::move(tail)});
  Reply r;
  r.headers.emplace_back("Content-Encoding", "gzip");
  r.stream = [state]() -> std::optional<std::string> {
    static const std::string kZeros(64 * 1024, '\0');
    if (state->stage == 0) {
      state->stage = 1;
      return state->prefix;
    }
    if (state->zeros > 0) {
      const uint64_t n = std::min<uint64_t>(state->zeros, kZeros.size());
      state->zeros -= n;
      return kZeros.substr(0, n);
    }
    if (state->stage == 1) {
      state->stage = 2;
      return state->tail;
    }
    return std::nullopt;
  };
  return r;
}

Reply EndlessBody(std::string prefix, std::string piece, std::chrono::milliseconds interval) {
  auto first = std::make_shared<std::optional<std::string>>(std::move(prefix));
  Reply r;
  r.stream = [first, piece = std::move(piece)]() -> std::optional<std::string> {
    if (*first) {
      std::string out = std::move(**first);
      first->reset();
      return out;
    }
    return piece;
  };
  r.stream_interval = interval;
  return r;
}

}  // namespace testing_support
