#include "services/service_assets.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <vector>

#include <fmt/core.h>

#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/random.hpp"
#include "services/service_paths.hpp"
#include "runs/service_run_detail.hpp"
#include "services/service_support.hpp"
#include "json/text.hpp"

namespace ostrel {

namespace {

struct SourceFile {
  fs::path path;
  std::string name;
};

// A fresh "assets/<32 hex digits>" folder.
Result<std::pair<fs::path, std::string>> create_batch_dir(const fs::path& root) {
  std::string batch = platform::uuid_v4_simple();
  fs::path folder = root / "assets" / batch;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail(platform::os_error_text(error));
  return std::pair{folder, "assets/" + batch};
}

// Copied under a temporary name and renamed once whole: a crash never leaves a truncated asset
// under its real name. The copy gets the source's permission bits (less the creation mask).
Result<std::uintmax_t> copy_whole(const fs::path& source, const fs::path& target) {
  std::error_code error;
  const auto permissions = fs::status(source, error).permissions();
  if (error) return fail(platform::os_error_text(error));
  auto temporary =
      platform::TempFile::create(target.parent_path(), static_cast<unsigned>(permissions) & 07777);
  if (!temporary) {
    if (temporary.error().text.empty()) return fail("too many temporary files exist");
    return fail(temporary.error().text);
  }
  if (auto copied = temporary->copy_from(source); !copied) return fail(copied.error());
  if (auto flushed = temporary->flush(); !flushed) return fail(flushed.error());
  auto size = fs::file_size(temporary->path(), error);
  if (error) return fail(platform::os_error_text(error));
  if (auto renamed = temporary->rename_to(target); !renamed) return fail(renamed.error());
  return size;
}

Json imported_asset(const std::string& name, const std::string& relative,
                    const std::string& stored, std::uintmax_t size) {
  return Json{{"name", name},
              {"path", relative + "/" + stored},
              {"content_type", std::string(content_type_for_path(stored))},
              {"size_bytes", static_cast<std::uint64_t>(size)}};
}

// The stored name with "-<n>" before its extension.
std::string numbered_name(const std::string& stored, unsigned n) {
  std::size_t dot = stored.rfind('.');
  if (dot == std::string::npos) return fmt::format("{}-{}", stored, n);
  return fmt::format("{}-{}{}", stored.substr(0, dot), n, stored.substr(dot));
}

}  // namespace

std::string asset_file_name(std::string_view source_name) {
  std::string safe;
  for (std::size_t pos = 0; pos < source_name.size();) {
    // A broken sequence counts byte by byte.
    std::size_t length = std::max<std::size_t>(1, utf8_character_length(source_name, pos));
    char c = source_name[pos];
    bool keep = length == 1 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_');
    safe.push_back(keep ? c : '-');
    pos += length;
  }
  std::size_t begin = safe.find_first_not_of(".-");
  if (begin == std::string::npos) return "asset";
  std::size_t end = safe.find_last_not_of(".-");
  safe = safe.substr(begin, end - begin + 1);
  if (safe.size() > 120) safe.resize(120);
  return safe;
}

std::string_view content_type_for_path(std::string_view stored_name) {
  std::size_t dot = stored_name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string extension(stored_name.substr(dot + 1));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"png", "image/png"},        {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},        {"webp", "image/webp"},       {"avif", "image/avif"},
      {"heic", "image/heic"},      {"mp4", "video/mp4"},         {"m4v", "video/mp4"},
      {"mov", "video/quicktime"},  {"webm", "video/webm"},       {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},        {"ogg", "audio/ogg"},         {"m4a", "audio/mp4"},
      {"flac", "audio/flac"},      {"glb", "model/gltf-binary"}, {"gltf", "model/gltf+json"},
      {"pdf", "application/pdf"},
  };
  for (const auto& [known, type] : kTypes) {
    if (extension == known) return type;
  }
  return "application/octet-stream";
}

Result<Json> import_assets(const DesktopService& service, const Json& request) {
  if (!request.is_object()) return fail("asset import request must be an object");
  auto paths = request.find("paths");
  if (paths == request.end() || !paths->is_array()) {
    return fail("asset import paths must be an array");
  }
  if (paths->empty()) return fail("select at least one file to import");
  if (paths->size() > kAssetDropLimit) {
    return fail(fmt::format("a single drop can import at most {} files", kAssetDropLimit));
  }

  // Every element is checked before anything is copied.
  std::vector<SourceFile> sources;
  for (const Json& element : *paths) {
    if (!element.is_string() || element.get_ref<const std::string&>().empty()) {
      return fail("asset import paths must be non-empty strings");
    }
    const std::string& text = element.get_ref<const std::string&>();
    std::error_code error;
    fs::path resolved = fs::canonical(fs::path(text), error);
    if (error) return fail(platform::os_error_text(error));
    if (!fs::is_regular_file(resolved, error)) return fail(fmt::format("asset is not a file: {}", echo(text)));
    std::string name = resolved.filename().native();
    if (name.empty() || !valid_utf8(name)) {
      return fail(fmt::format("asset name is invalid: {}", echo(text)));
    }
    sources.push_back({std::move(resolved), std::move(name)});
  }

  auto batch = create_batch_dir(workspace_root(service));
  if (!batch) return fail(batch.error());
  const auto& [folder, relative] = *batch;
  std::set<std::string> used;
  Json assets = Json::array();
  for (const SourceFile& source : sources) {
    std::string stored = asset_file_name(source.name);
    if (used.contains(stored)) {
      unsigned n = 2;
      while (used.contains(numbered_name(stored, n))) ++n;
      stored = numbered_name(stored, n);
    }
    used.insert(stored);
    auto size = copy_whole(source.path, folder / stored);
    if (!size) return fail(size.error());
    assets.push_back(imported_asset(source.name, relative, stored, *size));
  }
  return Json{{"assets", std::move(assets)}};
}

Result<Json> import_run_artifact(const DesktopService& service, const Json& request) {
  if (!request.is_object()) return fail("run artifact import request must be an object");
  auto id = require_non_empty_string(request, "id");
  if (!id) return fail(id.error());
  auto path = require_non_empty_string(request, "path");
  if (!path) return fail(path.error());
  auto file = resolve_run_artifact(service, *id, *path);
  if (!file) return fail(file.error());
  std::string name = file->filename().native();
  if (name.empty() || !valid_utf8(name)) return fail("artifact name is invalid");
  std::string stored = asset_file_name(name);
  auto batch = create_batch_dir(workspace_root(service));
  if (!batch) return fail(batch.error());
  const auto& [folder, relative] = *batch;
  auto size = copy_whole(*file, folder / stored);
  if (!size) return fail(size.error());
  return Json{{"asset", imported_asset(name, relative, stored, *size)}};
}

}  // namespace ostrel
