#include "json/text.hpp"

#include <cstdint>
#include <cstring>

namespace ostrel {

bool valid_utf8(std::string_view bytes) {
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    // Runs of ASCII, 32 bytes at a time: large files are checked whole.
    while (i + 32 <= size) {
      std::uint64_t words[4];
      std::memcpy(words, bytes.data() + i, 32);
      if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL) != 0) break;
      i += 32;
    }
    if (i >= size) break;
    const std::size_t length = utf8_character_length(bytes, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t invalid;
    const std::size_t length = utf8_character_length(bytes, i, &invalid);
    if (length) {
      text.append(bytes.substr(i, length));
      i += length;
    } else {
      text += "\xEF\xBF\xBD";
      i += invalid;
    }
  }
  return text;
}

std::size_t white_space_length(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte == ' ' || (byte >= 0x09 && byte <= 0x0d)) return 1;
  if (byte < 0x80) return 0;
  const auto at = [&](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  if (byte == 0xc2 && (at(pos + 1) == 0x85 || at(pos + 1) == 0xa0)) return 2;
  if (byte == 0xe1 && at(pos + 1) == 0x9a && at(pos + 2) == 0x80) return 3;  // U+1680
  if (byte == 0xe2 && at(pos + 1) == 0x80) {
    const unsigned third = at(pos + 2);
    // U+2000..U+200A, U+2028, U+2029, U+202F
    if ((third >= 0x80 && third <= 0x8a) || third == 0xa8 || third == 0xa9 || third == 0xaf) {
      return 3;
    }
  }
  if (byte == 0xe2 && at(pos + 1) == 0x81 && at(pos + 2) == 0x9f) return 3;  // U+205F
  if (byte == 0xe3 && at(pos + 1) == 0x80 && at(pos + 2) == 0x80) return 3;  // U+3000
  return 0;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (const std::size_t length = white_space_length(text, begin)) begin += length;
  std::size_t end = text.size();
  // Unicode white space is at most 3 bytes long: step back over whole characters.
  while (end > begin) {
    std::size_t step = 0;
    for (std::size_t length = 1; length <= 3 && length <= end - begin; ++length) {
      if (white_space_length(text, end - length) == length) {
        step = length;
        break;
      }
    }
    if (step == 0) break;
    end -= step;
  }
  return text.substr(begin, end - begin);
}

std::string echo(std::string_view value) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Counted by their first bytes, so a broken sequence is never cut inside.
    if ((static_cast<unsigned char>(value[i]) & 0xC0) == 0x80) continue;
    if (characters++ == kEchoCharacters) return std::string(value.substr(0, i)) + "\u2026";
  }
  return std::string(value);
}

}  // namespace ostrel
