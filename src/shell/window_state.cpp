#include "shell/window_state.hpp"

#include "json/json_text.hpp"
#include "platform/files.hpp"
#include "services/service_support.hpp"

namespace ostrel::shell {

namespace {

Json read_document(const std::filesystem::path& file) {
  auto bytes = platform::read_file_bytes(file);
  if (!bytes) return Json::object();
  auto document = parse_json(*bytes);
  return document && document->is_object() ? std::move(*document) : Json::object();
}

}  // namespace

std::optional<WindowState> read_window_state(const std::filesystem::path& file,
                                             std::string_view label) {
  Json document = read_document(file);
  auto entry = document.find(std::string(label));
  if (entry == document.end() || !entry->is_object()) return std::nullopt;
  auto integer = [&](const char* key) -> std::optional<int> {
    auto value = entry->find(key);
    if (value == entry->end() || !value->is_number_integer()) return std::nullopt;
    auto number = value->get<long long>();
    if (number < -100000 || number > 100000) return std::nullopt;
    return static_cast<int>(number);
  };
  auto flag = [&](const char* key, bool fallback) {
    auto value = entry->find(key);
    return value != entry->end() && value->is_boolean() ? value->get<bool>() : fallback;
  };
  auto x = integer("x"), y = integer("y"), width = integer("width"), height = integer("height");
  if (!x || !y || !width || !height || *width <= 0 || *height <= 0) return std::nullopt;
  WindowState state;
  state.x = *x;
  state.y = *y;
  state.width = *width;
  state.height = *height;
  state.maximized = flag("maximized", false);
  state.fullscreen = flag("fullscreen", false);
  state.visible = flag("visible", true);
  state.decorated = flag("decorated", true);
  return state;
}

Status write_window_state(const std::filesystem::path& file, std::string_view label,
                          const WindowState& state) {
  Json document = read_document(file);
  document[std::string(label)] = Json{
      {"x", state.x},
      {"y", state.y},
      {"width", state.width},
      {"height", state.height},
      {"maximized", state.maximized},
      {"fullscreen", state.fullscreen},
      {"visible", state.visible},
      {"decorated", state.decorated},
  };
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  return write_json_atomic(file, document);
}

}  // namespace ostrel::shell
