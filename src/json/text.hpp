#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel {

// Length of the well-formed UTF-8 character at `pos` (1 for ASCII), or 0 when none starts there:
// no overlong forms, no surrogates, nothing above U+10FFFF. On 0, `invalid` (when given) is the
// length of the maximal ill-formed subpart, the bytes one U+FFFD replaces.
inline std::size_t utf8_character_length(std::string_view text, std::size_t pos,
                                         std::size_t* invalid = nullptr) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(pos);
  if (invalid) *invalid = 1;
  if (lead < 0x80) return 1;
  std::size_t continuation;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= continuation; ++k) {
    if (pos + k >= text.size()) {
      if (invalid) *invalid = k;
      return 0;
    }
    const unsigned char next = byte(pos + k);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
      if (invalid) *invalid = k;
      return 0;
    }
  }
  return continuation + 1;
}

bool valid_utf8(std::string_view bytes);
// Every ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Byte length of the Unicode white-space character at `pos`, 0 when there is none.
std::size_t white_space_length(std::string_view text, std::size_t pos);
// Unicode white space removed from both ends.
std::string_view trim_white_space(std::string_view text);

// A value quoted in an error text: cut after its first 200 characters, "…" marking the cut, so an
// outsized input never makes an outsized message.
std::string echo(std::string_view value);
inline constexpr std::size_t kEchoCharacters = 200;

}  // namespace ostrel
