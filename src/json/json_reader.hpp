#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json/json_text.hpp"

namespace ostrel {

// Reads one JSON text whose shape the caller knows, member by member, so the caller can take
// the members it wants straight into its own fields and build trees only where it keeps them.
// It accepts the texts parse_json accepts (a leading byte order mark, surrounding white space,
// strict UTF-8 in strings, no comments) and reads values into the same forms (numbers as
// unsigned, signed or double; the later of two equal keys wins), refuses as it does containers
// nested deeper than kMaxJsonDepth, and says only that it failed, not why.
// Every call returns false once the text has failed; the reader is then spent.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text);

  // The first byte of the next value, after white space ('{', '[', '"', '-', a digit, 't', 'f',
  // 'n'), or 0 at the end of the text.
  char peek();
  // Consumes the '{' of an object; its members then come from `member`.
  bool begin_object();
  // The next member's key, with its ':' consumed, so the member's value is next. False at the
  // end of the object (its '}' consumed) or on failure; `failed` tells the two apart. `first`
  // starts true for each object.
  bool member(bool& first, std::string& key);
  // Consumes the '[' of an array; its elements then come from `element`.
  bool begin_array();
  // True when an element follows (its ',' consumed), false at the end of the array or on failure.
  bool element(bool& first);
  bool read_string(std::string& out);
  bool read_value(Json& out);
  bool skip_value();
  // Only white space is left, up to the end or to a NUL byte (which ends the text there).
  bool at_end();
  bool failed() const { return failed_; }

 private:
  bool fail();
  void skip_white_space();
  bool expect(char c);
  bool literal(std::string_view word);
  bool number(Json* out);
  bool string_into(std::string* out);
  bool code_point(unsigned& value);
  bool value(Json* out);
  bool enter();
  // Past the ',' before the next member or element of a container closed by `close`: true when
  // one follows, false at the end (the `close` consumed) or on failure.
  bool next_item(char close, bool& first);

  const char* at_;
  const char* end_;
  std::size_t depth_ = 0;
  bool failed_ = false;
};

}  // namespace ostrel
