// Byte-level helpers shared by the JSON text writer and reader.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace ostrel::json_bytes {

// Which single bytes a JSON string holds as they are.
struct PlainBytes {
  bool plain[256];
  constexpr PlainBytes() : plain() {
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  }
};
inline constexpr PlainBytes kPlainBytes;

// The bytes of `word` that a JSON string cannot hold as they are, each marked by its high bit.
// Only the lowest mark is sure to be exact: a borrow may mark bytes above a real one.
inline std::uint64_t stop_bytes(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  const std::uint64_t quote = word ^ (ones * '"');
  const std::uint64_t solidus = word ^ (ones * '\\');
  return (word | ((word - ones * 0x20) & ~word) | ((quote - ones) & ~quote) |
          ((solidus - ones) & ~solidus)) &
         highs;
}

// The first byte at or after `at` that a JSON string cannot hold as it is: a quotation mark, a
// reverse solidus, a control character, or the lead of a multi-byte character (which the
// caller checks). `end` when there is none. Eight bytes are tested at a time.
inline const char* plain_run_end(const char* at, const char* end) {
  static_assert(std::endian::native == std::endian::little);
  while (end - at >= 8) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if (std::uint64_t stops = stop_bytes(word)) return at + std::countr_zero(stops) / 8;
    at += 8;
  }
  while (at < end && kPlainBytes.plain[static_cast<unsigned char>(*at)]) ++at;
  return at;
}

// The end of a string that the writers below fill through a cursor: room is made ahead of
// each piece, so a piece costs a comparison and a copy instead of a call into std::string.
// The string holds indeterminate bytes past the cursor until the buffer is done with it.
class TextBuffer {
 public:
  explicit TextBuffer(std::string& text) : text_(text), used_(text.size()) {
    extend(std::max<std::size_t>(text_.capacity(), used_ + 256));
  }
  ~TextBuffer() { text_.resize(used_); }
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  [[gnu::always_inline]] void put(char c) {
    if (used_ == room_) [[unlikely]] extend(used_ * 2);
    data_[used_++] = c;
  }
  [[gnu::always_inline]] void put(const char* bytes, std::size_t count) {
    if (room_ - used_ < count) [[unlikely]] extend(std::max(used_ * 2, used_ + count));
    std::memcpy(data_ + used_, bytes, count);
    used_ += count;
  }
  template <std::size_t N>
  [[gnu::always_inline]] void put(const char (&literal)[N]) {
    put(literal, N - 1);
  }
  void fill(char c, std::size_t count) {
    if (room_ - used_ < count) [[unlikely]] extend(std::max(used_ * 2, used_ + count));
    std::memset(data_ + used_, c, count);
    used_ += count;
  }
  std::size_t size() const { return used_; }
  std::string_view view() const { return {data_, used_}; }
  void truncate(std::size_t size) { used_ = size; }

 private:
  [[gnu::noinline]] void extend(std::size_t size) {
    text_.resize_and_overwrite(size, [](char*, std::size_t room) { return room; });
    data_ = text_.data();
    room_ = text_.size();
  }

  std::string& text_;
  char* data_ = nullptr;
  std::size_t room_ = 0;
  std::size_t used_;
};

}  // namespace ostrel::json_bytes
