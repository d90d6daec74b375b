#include "json_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include <fmt/core.h>

#include "text.hpp"

namespace ostrel {

namespace {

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
// one growing buffer and copying runs of plain characters at once: dump goes through an output
// adapter a character at a time and was most of the cost of writing large documents.
class TextWriter {
 public:
  TextWriter(std::string& out, bool pretty, bool replace_invalid)
      : out_(out), pretty_(pretty), replace_invalid_(replace_invalid) {}

  template <typename J>
  void value(const J& node, std::size_t indent) {
    switch (node.type()) {
      case nlohmann::detail::value_t::object: object(node, indent); return;
      case nlohmann::detail::value_t::array: array(node, indent); return;
      case nlohmann::detail::value_t::string:
        string(*node.template get_ptr<const typename J::string_t*>());
        return;
      case nlohmann::detail::value_t::boolean:
        out_ += node.template get<bool>() ? "true" : "false";
        return;
      case nlohmann::detail::value_t::number_integer:
        integer(node.template get<std::int64_t>());
        return;
      case nlohmann::detail::value_t::number_unsigned:
        integer(node.template get<std::uint64_t>());
        return;
      case nlohmann::detail::value_t::number_float: floating(node.template get<double>()); return;
      case nlohmann::detail::value_t::binary: binary(node.get_binary(), indent); return;
      case nlohmann::detail::value_t::discarded: out_ += "<discarded>"; return;
      case nlohmann::detail::value_t::null: out_ += "null"; return;
    }
  }

  // One JSON string with its quotes. Invalid UTF-8 is rare and its handling intricate, so such
  // a string is handed to nlohmann whole: replaced in compact text, an exception otherwise.
  void string(std::string_view text) {
    const std::size_t start = out_.size();
    out_ += '"';
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < size) {
      unsigned char c = bytes[i];
      if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
        ++i;
        continue;
      }
      if (c >= 0x80) {
        std::size_t length = utf8_character_length(text, i);
        if (length == 0) {
          out_.resize(start);
          string_through_nlohmann(text);
          return;
        }
        i += length;
        continue;
      }
      out_.append(text.data() + run, i - run);
      escape(c);
      run = ++i;
    }
    out_.append(text.data() + run, size - run);
    out_ += '"';
  }

 private:
  template <typename J>
  void object(const J& node, std::size_t indent) {
    if (node.empty()) {
      out_ += "{}";
      return;
    }
    out_ += pretty_ ? "{\n" : "{";
    const std::size_t inner = indent + 2;
    bool first = true;
    for (auto it = node.begin(); it != node.end(); ++it) {
      if (!first) out_ += pretty_ ? ",\n" : ",";
      first = false;
      if (pretty_) spaces(inner);
      string(it.key());
      out_ += pretty_ ? ": " : ":";
      value(it.value(), inner);
    }
    if (pretty_) {
      out_ += '\n';
      spaces(indent);
    }
    out_ += '}';
  }

  template <typename J>
  void array(const J& node, std::size_t indent) {
    if (node.empty()) {
      out_ += "[]";
      return;
    }
    out_ += pretty_ ? "[\n" : "[";
    const std::size_t inner = indent + 2;
    bool first = true;
    for (const auto& element : node) {
      if (!first) out_ += pretty_ ? ",\n" : ",";
      first = false;
      if (pretty_) spaces(inner);
      value(element, inner);
    }
    if (pretty_) {
      out_ += '\n';
      spaces(indent);
    }
    out_ += ']';
  }

  template <typename Binary>
  void binary(const Binary& bytes, std::size_t indent) {
    if (pretty_) {
      out_ += "{\n";
      spaces(indent + 2);
      out_ += "\"bytes\": [";
    } else {
      out_ += "{\"bytes\":[";
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (i > 0) out_ += pretty_ ? ", " : ",";
      integer(static_cast<unsigned>(bytes[i]));
    }
    if (pretty_) {
      out_ += "],\n";
      spaces(indent + 2);
      out_ += "\"subtype\": ";
    } else {
      out_ += "],\"subtype\":";
    }
    if (bytes.has_subtype()) {
      integer(static_cast<std::uint64_t>(bytes.subtype()));
    } else {
      out_ += "null";
    }
    if (pretty_) {
      out_ += '\n';
      spaces(indent);
    }
    out_ += '}';
  }

  void spaces(std::size_t count) { out_.append(count, ' '); }

  template <typename Integer>
  void integer(Integer number) {
    char buffer[24];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    out_.append(buffer, end);
  }

  void floating(double number) {
    if (!std::isfinite(number)) {
      out_ += "null";
      return;
    }
    char buffer[64];
    char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, number);
    out_.append(buffer, end);
  }

  void escape(unsigned char c) {
    switch (c) {
      case '"': out_ += "\\\""; return;
      case '\\': out_ += "\\\\"; return;
      case '\b': out_ += "\\b"; return;
      case '\t': out_ += "\\t"; return;
      case '\n': out_ += "\\n"; return;
      case '\f': out_ += "\\f"; return;
      case '\r': out_ += "\\r"; return;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        const char text[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0x0F]};
        out_.append(text, sizeof text);
      }
    }
  }

  void string_through_nlohmann(std::string_view text) {
    out_ += Json(std::string(text))
                .dump(-1, ' ', false,
                      replace_invalid_ ? Json::error_handler_t::replace : Json::error_handler_t::strict);
  }

  std::string& out_;
  bool pretty_;
  bool replace_invalid_;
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
    TextWriter(text, true, false).value(value, 0);
    return text;
  } catch (const Json::exception& error) {
    return fail(strip_exception_id(error.what()));
  }
}

std::string compact_json(const Json& value) {
  std::string text;
  append_compact_json(text, value);
  return text;
}

std::string compact_json(const OrderedJson& value) {
  std::string text;
  TextWriter(text, false, true).value(value, 0);
  return text;
}

void append_compact_json(std::string& out, const Json& value) {
  TextWriter(out, false, true).value(value, 0);
}

void append_json_string(std::string& out, std::string_view text) {
  TextWriter(out, false, true).string(text);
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
