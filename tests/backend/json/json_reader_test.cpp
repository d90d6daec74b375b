#include "json/json_reader.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/json_texts.hpp"

namespace ostrel {
namespace {

using testing::TextMaker;
using testing::typed;

// What the reader makes of a whole text, or none when it refuses it.
std::optional<Json> read_whole(std::string_view text) {
  JsonReader reader(text);
  Json value;
  if (!reader.read_value(value) || !reader.at_end()) return std::nullopt;
  return value;
}

void expect_same_as_parse_json(const std::string& text) {
  SCOPED_TRACE(Json(text).dump(-1, ' ', true, Json::error_handler_t::replace));
  auto expected = parse_json(text);
  auto read = read_whole(text);
  ASSERT_EQ(read.has_value(), expected.has_value()) << (expected ? "" : expected.error());
  if (read) {
    EXPECT_EQ(typed(*read), typed(*expected));
  }
}

TEST(JsonReader, AcceptsAndRefusesWhatParseJsonDoes) {
  const char* texts[] = {
      // accepted
      "{}", "[]", " \t\r\n{\"a\" : [1, 2.5, -0, -0.0, 1e2, 1E-2, 0.1e+1]} \n", "\"\\u00e9\\/\\b\\f\\n\\r\\t\"",
      "\"\\ud83d\\ude00\"", "\"\\u0000\"", "\xEF\xBB\xBF{}", "[true,false,null]", "18446744073709551615",
      "18446744073709551616", "-9223372036854775808", "-9223372036854775809", "1e-400", "123456789012345678901234567890",
      "{\"a\":1,\"a\":{\"b\":2}}", "{\"b\":1,\"a\":2,\"c\":[{}]}", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\"", "\"\x7F\"",
      // refused
      "", " ", "{", "[1,]", "{\"a\":1,}", "{,}", "[,1]", "01", "-", "1.", ".5", "+1", "1e", "1e+", "--1", "1e400",
      "-1e400", "nul", "nulll", "tru", "True", "{\"a\" 1}", "{\"a\":1 \"b\":2}", "[1 2]", "{1:2}", "\"\\x\"",
      "\"\\u12\"", "\"\\ud800\"", "\"\\udc00\"", "\"\\ud800\\u0041\"", "\"a\nb\"", "\"\x01\"", "\"\xFF\"", "\"\xC3\"",
      "\"\xC0\xAF\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\xEF\xBB{}", "\xEF{}", "{} {}", "[] x", "/*c*/{}",
      "{}//", "\"abc", "[\"a\""};
  for (const char* text : texts) expect_same_as_parse_json(text);
  // A NUL byte between tokens ends the text for the parser; inside a string it is refused.
  for (std::string text : {std::string("[1]\0", 4), std::string("[1]\0garbage", 11),
                           std::string("\0[1]", 4), std::string("[1,\0]", 5),
                           std::string("\"a\0b\"", 5), std::string("-0\0", 3)}) {
    expect_same_as_parse_json(text);
  }
}

TEST(JsonReader, RefusesContainersNestedDeeperThanTheLimit) {
  for (std::size_t depth : {kMaxJsonDepth, kMaxJsonDepth + 1}) {
    std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    std::string objects;
    for (std::size_t i = 0; i < depth; ++i) objects += "{\"k\":";
    objects += "0" + std::string(depth, '}');
    for (const std::string& text : {arrays, objects}) {
      auto read = read_whole(text);
      EXPECT_EQ(read.has_value(), depth <= kMaxJsonDepth) << depth;
      expect_same_as_parse_json(text);
    }
  }
  // Depth is nesting, not the count of containers.
  std::string wide = "[";
  for (int i = 0; i < 2000; ++i) wide += "[],";
  wide += "[]]";
  EXPECT_TRUE(read_whole(wide));
}

TEST(JsonReader, ReadsMembersOneByOne) {
  JsonReader reader(R"( {"skip": {"deep": [1, {"x": null}]}, "text": "a\"b", "list": [1, "two"], "n": 3} )");
  ASSERT_TRUE(reader.begin_object());
  bool first = true;
  std::string key;
  std::vector<std::string> seen;
  while (reader.member(first, key)) {
    seen.push_back(key);
    if (key == "text") {
      std::string text;
      ASSERT_EQ(reader.peek(), '"');
      ASSERT_TRUE(reader.read_string(text));
      EXPECT_EQ(text, "a\"b");
    } else if (key == "list") {
      ASSERT_TRUE(reader.begin_array());
      bool first_element = true;
      std::vector<Json> elements;
      while (reader.element(first_element)) ASSERT_TRUE(reader.read_value(elements.emplace_back()));
      EXPECT_EQ(compact_json(Json(elements)), R"([1,"two"])");
    } else {
      ASSERT_TRUE(reader.skip_value());
    }
  }
  EXPECT_FALSE(reader.failed());
  EXPECT_TRUE(reader.at_end());
  EXPECT_EQ(seen, (std::vector<std::string>{"skip", "text", "list", "n"}));

  JsonReader broken(R"({"a": [1, 2})");
  ASSERT_TRUE(broken.begin_object());
  first = true;
  while (broken.member(first, key)) broken.skip_value();
  EXPECT_TRUE(broken.failed());
  EXPECT_FALSE(broken.at_end());
}

TEST(JsonReader, AgreesWithParseJsonOnSeededRandomTexts) {
  TextMaker maker(20261216);
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = maker.space() + maker.value(0) + maker.space();
    if (maker.pick(3) == 0) text = maker.damaged(text);
    if (maker.pick(20) == 0) text = "\xEF\xBB\xBF" + text;
    expect_same_as_parse_json(text);
    if (HasFailure()) return;
    accepted += parse_json(text).has_value();
  }
  // Both halves of the grammar were exercised.
  EXPECT_GT(accepted, 1000);
  EXPECT_LT(accepted, 2900);
}

}  // namespace
}  // namespace ostrel
