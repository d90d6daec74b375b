#include "json/json_reader.hpp"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "json/json_bytes.hpp"
#include "json/text.hpp"

namespace ostrel {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The nearest double, whatever the process's locale (the desktop shell sets the user's).
double parse_double(const char* begin, const char* end, bool& finite) {
  double value = 0;
  auto [stop, error] = std::from_chars(begin, end, value);
  if (error == std::errc() && stop == end) {
    finite = std::isfinite(value);
    return value;
  }
  // Out of range: what strtod makes of it (an overflow gives infinity, an underflow the nearest
  // subnormal or zero).
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  std::string text(begin, end);
  value = strtod_l(text.c_str(), nullptr, c_locale);
  finite = std::isfinite(value);
  return value;
}

}  // namespace

JsonReader::JsonReader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {
  if (at_ < end_ && static_cast<unsigned char>(*at_) == 0xEF) {
    if (end_ - at_ >= 3 && static_cast<unsigned char>(at_[1]) == 0xBB &&
        static_cast<unsigned char>(at_[2]) == 0xBF) {
      at_ += 3;
    } else {
      fail();
    }
  }
}

bool JsonReader::fail() {
  failed_ = true;
  at_ = end_;
  return false;
}

void JsonReader::skip_white_space() {
  while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
}

char JsonReader::peek() {
  if (failed_) return 0;
  skip_white_space();
  return at_ < end_ ? *at_ : 0;
}

bool JsonReader::expect(char c) {
  skip_white_space();
  if (at_ == end_ || *at_ != c) return fail();
  ++at_;
  return true;
}

bool JsonReader::enter() {
  if (++depth_ > kMaxJsonDepth) return fail();
  return true;
}

bool JsonReader::begin_object() { return !failed_ && expect('{') && enter(); }

bool JsonReader::begin_array() { return !failed_ && expect('[') && enter(); }

bool JsonReader::next_item(char close, bool& first) {
  if (failed_) return false;
  skip_white_space();
  if (at_ < end_ && *at_ == close) {
    ++at_;
    --depth_;
    return false;
  }
  if (!first) {
    if (at_ == end_ || *at_ != ',') return fail();
    ++at_;
    skip_white_space();
  }
  first = false;
  return true;
}

bool JsonReader::member(bool& first, std::string& key) {
  if (!next_item('}', first)) return false;
  if (at_ == end_ || *at_ != '"' || !string_into(&key)) return fail();
  return expect(':');
}

bool JsonReader::element(bool& first) { return next_item(']', first); }

bool JsonReader::read_string(std::string& out) {
  if (failed_) return false;
  skip_white_space();
  if (at_ == end_ || *at_ != '"') return fail();
  return string_into(&out);
}

bool JsonReader::read_value(Json& out) { return !failed_ && value(&out); }

bool JsonReader::skip_value() { return !failed_ && value(nullptr); }

bool JsonReader::at_end() {
  if (failed_) return false;
  skip_white_space();
  // As for parse_json, a NUL byte where a token could start ends the text.
  return at_ == end_ || *at_ == '\0';
}

bool JsonReader::literal(std::string_view word) {
  if (static_cast<std::size_t>(end_ - at_) < word.size() ||
      std::memcmp(at_, word.data(), word.size()) != 0) {
    return fail();
  }
  at_ += word.size();
  return true;
}

bool JsonReader::code_point(unsigned& value) {
  if (end_ - at_ < 4) return fail();
  value = 0;
  for (int i = 0; i < 4; ++i) {
    int digit = hex_digit(at_[i]);
    if (digit < 0) return fail();
    value = value * 16 + static_cast<unsigned>(digit);
  }
  at_ += 4;
  return true;
}

// `at_` is on the opening quote. With `out` null the string is only checked.
bool JsonReader::string_into(std::string* out) {
  ++at_;
  if (out) out->clear();
  for (;;) {
    const char* run = at_;
    at_ = json_bytes::plain_run_end(at_, end_);
    if (out) out->append(run, static_cast<std::size_t>(at_ - run));
    if (at_ == end_) return fail();
    const auto c = static_cast<unsigned char>(*at_);
    if (c == '"') {
      ++at_;
      return true;
    }
    if (c >= 0x80) {
      std::size_t length =
          utf8_character_length(std::string_view(at_, static_cast<std::size_t>(end_ - at_)), 0);
      if (length == 0) return fail();
      if (out) out->append(at_, length);
      at_ += length;
      continue;
    }
    if (c != '\\') return fail();  // a control character
    if (++at_ == end_) return fail();
    char escaped = *at_++;
    char plain = 0;
    switch (escaped) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': {
        unsigned code = 0;
        if (!code_point(code)) return false;
        if (code >= 0xDC00 && code <= 0xDFFF) return fail();  // a low surrogate alone
        if (code >= 0xD800 && code <= 0xDBFF) {
          unsigned low = 0;
          if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return fail();
          at_ += 2;
          if (!code_point(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) return fail();
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out) append_utf8(*out, code);
        continue;
      }
      default: return fail();
    }
    if (out) *out += plain;
  }
}

// The number at `at_`, in the form the parser gives it: without fraction or exponent an
// unsigned integer (no sign) or a signed one, unless it does not fit, else a double; a double
// that is not finite fails.
bool JsonReader::number(Json* out) {
  const char* start = at_;
  if (*at_ == '-') ++at_;
  if (at_ == end_ || !is_digit(*at_)) return fail();
  if (*at_ == '0') {
    ++at_;
  } else {
    while (at_ < end_ && is_digit(*at_)) ++at_;
  }
  bool integral = true;
  if (at_ < end_ && *at_ == '.') {
    integral = false;
    ++at_;
    if (at_ == end_ || !is_digit(*at_)) return fail();
    while (at_ < end_ && is_digit(*at_)) ++at_;
  }
  if (at_ < end_ && (*at_ == 'e' || *at_ == 'E')) {
    integral = false;
    ++at_;
    if (at_ < end_ && (*at_ == '+' || *at_ == '-')) ++at_;
    if (at_ == end_ || !is_digit(*at_)) return fail();
    while (at_ < end_ && is_digit(*at_)) ++at_;
  }
  if (integral) {
    if (*start == '-') {
      std::int64_t value = 0;
      auto [stop, error] = std::from_chars(start, at_, value);
      if (error == std::errc() && stop == at_) {
        if (out) *out = value;
        return true;
      }
    } else {
      std::uint64_t value = 0;
      auto [stop, error] = std::from_chars(start, at_, value);
      if (error == std::errc() && stop == at_) {
        if (out) *out = value;
        return true;
      }
    }
  }
  bool finite = false;
  double value = parse_double(start, at_, finite);
  if (!finite) return fail();
  if (out) *out = value;
  return true;
}

bool JsonReader::value(Json* out) {
  skip_white_space();
  if (at_ == end_) return fail();
  switch (*at_) {
    case '{': {
      ++at_;
      if (!enter()) return false;
      Json::object_t* object = nullptr;
      if (out) {
        *out = Json::object();
        object = out->get_ptr<Json::object_t*>();
      }
      bool first = true;
      std::string key;
      while (member(first, key)) {
        Json* slot = nullptr;
        if (object) {
          // Keys mostly come in order: the hint makes each insertion constant time. An equal
          // key finds the earlier member, whose value the later one replaces.
          slot = &object->emplace_hint(object->end(), std::move(key), nullptr)->second;
        }
        if (!value(slot)) return false;
      }
      return !failed_;
    }
    case '[': {
      ++at_;
      if (!enter()) return false;
      Json::array_t* array = nullptr;
      if (out) {
        *out = Json::array();
        array = out->get_ptr<Json::array_t*>();
      }
      bool first = true;
      while (element(first)) {
        Json* slot = array ? &array->emplace_back() : nullptr;
        if (!value(slot)) return false;
      }
      return !failed_;
    }
    case '"': {
      if (!out) return string_into(nullptr);
      std::string text;
      if (!string_into(&text)) return false;
      *out = std::move(text);
      return true;
    }
    case 't':
      if (!literal("true")) return false;
      if (out) *out = true;
      return true;
    case 'f':
      if (!literal("false")) return false;
      if (out) *out = false;
      return true;
    case 'n':
      if (!literal("null")) return false;
      if (out) *out = nullptr;
      return true;
    default:
      if (*at_ == '-' || is_digit(*at_)) return number(out);
      return fail();
  }
}

}  // namespace ostrel
