#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "json/json_text.hpp"
#include "result.hpp"

namespace ostrel {

namespace fs = std::filesystem;

// Writes `value` as pretty JSON plus "\n" into a new 0600 temporary file beside `target`,
// flushes it, renames it over `target` and flushes the folder.
[[nodiscard]] Status write_json_atomic(const fs::path& target, const Json& value);
// Several files written as write_json_atomic writes each, with every temporary written and
// flushed before the first rename: a crash mixes old and new files only during the renames.
// Renames go in the given order; after a failure the files renamed before it stay.
[[nodiscard]] Status write_json_files_atomic(
    std::span<const std::pair<fs::path, const Json*>> files);

// How old a temporary of the writer must be before start-up removes it: younger ones may belong
// to another process's writer that is still between creating and renaming.
inline constexpr std::chrono::minutes kStaleTemporaryAge{5};

[[nodiscard]] Result<Json> require_object_member(const Json& object, std::string_view member,
                                                 std::string_view label);
[[nodiscard]] Result<Json> optional_object_member(const Json& object, std::string_view member,
                                                  const Json& default_object,
                                                  std::string_view label);
[[nodiscard]] Result<std::string> require_non_empty_string(
    const Json& object, std::string_view member,
    std::optional<std::string_view> default_text = std::nullopt);
// Also refuses ids the runtime could take for an option ("-" first) or a folder (only dots).
[[nodiscard]] Status validate_model_id(std::string_view text);
// A value placed as one word of a child's command line: refused with "invalid <what>: <value>"
// when the program could take it for an option ("-" first), when the system would cut it (a NUL
// byte), or when it is "." or "..".
[[nodiscard]] Status validate_argument_word(std::string_view value, std::string_view what);
// An argument word that names one thing by itself, never a path: also refused when it holds a
// path separator ("/" or "\\") or begins with "~".
[[nodiscard]] Status validate_plain_name(std::string_view value, std::string_view what);
// The `executor` member of a run or check request: a non-empty text, "local" when the member is
// absent or not a text, and a valid argument word.
[[nodiscard]] Result<std::string> request_executor(const Json& request);
[[nodiscard]] Status validate_relative_path(std::string_view text, std::string_view label);
[[nodiscard]] Result<fs::path> resolve_workspace_path(const fs::path& root, std::string_view text);
[[nodiscard]] Result<fs::path> create_request_dir(const fs::path& root);
[[nodiscard]] Result<Json> parse_json_text(const fs::path& path, std::string_view label);
Json default_editor_sidecar();
[[nodiscard]] Status validate_graph_and_sidecar(const Json& graph, const Json& sidecar);
[[nodiscard]] Result<Json> default_inputs(const Json& graph);
// The editor holds numbers as doubles and writes each back in its shortest form, so an integer
// beyond 2^53 may come back as another one ("12345678901234567890" as "12345678901234567000").
// A document the editor is given is refused, naming the first such integer, before it can be
// changed unseen: "invalid <label> JSON: the integer N at <path> cannot be kept exactly: ...".
[[nodiscard]] Status integers_kept_by_editor(const Json& document, std::string_view label);
// parse_json_text of a file that becomes (part of) the editor's document, then
// integers_kept_by_editor with the same label.
[[nodiscard]] Result<Json> parse_document_file(const fs::path& path, std::string_view label);

// The last 65,536 bytes of a text, the cut moved forward to a character boundary.
std::string tail_text(std::string_view text);
inline constexpr std::size_t kTextTailBytes = 65536;

}  // namespace ostrel
