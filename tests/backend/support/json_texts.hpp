// Seeded random JSON texts in every spelling the grammar allows, for tests that compare a reader
// with parse_json.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "json/json_text.hpp"

namespace ostrel::testing {

// The value with the form of every number spelt out: compact text alone does not tell a signed
// from an unsigned integer, and records keep only integers that fit a signed one.
inline std::string typed(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_unsigned: return "u" + value.dump();
    case Json::value_t::number_integer: return "i" + value.dump();
    case Json::value_t::number_float: return "f" + value.dump();
    case Json::value_t::array: {
      std::string text = "[";
      for (const auto& element : value) text += typed(element) + ",";
      return text + "]";
    }
    case Json::value_t::object: {
      std::string text = "{";
      for (const auto& [key, member] : value.items()) text += Json(key).dump() + ":" + typed(member) + ",";
      return text + "}";
    }
    default: return value.dump();
  }
}

// Texts from a seed: values written with random white space, escapes, number forms, member
// orders and repeated keys, and some texts damaged in one place.
class TextMaker {
 public:
  explicit TextMaker(std::uint64_t seed) : random_(seed) {}

  int pick(int n) { return static_cast<int>(random_() % static_cast<std::uint64_t>(n)); }

  std::string space() {
    static const char* spaces[] = {"", "", "", " ", "\n  ", "\t", "\r\n", "  \n\t "};
    return spaces[pick(8)];
  }

  // A string's body in a random spelling: characters as they are or escaped.
  std::string string_body(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      auto c = static_cast<unsigned char>(text[i]);
      if (c == '"' || c == '\\') {
        out += pick(4) == 0 ? fmt::format("\\u{:04X}", c) : std::string("\\") + static_cast<char>(c);
      } else if (c < 0x20) {
        const char* short_form = c == '\n' ? "\\n" : c == '\t' ? "\\t" : c == '\b' ? "\\b" : c == '\f' ? "\\f" : c == '\r' ? "\\r" : nullptr;
        const bool upper = pick(2) == 0;
        out += short_form && pick(2) ? std::string(short_form)
               : upper               ? fmt::format("\\u{:04X}", c)
                                     : fmt::format("\\u{:04x}", c);
      } else if (c == '/' && pick(2)) {
        out += "\\/";
      } else if (c < 0x80 && pick(10) == 0) {
        out += fmt::format("\\u{:04x}", c);
      } else {
        out += static_cast<char>(c);
      }
    }
    return out;
  }

  std::string string() {
    static const std::vector<std::string> pieces = {
        "", "plain", "\"", "\\", "/", "caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x7F", "\n\t\r\b\f",
        std::string("\x00", 1), "\x01\x1f", "\xEF\xBF\xBD", "run-0001", "2024-05-01T10:00:00.250+00:00"};
    std::string text;
    for (int i = pick(4); i > 0; --i) text += pieces[static_cast<std::size_t>(pick(static_cast<int>(pieces.size())))];
    if (pick(12) == 0) {  // a surrogate pair written out
      return "\"" + string_body(text) + "\\ud83d\\ude00\"";
    }
    return "\"" + string_body(text) + "\"";
  }

  std::string number() {
    switch (pick(12)) {
      case 0: return "0";
      case 1: return "-0";
      case 2: return std::to_string(static_cast<std::int64_t>(random_()));
      case 3: return std::to_string(random_());
      case 4: return "18446744073709551616";
      case 5: return "-9223372036854775809";
      case 6: return fmt::format("{}.{}", pick(1000), pick(1000));
      case 7: return fmt::format("{}e{}{}", pick(100), pick(2) ? "-" : "+", pick(30));
      case 8: return fmt::format("-{}.{}E{}", pick(10), pick(100000), pick(300));
      case 9: return "1e-400";
      case 10: return fmt::format("{}", pick(2) ? 1.0 / 3.0 : 5e-324);
      default: return std::to_string(pick(100));
    }
  }

  std::string value(int depth) {
    switch (depth > 5 ? pick(6) : pick(9)) {
      case 0: return "null";
      case 1: return pick(2) ? "true" : "false";
      case 2:
      case 3: return number();
      case 4:
      case 5: return string();
      case 6:
      case 7: {
        std::string text = "[" + space();
        for (int i = pick(6); i > 0; --i) text += value(depth + 1) + space() + (i > 1 ? "," + space() : "");
        return text + "]";
      }
      default: return object(depth, {});
    }
  }

  // An object with members in any order and some keys twice; `fixed` members come among them.
  std::string object(int depth, std::vector<std::pair<std::string, std::string>> fixed) {
    static const char* keys[] = {"a", "b", "kind", "state", "\xC3\xA9t\xC3\xA9", "B", "_", "details"};
    std::vector<std::pair<std::string, std::string>> members = std::move(fixed);
    for (int i = pick(5); i > 0; --i) members.emplace_back("\"" + string_body(keys[pick(8)]) + "\"", value(depth + 1));
    if (!members.empty() && pick(4) == 0) members.push_back(members[static_cast<std::size_t>(pick(static_cast<int>(members.size())))]);
    std::shuffle(members.begin(), members.end(), random_);
    std::string text = "{" + space();
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i > 0) text += "," + space();
      text += members[i].first + space() + ":" + space() + members[i].second + space();
    }
    return text + "}";
  }

  // Some texts broken in one place: cut short, a byte changed, a byte added.
  std::string damaged(std::string text) {
    if (text.empty()) return text;
    auto at = static_cast<std::size_t>(pick(static_cast<int>(text.size())));
    switch (pick(3)) {
      case 0: return text.substr(0, at);
      case 1: text[at] = "{}[],:\"\\x0\x01\xFF"[pick(13)]; return text;
      default: return text.insert(at, 1, "{}[],:\"\\x0 \x80"[pick(13)]);
    }
  }

  std::mt19937_64& random() { return random_; }

 private:
  std::mt19937_64 random_;
};

}  // namespace ostrel::testing
