#include "json/json_text.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

using ::testing::HasSubstr;

TEST(PrettyJson, NestsWithTwoSpacesAndSortsKeys) {
  Json value = Json::parse(R"({"b":[1,{"d":null,"c":true}],"a":{},"e":[],"f":"x"})");
  auto text = pretty_json(value);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text,
            "{\n"
            "  \"a\": {},\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"c\": true,\n"
            "      \"d\": null\n"
            "    }\n"
            "  ],\n"
            "  \"e\": [],\n"
            "  \"f\": \"x\"\n"
            "}");
}

TEST(PrettyJson, EmptyContainersAndScalarsStandAlone) {
  EXPECT_EQ(pretty_json(Json::object()).value(), "{}");
  EXPECT_EQ(pretty_json(Json::array()).value(), "[]");
  EXPECT_EQ(pretty_json(Json("x")).value(), "\"x\"");
  EXPECT_EQ(pretty_json(Json(nullptr)).value(), "null");
}

TEST(PrettyJson, KeysInByteOrderNotLocaleOrder) {
  // Upper case (0x41..) before "_" (0x5F) before lower case; multi-byte UTF-8 after ASCII.
  Json value = Json::object();
  for (const char* key : {"\xC3\xA9t\xC3\xA9", "b", "_", "B", "a", "A"}) value[key] = 1;
  EXPECT_EQ(compact_json(value), "{\"A\":1,\"B\":1,\"_\":1,\"a\":1,\"b\":1,\"\xC3\xA9t\xC3\xA9\":1}");
}

struct EscapeCase {
  std::string input;
  std::string written;
};

class StringEscapes : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(StringEscapes, AreMinimal) {
  const auto& [input, written] = GetParam();
  EXPECT_EQ(pretty_json(Json(input)).value(), written);
  EXPECT_EQ(compact_json(Json(input)), written);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StringEscapes,
    ::testing::Values(EscapeCase{"quote \" here", R"("quote \" here")"},
                      EscapeCase{"back\\slash", R"("back\\slash")"},
                      EscapeCase{"\b\t\n\f\r", R"("\b\t\n\f\r")"},
                      EscapeCase{std::string("\x00", 1), R"("\u0000")"},
                      EscapeCase{"\x01\x1f\x0b", R"("\u0001\u001f\u000b")"},
                      EscapeCase{"/ slash stays", R"("/ slash stays")"},
                      EscapeCase{"\x7f", "\"\x7f\""},
                      EscapeCase{"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
                                 "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
                      EscapeCase{"\xE2\x80\xA8", "\"\xE2\x80\xA8\""}));

struct NumberCase {
  Json value;
  std::string written;
};

class Numbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(Numbers, UseShortestRoundTripForm) {
  const auto& [value, written] = GetParam();
  EXPECT_EQ(pretty_json(value).value(), written);
  EXPECT_EQ(compact_json(value), written);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Numbers,
    ::testing::Values(
        NumberCase{Json(1.0), "1.0"}, NumberCase{Json(-0.0), "-0.0"}, NumberCase{Json(0.0), "0.0"},
        NumberCase{Json(0.1), "0.1"}, NumberCase{Json(1.5), "1.5"},
        NumberCase{Json(123456789.0), "123456789.0"}, NumberCase{Json(1e300), "1e+300"},
        NumberCase{Json(5e-324), "5e-324"}, NumberCase{Json(0.30000000000000004), "0.30000000000000004"},
        NumberCase{Json(std::nan("")), "null"},
        NumberCase{Json(std::numeric_limits<double>::infinity()), "null"},
        NumberCase{Json(-std::numeric_limits<double>::infinity()), "null"},
        NumberCase{Json(std::uint64_t{18446744073709551615ull}), "18446744073709551615"},
        NumberCase{Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        NumberCase{Json(0), "0"}, NumberCase{Json(-7), "-7"}));

TEST(PrettyJson, NumbersKeepTheFormTheyWereReadIn) {
  auto value = parse_json(R"({"i":1,"d":1.0,"n":-1,"e":1e2})");
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ(compact_json(*value), R"({"d":1.0,"e":100.0,"i":1,"n":-1})");
  EXPECT_TRUE((*value)["i"].is_number_unsigned());
  EXPECT_TRUE((*value)["n"].is_number_integer());
  EXPECT_TRUE((*value)["d"].is_number_float());
}

TEST(PrettyJson, RefusesInvalidUtf8WhileCompactReplacesIt) {
  Json value = Json::object({{"bad", "a\xFF" "b"}});
  auto text = pretty_json(value);
  ASSERT_FALSE(text);
  EXPECT_THAT(text.error(), HasSubstr("UTF-8"));
  EXPECT_EQ(text.error().find("[json.exception"), std::string::npos);
  EXPECT_EQ(compact_json(value), "{\"bad\":\"a\xEF\xBF\xBD" "b\"}");
}

TEST(CompactJson, HasNoWhiteSpaceAndKeepsFixedRecordOrder) {
  OrderedJson record = OrderedJson::object();
  record["z"] = 1;
  record["a"] = OrderedJson::array({1, 2});
  EXPECT_EQ(compact_json(record), R"({"z":1,"a":[1,2]})");
  EXPECT_EQ(compact_json(Json::parse(R"({ "b" : [ 1 , 2 ] , "a" : { } })")), R"({"a":{},"b":[1,2]})");
}

// The writer is ours; the format is nlohmann's dump. Both must agree byte for byte.
std::string dump_pretty(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::strict); }
std::string dump_compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

void expect_same_as_dump(const Json& value) {
  auto pretty = pretty_json(value);
  ASSERT_TRUE(pretty) << pretty.error();
  EXPECT_EQ(*pretty, dump_pretty(value));
  EXPECT_EQ(compact_json(value), dump_compact(value));
  std::string appended = "prefix";
  append_compact_json(appended, value);
  EXPECT_EQ(appended, "prefix" + dump_compact(value));
}

std::vector<std::string> tricky_strings() {
  std::vector<std::string> texts = {"", "plain", "\"", "\\", "/", "a\"b\\c", "\b\t\n\f\r", "\x7f",
                                    "caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80 end",
                                    "\xEF\xBF\xBD", "\xEF\xBB\xBF" "bom", "\xF4\x8F\xBF\xBF"};
  for (int c = 0; c < 0x20; ++c) texts.push_back(std::string("x") + static_cast<char>(c) + "y");
  return texts;
}

std::vector<std::string> invalid_utf8_strings() {
  return {"\xFF",         "a\xC3",         "\xC3(",         "\xC0\xAF",        "\xE0\x80\xAF",
          "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF0\x9F\x98", "x\x80y",
          "ok\xE2\x82",   "\xE2\x82x\xE2\x82\xAC", "\xC3\xA9\xFE\xC3\xA9", "\xF0\x80\x80\x80"};
}

TEST(TextWriter, AgreesWithDumpOnTrickyValues) {
  std::vector<Json> values = {nullptr, true, false, 0, -1, 1, std::numeric_limits<std::int64_t>::min(),
                              std::numeric_limits<std::int64_t>::max(),
                              std::numeric_limits<std::uint64_t>::max(), 0.0, -0.0, 1.0, -1.5, 0.1,
                              1e-5, 1e-4, 123456789012345.0, 1234567890123456.0, 1e16, 1e21, 1e300,
                              5e-324, std::numeric_limits<double>::max(), 2.0 / 3.0,
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(), Json::array(), Json::object(),
                              Json::array({Json::array(), Json::object()}),
                              Json::binary({1, 2, 255}), Json::binary({}, 7)};
  for (const auto& text : tricky_strings()) {
    values.emplace_back(text);
    values.push_back(Json::object({{text, text}}));
  }
  for (const auto& value : values) {
    SCOPED_TRACE(dump_compact(value));
    expect_same_as_dump(value);
    expect_same_as_dump(Json::array({value, Json::object({{"k", value}, {"a", Json::array({value})}})}));
  }
  OrderedJson ordered = {{"z", 1}, {"a", "\xC3\xA9\n"}, {"m", {1.5, nullptr}}};
  EXPECT_EQ(compact_json(ordered), ordered.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}

TEST(TextWriter, InvalidUtf8FailsPrettyAndIsReplacedInCompactAsDumpDoes) {
  for (const auto& text : invalid_utf8_strings()) {
    SCOPED_TRACE(dump_compact(Json(text)));
    for (const Json& value : {Json(text), Json::object({{"a", 1}, {text, 2}}),
                              Json::array({"fine", Json::object({{"v", text}})})}) {
      EXPECT_EQ(compact_json(value), dump_compact(value));
      std::string expected_error;
      try {
        (void)dump_pretty(value);
      } catch (const Json::exception& error) {
        expected_error = error.what();
      }
      ASSERT_FALSE(expected_error.empty());
      auto pretty = pretty_json(value);
      ASSERT_FALSE(pretty);
      EXPECT_THAT(expected_error, ::testing::EndsWith(pretty.error()));
    }
  }
}

Json random_value(std::mt19937_64& random, int depth) {
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<std::uint64_t>(n)); };
  auto random_text = [&] {
    static const std::vector<std::string> pieces = [] {
      auto texts = tricky_strings();
      for (auto& text : invalid_utf8_strings()) texts.push_back(text);
      return texts;
    }();
    std::string text;
    for (int i = pick(4); i > 0; --i) text += pieces[static_cast<std::size_t>(pick(static_cast<int>(pieces.size())))];
    return text;
  };
  switch (depth > 4 ? pick(6) : pick(8)) {
    case 0: return nullptr;
    case 1: return pick(2) == 0;
    case 2: return static_cast<std::int64_t>(random());
    case 3: return static_cast<std::uint64_t>(random());
    case 4: {
      std::uint64_t bits = random();
      double number;
      std::memcpy(&number, &bits, sizeof number);
      return pick(2) == 0 ? number : static_cast<double>(pick(100000)) / 64.0;
    }
    case 5: return random_text();
    case 6: {
      Json array = Json::array();
      for (int i = pick(5); i > 0; --i) array.push_back(random_value(random, depth + 1));
      return array;
    }
    default: {
      Json object = Json::object();
      for (int i = pick(5); i > 0; --i) object[random_text()] = random_value(random, depth + 1);
      return object;
    }
  }
}

TEST(TextWriter, AgreesWithDumpOnSeededRandomTrees) {
  std::mt19937_64 random(20261215);
  for (int round = 0; round < 400; ++round) {
    Json value = random_value(random, 0);
    std::string compact = dump_compact(value);
    SCOPED_TRACE(compact);
    ASSERT_EQ(compact_json(value), compact);
    std::string pretty;
    try {
      pretty = dump_pretty(value);
    } catch (const Json::exception& error) {
      auto refused = pretty_json(value);
      ASSERT_FALSE(refused);
      EXPECT_THAT(std::string(error.what()), ::testing::EndsWith(refused.error()));
      continue;
    }
    auto written = pretty_json(value);
    ASSERT_TRUE(written) << written.error();
    ASSERT_EQ(*written, pretty);
  }
}

TEST(ParseJson, AcceptsSurroundingWhiteSpace) {
  auto value = parse_json(" \n\t{\"a\": [1, 2]}\r\n ");
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ((*value)["a"].size(), 2u);
}

TEST(ParseJson, ErrorsNameLineAndColumn) {
  struct Case {
    std::string text;
    std::string where;
  };
  for (const auto& [text, where] : {Case{"{\n  \"a\": 1,\n  \"b\": }\n", "line 3, column 8"},
                                    Case{"[1, 2", "line 1, column 6"},
                                    Case{"{\"a\":1} trailing", "line 1, column 11"},
                                    Case{"", "line 1, column 1"}}) {
    auto value = parse_json(text);
    ASSERT_FALSE(value) << text;
    EXPECT_THAT(value.error(), HasSubstr(where)) << text;
    EXPECT_EQ(value.error().find("[json.exception"), std::string::npos) << value.error();
  }
}

TEST(ParseJson, LaterDuplicateKeyWins) {
  // Free JSON values keep one member per key.
  auto value = parse_json(R"({"a":1,"a":2})");
  ASSERT_TRUE(value);
  EXPECT_EQ(compact_json(*value), R"({"a":2})");
}

// `depth` arrays inside each other, innermost empty.
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(ParseJson, RefusesNestingDeeperThanTheLimit) {
  std::string objects;
  for (int i = 0; i < 513; ++i) objects += "{\"a\":";
  objects += "1" + std::string(513, '}');
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::string> error;  // none: accepted
  };
  const std::vector<Case> cases = {
      {"as deep as the limit", nested_arrays(512), std::nullopt},
      {"one level more", nested_arrays(513), "nested deeper than 512 levels at line 1 column 513"},
      // Deep enough to end the process when copied or written recursively.
      {"a hundred thousand levels", nested_arrays(100000),
       "nested deeper than 512 levels at line 1 column 513"},
      {"objects count as levels", objects, "nested deeper than 512 levels at line 1 column 2561"},
      {"brackets inside strings do not", "[\"" + std::string(2000, '[') + "\\\"{\"]",
       std::nullopt},
      {"the position is the opening bracket's", "\n  " + nested_arrays(600),
       "nested deeper than 512 levels at line 2 column 515"},
  };
  for (const auto& c : cases) {
    auto value = parse_json_value(c.text);
    if (!c.error) {
      EXPECT_TRUE(value) << c.name << ": " << value.error().message;
      continue;
    }
    ASSERT_FALSE(value) << c.name;
    EXPECT_EQ(value.error().message, *c.error) << c.name;
    EXPECT_TRUE(value.error().too_deep) << c.name;
    EXPECT_EQ(parse_json(c.text).error(), *c.error) << c.name;
  }
}

TEST(ParseJson, SyntaxErrorsBeforeTheLimitStaySyntaxErrors) {
  auto value = parse_json_value("[[x" + nested_arrays(600));
  ASSERT_FALSE(value);
  EXPECT_FALSE(value.error().too_deep);
  EXPECT_THAT(value.error().message, HasSubstr("line 1, column 3"));
}

TEST(FreeJson, LeavesNullWhateverTheTree) {
  Json deep = nullptr;
  Json* innermost = &deep;
  for (int i = 0; i < 100000; ++i) {
    *innermost = Json::array({Json::object({{"k", nullptr}}), 1});
    innermost = &(*innermost)[0]["k"];
  }
  std::vector<Json> values{nullptr, 3, "text", Json::array(), Json::object(),
                           Json::parse(R"({"b":[1,{"d":null,"c":[[]]}],"a":{},"e":[{}],"f":"x"})")};
  // Moved in: a copy would recurse as deeply as it nests.
  values.push_back(std::move(deep));
  for (Json& value : values) {
    free_json(value);
    EXPECT_TRUE(value.is_null());
  }
}

TEST(DescribeJsonValue, NamesWhatWasFound) {
  struct Case {
    Json value;
    std::string described;
  };
  for (const auto& [value, described] :
       {Case{Json(nullptr), "null"}, Case{Json(true), "boolean `true`"},
        Case{Json(false), "boolean `false`"}, Case{Json(42), "integer `42`"},
        Case{Json(-3), "integer `-3`"}, Case{Json(2.5), "floating point `2.5`"},
        Case{Json("x\"y"), "string \"x\\\"y\""}, Case{Json::array({1}), "sequence"},
        Case{Json::object({{"a", 1}}), "map"}}) {
    EXPECT_EQ(describe_json_value(value), described);
  }
  EXPECT_EQ(invalid_type(Json(42), "a string"), "invalid type: integer `42`, expected a string");
  EXPECT_EQ(invalid_type(Json(nullptr), "a string"), "invalid type: null, expected a string");
}

}  // namespace
}  // namespace ostrel
