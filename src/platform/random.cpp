#include "platform/random.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace ostrel::platform {

namespace {

void fill_random(void* buffer, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    ssize_t got = getrandom(bytes, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("system random source unavailable");
    }
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
}

std::array<unsigned char, 16> uuid_v4_bytes() {
  std::array<unsigned char, 16> bytes;
  fill_random(bytes.data(), bytes.size());
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  return bytes;
}

std::string hex(const std::array<unsigned char, 16>& bytes, bool hyphens) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) text += '-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0f];
  }
  return text;
}

}  // namespace

std::string uuid_v4_hyphenated() { return hex(uuid_v4_bytes(), true); }

std::string uuid_v4_simple() { return hex(uuid_v4_bytes(), false); }

std::string random_alphanumeric(std::size_t length) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string text;
  text.reserve(length);
  while (text.size() < length) {
    unsigned char byte;
    fill_random(&byte, 1);
    // 248 = 4 * 62: rejecting the rest keeps every character equally likely.
    if (byte < 248) text += kAlphabet[byte % kAlphabet.size()];
  }
  return text;
}

}  // namespace ostrel::platform
