#include "services/service_config.hpp"

#include <cstdint>
#include <iterator>
#include <limits>
#include <set>

#include <fmt/core.h>

#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "services/service_discovery.hpp"
#include "runs/service_run_store.hpp"
#include "services/service_paths.hpp"
#include "services/service_projects.hpp"
#include "services/service_support.hpp"
#include "json/json_text.hpp"
#include "json/text.hpp"

namespace ostrel {

namespace {

// Walks "config.json" with the streaming reader so every error can name where it happened.
class AppConfigReader : public nlohmann::json_sax<Json> {
 public:
  using PositionText = std::string (*)(std::size_t consumed);
  AppConfigReader(const std::size_t* consumed, PositionText position_suffix)
      : position_suffix_(position_suffix), consumed_(consumed) {}

  bool null() override { return scalar(Json(nullptr)); }
  bool boolean(bool value) override { return scalar(Json(value)); }
  bool number_integer(number_integer_t value) override { return number(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return number(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return number(Json(value)); }
  bool string(string_t& value) override { return scalar(Json(value)); }
  bool binary(binary_t&) override { return scalar(Json(nullptr)); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }

  bool end_object() override {
    if (depth_ == 1) {
      for (const char* name : {"schema_version", "onboarding_complete", "workspace"}) {
        if (!seen_.contains(name)) return error(fmt::format("missing field `{}`", name));
      }
      complete_ = true;
    }
    return close();
  }

  bool key(string_t& name) override {
    if (depth_ == 1) {
      if (kFields.contains(name) && !seen_.insert(name).second) {
        return error(fmt::format("duplicate field `{}`", name));
      }
      field_ = name;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string_view what = ex.what();
    if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
    error_ = std::string(what);
    return false;
  }

  const std::string& failure() const { return error_; }
  bool complete() const { return complete_; }
  const AppConfig& config() const { return config_; }

 private:
  inline static const std::set<std::string, std::less<>> kFields = {
      "schema_version", "onboarding_complete", "workspace", "vorn_run_command",
      "workflow_tools_command"};

  bool open(const Json& kind) {
    if (static_cast<std::size_t>(depth_) >= kMaxJsonDepth) {
      return error(fmt::format("nested deeper than {} levels", kMaxJsonDepth));
    }
    if (depth_ == 0 && !kind.is_object()) return error(invalid_type(kind, "struct AppConfig"));
    if (depth_ == 1 && !field(kind)) return false;
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    return true;
  }

  // The lexer has read one character past a number to see where it ends; positions name the
  // number's last character.
  bool number(const Json& value) {
    lookahead_ = 1;
    bool ok = scalar(value);
    lookahead_ = 0;
    return ok;
  }

  bool scalar(const Json& value) {
    if (depth_ == 0) return error(invalid_type(value, "struct AppConfig"));
    if (depth_ == 1) return field(value);
    return true;
  }

  // One member value of the top-level object.
  bool field(const Json& value) {
    if (field_ == "schema_version") {
      if (value.is_number_unsigned() &&
          value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
        config_.schema_version = value.get<std::uint32_t>();
        return true;
      }
      if (value.is_number_integer()) return error(fmt::format("invalid value: {}, expected u32", describe_json_value(value)));
      return error(invalid_type(value, "u32"));
    }
    if (field_ == "onboarding_complete") {
      if (!value.is_boolean()) return error(invalid_type(value, "a boolean"));
      config_.onboarding_complete = value.get<bool>();
      return true;
    }
    if (field_ == "workspace" || field_ == "vorn_run_command" || field_ == "workflow_tools_command") {
      bool optional = field_ != "workspace";
      if (optional && value.is_null()) return true;
      if (!value.is_string()) return error(invalid_type(value, "path string"));
      fs::path path(value.get<std::string>());
      if (field_ == "workspace") config_.workspace = path;
      if (field_ == "vorn_run_command") config_.vorn_run_command = path;
      if (field_ == "workflow_tools_command") config_.workflow_tools_command = path;
      return true;
    }
    return true;  // unknown members are ignored
  }

  bool error(std::string message) {
    error_ = std::move(message) + position();
    return false;
  }

  std::string position() const { return position_suffix_(*consumed_ - lookahead_); }

  PositionText position_suffix_;
  const std::size_t* consumed_;
  int depth_ = 0;
  std::size_t lookahead_ = 0;
  std::string field_;
  std::set<std::string, std::less<>> seen_;
  AppConfig config_;
  std::string error_;
  bool complete_ = false;
};

// A character iterator that records how far the reader has read.
struct CountingIterator {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* base;
  const char* current;
  std::size_t* consumed;

  reference operator*() const { return *current; }
  CountingIterator& operator++() {
    ++current;
    *consumed = static_cast<std::size_t>(current - base);
    return *this;
  }
  CountingIterator operator++(int) {
    auto copy = *this;
    ++*this;
    return copy;
  }
  bool operator==(const CountingIterator& other) const { return current == other.current; }
};

thread_local std::string_view g_reading;

std::string position_in_reading(std::size_t consumed) {
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < consumed && i < g_reading.size(); ++i) {
    if (g_reading[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return fmt::format(" at line {} column {}", line, column);
}

Status create_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail(platform::os_error_text(error));
  return {};
}

// What writers that ended between creating and renaming left in the workspace's folders that
// this application writes: run records, request and asset batch folders, project folders. Run
// folders and local templates belong to other programs and are never swept.
void remove_stale_temporaries(const fs::path& workspace) {
  std::vector<fs::path> folders{run_records_dir(workspace)};
  for (const fs::path& parent : {workspace / kAppDirName / "requests", workspace / "assets"}) {
    std::error_code error;
    for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
      std::error_code ignored;
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) folders.push_back(it->path());
    }
  }
  for (fs::path& folder : project_folders(workspace)) folders.push_back(std::move(folder));
  for (const fs::path& folder : folders) platform::remove_stale_temp_files(folder, kStaleTemporaryAge);
}

// The filesystem root as the workspace would put the application's folders among the system's
// own ("/assets", "/runs"). `resolved` is the workspace with its links followed; the text is the
// one the person gave ("~" with HOME "/", "/tmp/..", a link to "/").
Status refuse_filesystem_root(const fs::path& resolved, std::string_view text) {
  if (resolved.is_absolute() && resolved.relative_path().empty()) {
    return fail(fmt::format("workspace must not be the filesystem root: {}",
                            compact_json(Json(echo(text)))));
  }
  return {};
}

Result<std::string> path_text(const fs::path& path) {
  const std::string& text = path.native();
  if (!valid_utf8(text)) return fail("path contains invalid UTF-8 characters");
  return text;
}

}  // namespace

Result<AppConfig> decode_app_config(std::string_view text) {
  std::size_t consumed = 0;
  g_reading = text;
  AppConfigReader reader(&consumed, &position_in_reading);
  CountingIterator first{text.data(), text.data(), &consumed};
  CountingIterator last{text.data(), text.data() + text.size(), &consumed};
  bool ok = Json::sax_parse(first, last, &reader);
  g_reading = {};
  if (!ok || !reader.complete()) {
    if (!reader.failure().empty()) return fail(reader.failure());
    return fail("invalid desktop configuration");
  }
  return reader.config();
}

namespace {

// Follows the argument object's `request` member (the last one, as the tree keeps it) and notes
// the first ConfigureRequest key it gives twice.
class RepeatedKeyFinder : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    if (depth_ == 1 && request_next_) {
      seen_.clear();
      repeated_.reset();
      in_request_ = true;
    }
    request_next_ = false;
    return ++depth_ <= kMaxJsonDepth;
  }
  bool key(string_t& name) override {
    if (depth_ == 1) request_next_ = name == "request";
    if (depth_ == 2 && in_request_ && kConfigureFields.contains(name) && !repeated_ &&
        !seen_.insert(name).second) {
      repeated_ = name;
    }
    return true;
  }
  bool end_object() override {
    if (--depth_ == 1) in_request_ = false;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 1 && request_next_) repeated_.reset();  // a later request that is no object
    request_next_ = false;
    return ++depth_ <= kMaxJsonDepth;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  const std::optional<std::string>& repeated() const { return repeated_; }

 private:
  inline static const std::set<std::string, std::less<>> kConfigureFields = {
      "workspace", "vorn_run_command", "workflow_tools_command", "onboarding_complete"};

  bool value() {
    if (depth_ == 1 && request_next_) repeated_.reset();
    request_next_ = false;
    return true;
  }

  std::size_t depth_ = 0;
  bool request_next_ = false;
  bool in_request_ = false;
  std::set<std::string, std::less<>> seen_;
  std::optional<std::string> repeated_;
};

}  // namespace

Status check_configure_request_keys(std::string_view arguments_text) {
  if (arguments_text.empty()) return {};
  RepeatedKeyFinder finder;
  (void)Json::sax_parse(arguments_text, &finder);  // the carrier has reported bad text already
  if (finder.repeated()) return fail(fmt::format("duplicate field `{}`", *finder.repeated()));
  return {};
}

Result<ConfigureRequest> decode_configure_request(const Json& request) {
  if (!request.is_object()) return fail(invalid_type(request, "struct ConfigureRequest"));
  ConfigureRequest decoded;
  auto text_field = [&](const char* name, std::string& into, bool required) -> Status {
    auto found = request.find(name);
    if (found == request.end()) {
      if (required) return fail(fmt::format("missing field `{}`", name));
      return {};
    }
    if (!found->is_string()) return fail(invalid_type(*found, "a string"));
    into = found->get<std::string>();
    return {};
  };
  if (auto ok = text_field("workspace", decoded.workspace, true); !ok) return fail(ok.error());
  if (auto ok = text_field("vorn_run_command", decoded.vorn_run_command, true); !ok) {
    return fail(ok.error());
  }
  if (auto ok = text_field("workflow_tools_command", decoded.workflow_tools_command, false); !ok) {
    return fail(ok.error());
  }
  if (auto found = request.find("onboarding_complete"); found != request.end()) {
    if (!found->is_boolean()) return fail(invalid_type(*found, "a boolean"));
    decoded.onboarding_complete = found->get<bool>();
  }
  return decoded;
}

Result<fs::path> expand_home(std::string_view text) {
  bool home_relative = text == "~" || text.starts_with("~/") || text.starts_with("~\\");
  if (!home_relative) return fs::path(std::string(text));
  auto home = platform::env_var("HOME");
  if (!home) return fail("HOME is unavailable");
  std::string_view rest = text.substr(1);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  fs::path expanded(*home);
  if (!rest.empty()) expanded /= std::string(rest);
  return expanded;
}

// The workspace a user asked for: absolute once a leading "~" is expanded, so that it never
// depends on the application's own current folder, and whole (the system would cut it at a NUL).
Result<fs::path> workspace_path(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return fail("workspace must not contain a NUL byte");
  }
  auto expanded = expand_home(text);
  if (!expanded) return expanded;
  if (!expanded->is_absolute()) {
    // Quoted, so that a blank or a line end shows.
    return fail(fmt::format("workspace must be an absolute path (or begin with ~): {}",
                            compact_json(Json(echo(text)))));
  }
  return expanded;
}

Result<fs::path> resolve_executable(std::string_view text, std::string_view label) {
  // The system would find the file named by the text before the NUL.
  if (text.find('\0') != std::string_view::npos) {
    return fail(fmt::format("{} path must not contain a NUL byte", label));
  }
  std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return fail(fmt::format("{} path must not be empty", label));
  auto expanded = expand_home(trimmed);
  if (!expanded) return expanded;
  fs::path path = *expanded;
  if (path.extension() == ".app") path /= "Contents/Helpers/vorn.run";
  if (std::distance(path.begin(), path.end()) == 1 && !path.is_absolute()) {
    if (auto found = platform::find_on_path(trimmed)) path = *found;
  }
  std::error_code error;
  if (fs::is_regular_file(path, error)) {
    auto canonical = fs::canonical(path, error);
    return error ? path : canonical;
  }
  return fail(fmt::format("{} executable does not exist: {}", label, echo(path.string())));
}

Result<Json> write_app_config(const AppConfig& config) {
  Json json = Json::object();
  json["schema_version"] = config.schema_version;
  json["onboarding_complete"] = config.onboarding_complete;
  auto workspace = path_text(config.workspace);
  if (!workspace) return fail(workspace.error());
  json["workspace"] = *workspace;
  for (auto [name, path] : {std::pair{"vorn_run_command", &config.vorn_run_command},
                            std::pair{"workflow_tools_command", &config.workflow_tools_command}}) {
    if (!*path) {
      json[name] = nullptr;
      continue;
    }
    auto text = path_text(**path);
    if (!text) return fail(text.error());
    json[name] = *text;
  }
  return json;
}

Status ensure_workspace_layout(const DesktopService& service) {
  fs::path root = workspace_root(service);
  for (fs::path folder : {root / kAppDirName / "requests", root / kAppDirName / "templates",
                          root / "assets", root / "runs"}) {
    if (auto made = create_folder(folder); !made) return made;
  }
  return {};
}

Result<ServicePtr> load_desktop_service(const fs::path& folder) {
  if (auto made = create_folder(folder); !made) return fail(made.error());
  fs::path config_path = folder / "config.json";
  AppConfig config;
  std::error_code error;
  if (fs::is_regular_file(config_path, error)) {
    auto text = platform::read_file_bytes(config_path);
    if (!text) return fail(text.error());
    auto decoded = decode_app_config(*text);
    if (!decoded) return fail(decoded.error());
    if (decoded->schema_version != 1) {
      return fail(fmt::format("unsupported desktop configuration schema: {}", decoded->schema_version));
    }
    config = std::move(*decoded);
  } else {
    config.schema_version = 1;
    config.onboarding_complete = false;
    config.workspace = folder / "workspace";
    config.vorn_run_command = discover_tool("vorn.run");
    config.workflow_tools_command = discover_tool("vorn-dataset-tools");
  }
  if (auto made = create_folder(config.workspace); !made) return fail(made.error());
  auto service = std::make_shared<DesktopService>();
  service->config_path = config_path;
  service->config = std::move(config);
  if (auto laid = ensure_workspace_layout(*service); !laid) return fail(laid.error());
  platform::remove_stale_temp_files(folder, kStaleTemporaryAge);
  remove_stale_temporaries(service->config.workspace);
  if (auto loaded = load_run_records(*service); !loaded) return fail(loaded.error());
  return service;
}

Result<DesktopStatus> configure_desktop(DesktopService& service, const ConfigureRequest& request) {
  std::unique_lock settings(service.settings_lock);
  {
    std::lock_guard lock(service.processes_lock);
    if (!service.processes.empty() || !service.run_workers.empty()) {
      return fail("finish or cancel active runs before changing desktop settings");
    }
  }
  auto workspace = workspace_path(request.workspace);
  if (!workspace) return fail(workspace.error());
  std::error_code error;
  // Before anything is made: "/missing/.." would make "/missing" first.
  if (fs::path resolved = fs::weakly_canonical(*workspace, error); !error) {
    if (auto refused = refuse_filesystem_root(resolved, request.workspace); !refused) {
      return fail(refused.error());
    }
  }
  if (auto made = create_folder(*workspace); !made) return fail(made.error());
  fs::path canonical_workspace = fs::canonical(*workspace, error);
  if (error) return fail(platform::os_error_text(error));
  if (auto refused = refuse_filesystem_root(canonical_workspace, request.workspace); !refused) {
    return fail(refused.error());
  }

  auto runtime = resolve_executable(request.vorn_run_command, "vorn.run");
  if (!runtime) return fail(runtime.error());
  std::optional<fs::path> tools;
  if (!trim_white_space(request.workflow_tools_command).empty()) {
    auto resolved = resolve_executable(request.workflow_tools_command, "workflow tools");
    if (!resolved) return fail(resolved.error());
    tools = *resolved;
  }

  AppConfig config{1, request.onboarding_complete, canonical_workspace, *runtime, tools};
  auto json = write_app_config(config);
  if (!json) return fail(json.error());
  if (auto written = write_json_atomic(service.config_path, *json); !written) {
    return fail(written.error());
  }
  {
    std::unique_lock lock(service.config_lock);
    service.config = std::move(config);
  }
  if (auto laid = ensure_workspace_layout(service); !laid) return fail(laid.error());
  remove_stale_temporaries(workspace_root(service));
  service.runs.replace({});
  if (auto loaded = load_run_records(service); !loaded) return fail(loaded.error());
  settings.unlock();  // the probes below run children
  return desktop_status(service);
}

}  // namespace ostrel
