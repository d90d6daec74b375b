#include "services/service_support.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <vector>

#include <fmt/core.h>

#include "model.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "platform/random.hpp"
#include "json/text.hpp"

namespace ostrel {

namespace {

std::string quoted(const fs::path& path) { return compact_json(Json(path.string())); }

std::string at_path(const std::string& error, const fs::path& path) {
  return fmt::format("{} at path {}", error, quoted(path));
}

// A value written and flushed under a temporary name beside its target.
struct StagedFile {
  fs::path target;
  fs::path folder;
  platform::TempFile temporary;
};

Result<StagedFile> stage_json(const fs::path& target, const Json& value) {
  if (target.empty() || target == target.root_path() || !target.has_filename()) {
    return fail("JSON destination has no parent directory");
  }
  fs::path folder = target.parent_path();
  if (!folder.empty()) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail(platform::os_error_text(error));
  }
  fs::path base = folder.empty() ? fs::path(".") : folder;

  auto temporary = platform::TempFile::create(base);
  if (!temporary) {
    const auto& error = temporary.error();
    if (error.text.empty()) {
      return fail(fmt::format("too many temporary files exist at path {}", quoted(error.path)));
    }
    return fail(at_path(error.text, error.path));
  }
  // Written as it is formatted, in pieces: no buffer of the whole text to grow and fault in.
  auto written = write_pretty_json(value, [&](std::string_view piece) -> Status {
    if (auto wrote = temporary->write(piece); !wrote) {
      return fail(at_path(wrote.error(), temporary->path()));
    }
    return {};
  });
  if (!written) return fail(written.error());
  // Flushed before the rename: after a power loss the target is the old file or the whole new one.
  if (auto flushed = temporary->flush(); !flushed) {
    return fail(at_path(flushed.error(), temporary->path()));
  }
  return StagedFile{target, std::move(base), std::move(*temporary)};
}

bool is_json_integer(const Json& value) {
  return value.is_number_integer();  // signed or unsigned, never a double
}

bool has_version_and_kind(const Json& document, std::string_view kind) {
  if (!document.is_object()) return false;
  auto version = document.find("schema_version");
  auto found_kind = document.find("kind");
  return version != document.end() && is_json_integer(*version) && *version == 1 &&
         found_kind != document.end() && found_kind->is_string() &&
         found_kind->get_ref<const std::string&>() == kind;
}

// The integer the editor's text for `value` stands for: the double's shortest digits (as the
// editor writes them), scaled by its exponent. Only for values of 2^53 and more in size, whose
// shortest digits never reach past the units.
std::string editor_integer_text(double value) {
  char buffer[64];
  auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c == '-' || (c >= '0' && c <= '9')) digits += c;
  }
  int exponent = 0;
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  exponent);
  const auto significant = static_cast<int>(digits.size() - (value < 0 ? 2 : 1));
  digits.append(static_cast<std::size_t>(std::max(0, exponent - significant)), '0');
  return digits;
}

constexpr double kEditorExactIntegers = 9007199254740992.0;  // 2^53

// The first integer of `value` (depth first, keys in order) that the editor would change, with
// its path built on the way back out.
std::optional<std::pair<std::string, std::string>> changed_integer(const Json& value,
                                                                   std::string& path) {
  if (value.is_number_unsigned() || value.is_number_integer()) {
    const double as_double = value.get<double>();
    if (std::abs(as_double) < kEditorExactIntegers) return std::nullopt;
    const std::string written = value.dump();
    std::string comes_back = editor_integer_text(as_double);
    if (comes_back == written) return std::nullopt;
    return std::pair{written, std::move(comes_back)};
  }
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (auto found = changed_integer(member, path)) {
        path.insert(0, path.empty() || path.front() == '[' ? key : key + ".");
        return found;
      }
    }
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto found = changed_integer(value[i], path)) {
        path.insert(0, fmt::format("[{}]{}", i, path.empty() || path.front() == '[' ? "" : "."));
        return found;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

Status write_json_atomic(const fs::path& target, const Json& value) {
  const std::pair<fs::path, const Json*> file{target, &value};
  return write_json_files_atomic(std::span(&file, 1));
}

Status write_json_files_atomic(std::span<const std::pair<fs::path, const Json*>> files) {
  std::vector<StagedFile> staged;
  staged.reserve(files.size());
  for (const auto& [target, value] : files) {
    auto file = stage_json(target, *value);
    if (!file) return fail(file.error());  // the temporaries staged so far go with `staged`
    staged.push_back(std::move(*file));
  }
  for (StagedFile& file : staged) {
    if (auto renamed = file.temporary.rename_to(file.target); !renamed) return fail(renamed.error());
  }
  std::set<fs::path> folders;
  for (const StagedFile& file : staged) folders.insert(file.folder);
  for (const fs::path& folder : folders) platform::sync_folder(folder);
  return {};
}

Result<Json> require_object_member(const Json& object, std::string_view member,
                                   std::string_view label) {
  if (object.is_object()) {
    auto found = object.find(member);
    if (found != object.end() && found->is_object()) return *found;
  }
  return fail(fmt::format("{} must be an object", label));
}

Result<Json> optional_object_member(const Json& object, std::string_view member,
                                    const Json& default_object, std::string_view label) {
  if (!object.is_object()) return default_object;
  auto found = object.find(member);
  if (found == object.end()) return default_object;
  if (!found->is_object()) return fail(fmt::format("{} must be an object", label));
  return *found;
}

Result<std::string> require_non_empty_string(const Json& object, std::string_view member,
                                             std::optional<std::string_view> default_text) {
  if (object.is_object()) {
    auto found = object.find(member);
    if (found != object.end() && found->is_string()) {
      const auto& text = found->get_ref<const std::string&>();
      if (!text.empty()) return text;
      return fail(fmt::format("{} must be a non-empty string", member));
    }
  }
  if (default_text) return std::string(*default_text);
  return fail(fmt::format("{} must be a non-empty string", member));
}

Status validate_model_id(std::string_view text) {
  bool valid = !text.empty() && text.size() <= 128 && text.front() != '-' &&
               text.find_first_not_of('.') != std::string_view::npos;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')) {
      valid = false;
    }
  }
  if (!valid) return fail(fmt::format("invalid model id: {}", echo(text)));
  return {};
}

Status validate_argument_word(std::string_view value, std::string_view what) {
  if (value.starts_with('-') || value.find('\0') != std::string_view::npos || value == "." ||
      value == "..") {
    return fail(fmt::format("invalid {}: {}", what, echo(value)));
  }
  return {};
}

Status validate_plain_name(std::string_view value, std::string_view what) {
  if (value.find_first_of("/\\") != std::string_view::npos || value.starts_with('~')) {
    return fail(fmt::format("invalid {}: {}", what, echo(value)));
  }
  return validate_argument_word(value, what);
}

Result<std::string> request_executor(const Json& request) {
  auto executor = require_non_empty_string(request, "executor", "local");
  if (!executor) return fail(executor.error());
  if (auto word = validate_argument_word(*executor, "executor reference"); !word) {
    return fail(word.error());
  }
  return executor;
}

Status validate_relative_path(std::string_view text, std::string_view label) {
  auto refuse = [&] { return fail(fmt::format("invalid {} path: {}", label, echo(text))); };
  auto alnum = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  };
  if (text.empty() || text.size() > 256 || !alnum(text.front())) return refuse();
  for (char c : text) {
    if (!(alnum(c) || c == '_' || c == '.' || c == '/' || c == '\\' || c == '-')) return refuse();
  }
  if (text.front() == '/') return refuse();
  bool first = true;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t slash = text.find('/', start);
    std::string_view part =
        text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!part.empty()) {
      if (part == "..") return refuse();
      if (part == ".") {
        if (first) return refuse();
      }
      first = false;
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return {};
}

Result<fs::path> resolve_workspace_path(const fs::path& root, std::string_view text) {
  if (auto valid = validate_relative_path(text, "workspace"); !valid) return fail(valid.error());
  return root / std::string(text);
}

Result<fs::path> create_request_dir(const fs::path& root) {
  fs::path folder = root / kAppDirName / "requests" / platform::uuid_v4_simple();
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail(platform::os_error_text(error));
  return folder;
}

Result<Json> parse_json_text(const fs::path& path, std::string_view label) {
  auto bytes = platform::read_file_bytes(path);
  if (!bytes) return fail(bytes.error());
  auto parsed = parse_json(*bytes);
  if (!parsed) return fail(fmt::format("invalid {} JSON: {}", label, parsed.error()));
  return parsed;
}

Json default_editor_sidecar() {
  return Json{{"schema_version", 1},
              {"kind", "vorn.run/workflow-editor"},
              {"viewport", {{"x", 0}, {"y", 0}, {"zoom", 1}}},
              {"nodes", Json::object()},
              {"inputs", Json::object()},
              {"outputs", Json::object()},
              {"groups", Json::object()},
              {"notes", Json::object()},
              {"selection_sets", Json::object()}};
}

Status validate_graph_and_sidecar(const Json& graph, const Json& sidecar) {
  if (!has_version_and_kind(graph, "vorn.run/workflow-graph")) {
    return fail("workflow graph must use schema_version 1 and kind vorn.run/workflow-graph");
  }
  if (!has_version_and_kind(sidecar, "vorn.run/workflow-editor")) {
    return fail("editor sidecar must use schema_version 1 and kind vorn.run/workflow-editor");
  }
  return {};
}

Result<Json> default_inputs(const Json& graph) {
  if (!graph.is_object() || !graph.contains("inputs") || !graph["inputs"].is_object()) {
    return fail("graph inputs must be an object");
  }
  Json values = Json::object();
  for (const auto& [name, definition] : graph["inputs"].items()) {
    if (definition.is_object() && definition.contains("default")) {
      values[name] = definition["default"];
    }
  }
  return values;
}

Status integers_kept_by_editor(const Json& document, std::string_view label) {
  std::string path;
  auto found = changed_integer(document, path);
  if (!found) return {};
  return fail(fmt::format(
      "invalid {} JSON: the integer {} at {} cannot be kept exactly: it would become {} (integers "
      "are exact only up to ±9007199254740992)",
      label, found->first, path.empty() ? "the top" : echo(path), found->second));
}

Result<Json> parse_document_file(const fs::path& path, std::string_view label) {
  auto parsed = parse_json_text(path, label);
  if (!parsed) return parsed;
  if (auto kept = integers_kept_by_editor(*parsed, label); !kept) return fail(kept.error());
  return parsed;
}

std::string tail_text(std::string_view text) {
  if (text.size() <= kTextTailBytes) return std::string(text);
  std::size_t start = text.size() - kTextTailBytes;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return std::string(text.substr(start));
}

}  // namespace ostrel
