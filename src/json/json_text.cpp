#include "json/json_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "json/json_bytes.hpp"
#include "json/text.hpp"

namespace ostrel {

namespace {

using json_bytes::TextBuffer;

std::string strip_exception_id(std::string_view what) {
  // nlohmann prefixes its messages with "[json.exception.<kind>.<id>] ".
  if (!what.empty() && what.front() == '[') {
    if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  // It quotes the token it stopped in, which may be a whole unterminated string.
  constexpr std::string_view kLastRead = "last read: '";
  if (auto token = what.find(kLastRead); token != std::string_view::npos && what.ends_with('\'')) {
    token += kLastRead.size();
    return std::string(what.substr(0, token)) +
           echo(what.substr(token, what.size() - 1 - token)) + "'";
  }
  return std::string(what);
}

// The text writer behind pretty_json and compact_json. It produces exactly what nlohmann's
// dump produces for the same arguments (json_text_test pins that against dump itself), but into
// one buffer, copying runs of plain characters at once and walking the containers themselves:
// dump goes through an output adapter a character at a time and nlohmann's iterators check the
// value's type at every step.
class TextWriter {
 public:
  TextWriter(TextBuffer& out, bool pretty, bool replace_invalid)
      : out_(out), pretty_(pretty), replace_invalid_(replace_invalid) {}
  // Text handed to `sink` whenever about kChunk bytes have gathered, the buffer then emptied.
  // After the sink's first failure the writer goes on without writing, so its own failure,
  // should one come, is still found.
  TextWriter(TextBuffer& out, const TextSink& sink)
      : out_(out), pretty_(true), replace_invalid_(false), sink_(&sink) {}

  static constexpr std::size_t kChunk = 64 * 1024;

  template <typename J>
  void value(const J& node, std::size_t indent) {
    switch (node.type()) {
      case nlohmann::detail::value_t::object:
        object(*node.template get_ptr<const typename J::object_t*>(), indent);
        return;
      case nlohmann::detail::value_t::array:
        array(*node.template get_ptr<const typename J::array_t*>(), indent);
        return;
      case nlohmann::detail::value_t::string:
        string(*node.template get_ptr<const typename J::string_t*>());
        return;
      case nlohmann::detail::value_t::boolean:
        if (node.template get<bool>()) {
          out_.put("true");
        } else {
          out_.put("false");
        }
        return;
      case nlohmann::detail::value_t::number_integer:
        integer(node.template get<std::int64_t>());
        return;
      case nlohmann::detail::value_t::number_unsigned:
        integer(node.template get<std::uint64_t>());
        return;
      case nlohmann::detail::value_t::number_float: floating(node.template get<double>()); return;
      case nlohmann::detail::value_t::binary: binary(node.get_binary(), indent); return;
      case nlohmann::detail::value_t::discarded: out_.put("<discarded>"); return;
      case nlohmann::detail::value_t::null: out_.put("null"); return;
    }
  }

  // One JSON string with its quotes. Invalid UTF-8 is rare and its handling intricate, so such
  // a string is handed to nlohmann whole: replaced in compact text, an exception otherwise.
  void string(std::string_view text) {
    const std::size_t start = out_.size();
    out_.put('"');
    const char* at = text.data();
    const char* const end = at + text.size();
    const char* run = at;
    for (;;) {
      at = json_bytes::plain_run_end(at, end);
      if (at == end) break;
      const auto c = static_cast<unsigned char>(*at);
      if (c >= 0x80) {
        std::size_t length =
            utf8_character_length(text, static_cast<std::size_t>(at - text.data()));
        if (length == 0) {
          out_.truncate(start);
          string_through_nlohmann(text);
          return;
        }
        at += length;
        continue;
      }
      out_.put(run, static_cast<std::size_t>(at - run));
      escape(c);
      run = ++at;
    }
    out_.put(run, static_cast<std::size_t>(end - run));
    out_.put('"');
  }

  // Hands what has gathered to the sink and empties the buffer.
  void drain() {
    if (sink_error_.empty()) {
      if (auto written = (*sink_)(out_.view()); !written) sink_error_ = written.error();
    }
    out_.truncate(0);
  }
  void put(char c) { out_.put(c); }
  const std::string& sink_error() const { return sink_error_; }

 private:
  template <typename Object>
  void object(const Object& members, std::size_t indent) {
    if (members.empty()) {
      out_.put("{}");
      return;
    }
    out_.put('{');
    const std::size_t inner = indent + 2;
    bool first = true;
    for (const auto& [key, member] : members) {
      if (!first) out_.put(',');
      first = false;
      if (pretty_) {
        out_.put('\n');
        out_.fill(' ', inner);
      }
      string(key);
      if (pretty_) {
        out_.put(": ");
      } else {
        out_.put(':');
      }
      value(member, inner);
      if (sink_ && out_.size() >= kChunk) drain();
    }
    close('}', indent);
  }

  template <typename Array>
  void array(const Array& elements, std::size_t indent) {
    if (elements.empty()) {
      out_.put("[]");
      return;
    }
    out_.put('[');
    const std::size_t inner = indent + 2;
    bool first = true;
    for (const auto& element : elements) {
      if (!first) out_.put(',');
      first = false;
      if (pretty_) {
        out_.put('\n');
        out_.fill(' ', inner);
      }
      value(element, inner);
      if (sink_ && out_.size() >= kChunk) drain();
    }
    close(']', indent);
  }

  void close(char bracket, std::size_t indent) {
    if (pretty_) {
      out_.put('\n');
      out_.fill(' ', indent);
    }
    out_.put(bracket);
  }

  template <typename Binary>
  void binary(const Binary& bytes, std::size_t indent) {
    if (pretty_) {
      out_.put("{\n");
      out_.fill(' ', indent + 2);
      out_.put("\"bytes\": [");
    } else {
      out_.put("{\"bytes\":[");
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (i > 0) {
        if (pretty_) {
          out_.put(", ");
        } else {
          out_.put(',');
        }
      }
      integer(static_cast<unsigned>(bytes[i]));
    }
    if (pretty_) {
      out_.put("],\n");
      out_.fill(' ', indent + 2);
      out_.put("\"subtype\": ");
    } else {
      out_.put("],\"subtype\":");
    }
    if (bytes.has_subtype()) {
      integer(static_cast<std::uint64_t>(bytes.subtype()));
    } else {
      out_.put("null");
    }
    close('}', indent);
  }

  template <typename Integer>
  void integer(Integer number) {
    char buffer[24];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    out_.put(buffer, static_cast<std::size_t>(end - buffer));
  }

  void floating(double number) {
    if (!std::isfinite(number)) {
      out_.put("null");
      return;
    }
    char buffer[64];
    char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, number);
    out_.put(buffer, static_cast<std::size_t>(end - buffer));
  }

  void escape(unsigned char c) {
    switch (c) {
      case '"': out_.put("\\\""); return;
      case '\\': out_.put("\\\\"); return;
      case '\b': out_.put("\\b"); return;
      case '\t': out_.put("\\t"); return;
      case '\n': out_.put("\\n"); return;
      case '\f': out_.put("\\f"); return;
      case '\r': out_.put("\\r"); return;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        const char text[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0x0F]};
        out_.put(text, sizeof text);
      }
    }
  }

  void string_through_nlohmann(std::string_view text) {
    std::string dumped = Json(std::string(text)).dump(
        -1, ' ', false, replace_invalid_ ? Json::error_handler_t::replace : Json::error_handler_t::strict);
    out_.put(dumped.data(), dumped.size());
  }

  TextBuffer& out_;
  bool pretty_;
  bool replace_invalid_;
  const TextSink* sink_ = nullptr;
  std::string sink_error_;
};

// Builds the value as nlohmann's own parser does, refusing to open more than kMaxJsonDepth arrays
// and objects. The reader itself keeps its nesting on the heap; the depth only matters to what is
// done with the value afterwards.
class DepthLimitedBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit DepthLimitedBuilder(Json& root) : tree_(root) {}

  bool null() { return tree_.null(); }
  bool boolean(bool value) { return tree_.boolean(value); }
  bool number_integer(number_integer_t value) { return tree_.number_integer(value); }
  bool number_unsigned(number_unsigned_t value) { return tree_.number_unsigned(value); }
  bool number_float(number_float_t value, const string_t& text) {
    return tree_.number_float(value, text);
  }
  bool string(string_t& value) { return tree_.string(value); }
  bool binary(binary_t& value) { return tree_.binary(value); }
  bool start_object(std::size_t size) { return ++depth_ <= kMaxJsonDepth && tree_.start_object(size); }
  bool key(string_t& name) { return tree_.key(name); }
  bool end_object() {
    --depth_;
    return tree_.end_object();
  }
  bool start_array(std::size_t size) { return ++depth_ <= kMaxJsonDepth && tree_.start_array(size); }
  bool end_array() {
    --depth_;
    return tree_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
    return tree_.parse_error(position, token, error);  // throws the reader's exception
  }

 private:
  nlohmann::detail::json_sax_dom_parser<Json> tree_;
  std::size_t depth_ = 0;
};

// "line L column C" of the bracket that opened one level too many. The reader has accepted the
// text up to there, so counting brackets outside strings finds the same one.
std::string too_deep_position(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      line_start = i + 1;
    }
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return fmt::format("line {} column {}", line, i - line_start + 1);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return fmt::format("line {} column {}", line, text.size() - line_start);
}

}  // namespace

Result<std::string> pretty_json(const Json& value) {
  try {
    std::string text;
    {
      TextBuffer buffer(text);
      TextWriter(buffer, true, false).value(value, 0);
    }
    return text;
  } catch (const Json::exception& error) {
    return fail(strip_exception_id(error.what()));
  }
}

Status write_pretty_json(const Json& value, const TextSink& sink) {
  std::string chunk;
  chunk.reserve(TextWriter::kChunk + 4096);
  TextBuffer buffer(chunk);
  TextWriter writer(buffer, sink);
  try {
    writer.value(value, 0);
  } catch (const Json::exception& error) {
    return fail(strip_exception_id(error.what()));
  }
  writer.put('\n');
  writer.drain();
  if (!writer.sink_error().empty()) return fail(writer.sink_error());
  return {};
}

std::string compact_json(const Json& value) {
  std::string text;
  CompactText(text).value(value);
  return text;
}

std::string compact_json(const OrderedJson& value) {
  std::string text;
  TextBuffer buffer(text);
  TextWriter(buffer, false, true).value(value, 0);
  return text;
}

void append_compact_json(std::string& out, const Json& value) { CompactText(out).value(value); }

CompactText& CompactText::string(std::string_view text) {
  TextWriter(buffer_, false, true).string(text);
  return *this;
}

CompactText& CompactText::value(const Json& value) {
  TextWriter(buffer_, false, true).value(value, 0);
  return *this;
}

void free_json(Json& value) {
  const auto has_children = [](const Json& node) {
    return (node.is_array() || node.is_object()) && !node.empty();
  };
  // Each node on the path is the last child of the one before; a node leaves the path once it has
  // no children, and its parent then frees it.
  std::vector<Json*> path{&value};
  while (!path.empty()) {
    Json& node = *path.back();
    if (node.is_array() && !node.empty()) {
      auto& elements = node.get_ref<Json::array_t&>();
      if (has_children(elements.back())) {
        path.push_back(&elements.back());
      } else {
        elements.pop_back();
      }
    } else if (node.is_object() && !node.empty()) {
      auto& members = node.get_ref<Json::object_t&>();
      const auto last = std::prev(members.end());
      if (has_children(last->second)) {
        path.push_back(&last->second);
      } else {
        members.erase(last);
      }
    } else {
      path.pop_back();
    }
  }
  value = nullptr;
}

std::expected<Json, JsonParseError> parse_json_value(std::string_view text) {
  Json value;
  DepthLimitedBuilder builder(value);
  try {
    if (Json::sax_parse(text, &builder)) return value;
  } catch (const Json::exception& error) {
    return std::unexpected(JsonParseError{strip_exception_id(error.what()), false});
  }
  return std::unexpected(JsonParseError{
      fmt::format("nested deeper than {} levels at {}", kMaxJsonDepth, too_deep_position(text)),
      true});
}

Result<Json> parse_json(std::string_view text) {
  auto parsed = parse_json_value(text);
  if (!parsed) return fail(std::move(parsed.error().message));
  return std::move(*parsed);
}

}  // namespace ostrel

namespace ostrel {

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer: return "integer `" + value.dump() + "`";
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::string: return "string " + compact_json(Json(echo(value.get_ref<const std::string&>())));
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

}  // namespace ostrel
