#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/json_bytes.hpp"
#include "result.hpp"

namespace ostrel {

// Free JSON values: objects keep their keys in ascending byte order (std::map), numbers keep
// the form they were read or built in (unsigned, signed, double).
using Json = nlohmann::json;
// Fixed records that keep their fields' declared order.
using OrderedJson = nlohmann::ordered_json;

// Two-space pretty text, minimal escapes, shortest round-trip doubles ("1.0" for integral
// ones), non-finite doubles as null. No final newline. Fails on strings that are not UTF-8.
Result<std::string> pretty_json(const Json& value);
// Takes one piece of text after another; a failure stops the writing of the pieces.
using TextSink = std::function<Status(std::string_view)>;
// pretty_json's text followed by "\n", handed to `sink` in pieces of about 64 KiB as it is
// written, so a large document never sits whole in memory. The writer's own failure wins over
// the sink's: it is the one pretty_json would have reported before anything was written.
[[nodiscard]] Status write_pretty_json(const Json& value, const TextSink& sink);
// Compact text, no white space between tokens; invalid UTF-8 in strings is replaced.
std::string compact_json(const Json& value);
std::string compact_json(const OrderedJson& value);
// The same compact text appended to `out`.
void append_compact_json(std::string& out, const Json& value);

// A reply assembled into `out` piece by piece: the caller's own punctuation, strings and values
// as compact_json writes them. One of these for a whole reply costs much less than a call of
// the two functions above for each piece. `out` holds the text once the writer is gone.
class CompactText {
 public:
  explicit CompactText(std::string& out) : buffer_(out) {}
  CompactText& raw(std::string_view text) {
    buffer_.put(text.data(), text.size());
    return *this;
  }
  CompactText& string(std::string_view text);
  CompactText& value(const Json& value);

 private:
  json_bytes::TextBuffer buffer_;
};

// Frees the tree of `value`, which is left null. nlohmann's destructor first moves every element
// of a container into a list of its own, which for a large array holds up to three times the
// array's slots at once; this frees from the leaves up, holding only the path to where it is.
void free_json(Json& value);

// How deeply arrays and objects may nest in any JSON text read from outside: far beyond any real
// document, and shallow enough that the recursive work on a value (copies, comparisons, the
// writer, searches) stays within a thread's stack.
inline constexpr std::size_t kMaxJsonDepth = 512;

struct JsonParseError {
  std::string message;     // the reader's description, with line and column
  bool too_deep = false;   // the text nests deeper than kMaxJsonDepth
};
// One JSON text (surrounding white space allowed) nesting at most kMaxJsonDepth levels; deeper
// text fails with "nested deeper than 512 levels at line L column C".
std::expected<Json, JsonParseError> parse_json_value(std::string_view text);
// The same with the message alone.
Result<Json> parse_json(std::string_view text);

}  // namespace ostrel

namespace ostrel {

// How the reader names a value it did not expect: "integer `42`", "string \"x\"", "null",
// "sequence", "map".
std::string describe_json_value(const Json& value);
// "invalid type: <what was found>, expected <expected>".
std::string invalid_type(const Json& value, std::string_view expected);

}  // namespace ostrel
