#include "service_run_store.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <fmt/core.h>

#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "service_paths.hpp"
#include "service_support.hpp"
#include "text.hpp"

namespace ostrel {

namespace {

Json optional_json(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

bool has_dot_dot(const fs::path& path) {
  return std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

std::optional<Json> read_json_file(const fs::path& path) {
  auto bytes = platform::read_file_bytes(path);
  if (!bytes) return std::nullopt;
  auto parsed = parse_json(*bytes);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Lists a folder; the listing itself failing is an error, bad entries are the caller's to skip.
Status for_each_entry(const fs::path& folder,
                      const std::function<void(const fs::directory_entry&)>& visit) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return fail(platform::os_error_text(error));
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return fail(platform::os_error_text(error));
    visit(*it);
  }
  if (error) return fail(platform::os_error_text(error));
  return {};
}

}  // namespace

fs::path run_records_dir(const fs::path& workspace) {
  return workspace / kAppDirName / "run-records";
}

Result<RunRecord> get_run_record(const DesktopService& service, std::string_view id) {
  std::lock_guard lock(service.runs_lock);
  auto found = service.runs.find(std::string(id));
  if (found == service.runs.end()) return fail(fmt::format("unknown Ostrel run: {}", echo(id)));
  return found->second;
}

Json run_record_to_json(const RunRecord& record) {
  Json json = Json::object();
  json["created_at"] = record.created_at;
  json["executor"] = record.executor;
  json["exit_code"] = record.exit_code ? Json(*record.exit_code) : Json(nullptr);
  json["graph_path"] = record.graph_path.string();
  json["history"] = Json(record.history);
  json["id"] = record.id;
  json["inputs_path"] = record.inputs_path.string();
  json["remote_reference"] = optional_json(record.remote_reference);
  json["result"] = record.result;
  json["run_directory"] = record.run_directory.string();
  json["state"] = record.state;
  json["stderr"] = tail_text(record.stderr_text);
  json["updated_at"] = record.updated_at;
  return json;
}

Json ostrel_run_json(const RunRecord& record) {
  Json json = run_record_to_json(record);
  json.erase("graph_path");
  json.erase("inputs_path");
  return json;
}

Status persist_run_record(const DesktopService& service, const RunRecord& record) {
  fs::path target = run_records_dir(workspace_root(service)) / (record.id + ".json");
  return write_json_atomic(target, run_record_to_json(record));
}

Json history_entry(std::string_view kind, std::string_view message, Json details) {
  return Json{{"created_at", platform::rfc3339_now()},
              {"kind", kind},
              {"message", message},
              {"details", std::move(details)}};
}

Result<RunRecord> run_record_from_json(const Json& value, const fs::path& run_folder) {
  if (!value.is_object()) return fail("Ostrel run must be an object");
  RunRecord record;
  for (auto [name, into] : {std::pair{"id", &record.id}, std::pair{"executor", &record.executor},
                            std::pair{"state", &record.state},
                            std::pair{"created_at", &record.created_at},
                            std::pair{"updated_at", &record.updated_at}}) {
    auto text = require_non_empty_string(value, name);
    if (!text) return fail(text.error());
    *into = std::move(*text);
  }
  for (auto [name, into] : {std::pair{"graph_path", &record.graph_path},
                            std::pair{"inputs_path", &record.inputs_path}}) {
    auto text = require_non_empty_string(value, name);
    if (!text) return fail(text.error());
    *into = fs::path(*text);
  }
  if (auto code = value.find("exit_code"); code != value.end() && code->is_number_integer()) {
    bool fits = code->is_number_unsigned()
                    ? code->get<std::uint64_t>() <=
                          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                    : true;
    if (fits) record.exit_code = static_cast<std::int32_t>(code->get<std::int64_t>());
  }
  record.result = value.contains("result") ? value["result"] : Json(nullptr);
  if (auto text = value.find("stderr"); text != value.end() && text->is_string()) {
    record.stderr_text = text->get<std::string>();
  }
  if (auto text = value.find("remote_reference"); text != value.end() && text->is_string()) {
    record.remote_reference = text->get<std::string>();
  }
  if (auto history = value.find("history"); history != value.end() && history->is_array()) {
    record.history.assign(history->begin(), history->end());
  }
  record.run_directory = run_folder;
  return record;
}

void record_run_failure(RunRecord& record, std::string text) {
  if (record.state != "cancelled") record.state = "failed";
  record.stderr_text = std::move(text);
  record.history.push_back(
      history_entry("execution_failed", "Run process could not complete", Json::object()));
  record.updated_at = platform::rfc3339_now();
}

Status load_run_records(DesktopService& service) {
  fs::path workspace = workspace_root(service);
  fs::path records_folder = run_records_dir(workspace);
  fs::path runs_folder = workspace / "runs";
  std::map<std::string, RunRecord> loaded;
  std::error_code error;

  if (fs::is_directory(records_folder, error)) {
    auto listed = for_each_entry(records_folder, [&](const fs::directory_entry& entry) {
      std::error_code type_error;
      if (!entry.is_regular_file(type_error) || entry.is_symlink(type_error)) return;
      // A writer's temporary holds an older or unfinished version of some record.
      if (platform::is_temp_file_name(entry.path().filename().native())) return;
      auto value = read_json_file(entry.path());
      if (!value || !value->is_object()) return;
      auto directory = value->find("run_directory");
      if (directory == value->end() || !directory->is_string()) return;
      fs::path run_folder(directory->get<std::string>());
      if (has_dot_dot(run_folder) || !platform::path_within(run_folder, runs_folder)) return;
      auto record = run_record_from_json(*value, run_folder);
      if (!record) return;
      std::string id = record->id;
      loaded.insert_or_assign(std::move(id), std::move(*record));
    });
    if (!listed) return listed;
  }

  if (fs::is_directory(runs_folder, error)) {
    auto listed = for_each_entry(runs_folder, [&](const fs::directory_entry& entry) {
      fs::path legacy = entry.path() / "ostrel-run.json";
      std::error_code type_error;
      if (!fs::is_regular_file(legacy, type_error)) return;
      auto value = read_json_file(legacy);
      if (!value) return;
      auto record = run_record_from_json(*value, entry.path());
      if (!record || loaded.contains(record->id)) return;
      std::string id = record->id;
      loaded.emplace(std::move(id), std::move(*record));
    });
    if (!listed) return listed;
  }

  for (auto& [id, record] : loaded) {
    const bool active = record.state == "starting" || record.state == "running" ||
                        record.state == "submitting";
    if (!active || record.remote_reference) continue;
    record_run_failure(record, std::string(kEndedWithApplication));
    (void)persist_run_record(service, record);  // the table holds the change either way
  }

  std::lock_guard lock(service.runs_lock);
  service.runs = std::move(loaded);
  return {};
}

Json list_runs(const DesktopService& service) {
  std::vector<RunRecord> records;
  {
    std::lock_guard lock(service.runs_lock);
    records.reserve(service.runs.size());
    for (const auto& [id, record] : service.runs) records.push_back(record);
  }
  // Byte order of the texts, newest first; std::string compares as unsigned bytes.
  std::stable_sort(records.begin(), records.end(), [](const RunRecord& a, const RunRecord& b) {
    return b.created_at < a.created_at;
  });
  Json runs = Json::array();
  for (const auto& record : records) runs.push_back(ostrel_run_json(record));
  return Json{{"runs", std::move(runs)}};
}

std::string list_runs_text(const DesktopService& service) {
  // Written straight from the table: building a Json tree per record and copying every record
  // first cost far more than the text. The lock is held while writing, which is shorter than the
  // deep copies it replaces took.
  std::string text = "{\"runs\":[";
  std::lock_guard lock(service.runs_lock);
  std::vector<const RunRecord*> records;
  records.reserve(service.runs.size());
  for (const auto& [id, record] : service.runs) records.push_back(&record);
  std::stable_sort(records.begin(), records.end(), [](const RunRecord* a, const RunRecord* b) {
    return b->created_at < a->created_at;
  });
  text.reserve(text.size() + records.size() * 1024);
  bool first = true;
  // The members of ostrel_run_json, in the byte order of their names.
  for (const RunRecord* record : records) {
    text += first ? "{" : ",{";
    first = false;
    text += "\"created_at\":";
    append_json_string(text, record->created_at);
    text += ",\"executor\":";
    append_json_string(text, record->executor);
    text += ",\"exit_code\":";
    text += record->exit_code ? std::to_string(*record->exit_code) : "null";
    text += ",\"history\":[";
    for (std::size_t i = 0; i < record->history.size(); ++i) {
      if (i > 0) text += ',';
      append_compact_json(text, record->history[i]);
    }
    text += "],\"id\":";
    append_json_string(text, record->id);
    text += ",\"remote_reference\":";
    if (record->remote_reference) {
      append_json_string(text, *record->remote_reference);
    } else {
      text += "null";
    }
    text += ",\"result\":";
    append_compact_json(text, record->result);
    text += ",\"run_directory\":";
    append_json_string(text, record->run_directory.native());
    text += ",\"state\":";
    append_json_string(text, record->state);
    text += ",\"stderr\":";
    std::string_view stderr_text = record->stderr_text;
    if (stderr_text.size() > kTextTailBytes) {
      std::size_t start = stderr_text.size() - kTextTailBytes;
      while (start < stderr_text.size() &&
             (static_cast<unsigned char>(stderr_text[start]) & 0xC0) == 0x80) {
        ++start;
      }
      stderr_text.remove_prefix(start);
    }
    append_json_string(text, stderr_text);
    text += ",\"updated_at\":";
    append_json_string(text, record->updated_at);
    text += '}';
  }
  text += "]}";
  return text;
}

}  // namespace ostrel
