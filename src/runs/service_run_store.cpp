#include "runs/service_run_store.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include <fmt/core.h>

#include "json/json_reader.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "platform/threads.hpp"
#include "runs/service_run_detail.hpp"
#include "services/service_paths.hpp"
#include "services/service_support.hpp"
#include "json/text.hpp"

namespace ostrel {

namespace {

Json optional_json(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

bool has_dot_dot(const fs::path& path) {
  return std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

// Whether `folder`, inside `runs` by its text, stays inside once links are resolved, `runs_real`
// being the runs folder's own real path. Only a link on the way can lead out, so a folder reached
// without one (the usual case: one lstat) is not resolved whole. A link that leads nowhere, or
// round in a loop, tells no real path: it is taken as leading out.
bool really_within(const fs::path& folder, const fs::path& runs, const fs::path& runs_real) {
  if (runs_real.empty()) return false;
  fs::path real = runs_real;
  for (const fs::path& part : folder.lexically_relative(runs)) {
    if (part.empty() || part == ".") continue;
    real /= part;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(real, error);
    // Nothing below a missing part exists yet, to lead anywhere.
    if (status.type() == fs::file_type::not_found) break;
    if (error) return false;
    if (fs::is_symlink(status)) {
      real = fs::canonical(real, error);
      if (error) return false;
    }
  }
  return platform::path_within(real, runs_real);
}

// The runs folder's real path; empty when it cannot be resolved, which no real folder is within.
fs::path real_runs_folder(const fs::path& runs) {
  std::error_code error;
  fs::path real = fs::weakly_canonical(runs, error);
  return error ? fs::path() : real;
}

// A run folder inside the workspace's runs folder by its text (no "..") and by its real path.
bool run_folder_within(const fs::path& folder, const fs::path& runs, const fs::path& runs_real) {
  return !has_dot_dot(folder) && platform::path_within(folder, runs) &&
         really_within(folder, runs, runs_real);
}

// An integer that fits a signed 64-bit number, narrowed to 32 bits; nothing otherwise.
std::optional<std::int32_t> stored_exit_code(const Json& code) {
  if (!code.is_number_integer()) return std::nullopt;
  if (code.is_number_unsigned() &&
      code.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(code.get<std::int64_t>());
}

// A member of the record file as its last occurrence left it: a text, or something else.
struct TextMember {
  std::string text;
  bool is_text = false;
};

// Whether the value holds a signed zero (a "-0" in the file): its text "0" reads back unsigned.
bool has_signed_zero(const Json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>() == 0;
  if (!value.is_structured()) return false;
  return std::any_of(value.begin(), value.end(), has_signed_zero);
}

}  // namespace

// The record read straight from the text: what run_record_from_json makes of the parsed file.
std::optional<StoredRunRecord> read_run_record_text(std::string_view text) {
  JsonReader reader(text);
  if (!reader.begin_object()) return std::nullopt;
  TextMember id, executor, state, created_at, updated_at, graph_path, inputs_path, run_directory,
      stderr_text, remote_reference;
  Json exit_code;
  Json result;
  std::vector<Json> history;
  StoredRunRecord stored;
  RunRecord& record = stored.record;
  const std::pair<std::string_view, TextMember*> texts[] = {
      {"created_at", &created_at}, {"executor", &executor},
      {"graph_path", &graph_path}, {"id", &id},
      {"inputs_path", &inputs_path}, {"remote_reference", &remote_reference},
      {"run_directory", &run_directory}, {"state", &state},
      {"stderr", &stderr_text}, {"updated_at", &updated_at}};
  bool first = true;
  std::string key;
  while (reader.member(first, key)) {
    if (key == "result") {
      reader.read_value(result);
    } else if (key == "exit_code") {
      reader.read_value(exit_code);
    } else if (key == "history") {
      history.clear();
      if (reader.peek() == '[') {
        reader.begin_array();
        bool first_element = true;
        while (reader.element(first_element)) reader.read_value(history.emplace_back());
      } else {
        reader.skip_value();
      }
    } else {
      TextMember* member = nullptr;
      for (const auto& [name, into] : texts) {
        if (key == name) member = into;
      }
      if (!member) {
        reader.skip_value();
      } else if (reader.peek() == '"') {
        member->is_text = reader.read_string(member->text);
      } else {
        member->is_text = false;
        reader.skip_value();
      }
    }
  }
  if (reader.failed() || !reader.at_end()) return std::nullopt;

  // The checks of run_record_from_json, on the members as the tree would hold them.
  std::string state_text;
  for (auto [member, into] : {std::pair{&id, &record.id}, std::pair{&executor, &record.executor},
                              std::pair{&state, &state_text},
                              std::pair{&created_at, &record.created_at},
                              std::pair{&updated_at, &record.updated_at},
                              std::pair{&graph_path, &record.graph_path},
                              std::pair{&inputs_path, &record.inputs_path}}) {
    if (!member->is_text || member->text.empty()) return std::nullopt;
    *into = std::move(member->text);
  }
  record.state = RunState::parse(state_text);
  record.exit_code = stored_exit_code(exit_code);
  record.result = std::move(result);
  record.history = std::move(history);
  if (stderr_text.is_text) record.stderr_text = std::move(stderr_text.text);
  if (remote_reference.is_text) record.remote_reference = std::move(remote_reference.text);
  if (run_directory.is_text) stored.run_directory = std::move(run_directory.text);
  return stored;
}

namespace {

std::optional<StoredRunRecord> read_record_file(const fs::path& path, std::string& buffer) {
  if (!platform::read_file_into(path, buffer)) return std::nullopt;
  return read_run_record_text(buffer);
}

using RecordNode = RunTable::Records::node_type;

// The record in a node of the run table's kind, made on the reading thread: the table then takes
// the nodes as they are, without another allocation and copy of every record.
RecordNode record_node(RunRecord record) {
  RunTable::Records one;
  std::string id = record.id;
  one.emplace(std::move(id), std::move(record));
  return one.extract(one.begin());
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

// Files are read and parsed a batch at a time on a few threads: parsing and building the
// records costs more than reading them, and thousands of records load at start-up.
constexpr std::size_t kLoadBatch = 64;

// read(i, buffer) for every i below count, spread over a few threads, each with its own buffer.
template <class Read>
std::vector<RecordNode> read_in_parallel(std::size_t count, const Read& read) {
  std::vector<RecordNode> records(count);
  platform::spread(count, platform::spread_threads(), kLoadBatch,
                   [&](std::size_t begin, std::size_t end) {
                     std::string buffer;
                     for (std::size_t i = begin; i < end; ++i) records[i] = read(i, buffer);
                   });
  return records;
}

}  // namespace

fs::path run_records_dir(const fs::path& workspace) {
  return workspace / kAppDirName / "run-records";
}

Status check_run_folder(const DesktopService& service, std::string_view run_directory) {
  const fs::path runs = workspace_root(service) / "runs";
  const fs::path folder(run_directory);
  if (!run_folder_within(folder, runs, real_runs_folder(runs))) {
    return fail(fmt::format("invalid run directory: {}", echo(run_directory)));
  }
  return {};
}

Result<RunRecord> get_run_record(const DesktopService& service, std::string_view id) {
  auto found = service.runs.find(id);
  if (!found) return fail(fmt::format("unknown Ostrel run: {}", echo(id)));
  return std::move(*found);
}

Json run_record_to_json(const RunRecord& record) {
  Json json = Json::object();
  json["created_at"] = record.created_at;
  json["executor"] = record.executor;
  json["exit_code"] = record.exit_code ? Json(*record.exit_code) : Json(nullptr);
  json["graph_path"] = record.graph_path;
  json["history"] = Json(record.history.get());
  json["id"] = record.id;
  json["inputs_path"] = record.inputs_path;
  json["remote_reference"] = optional_json(record.remote_reference);
  json["result"] = record.result.get();
  json["run_directory"] = record.run_directory;
  json["state"] = record.state.text();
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
  // Before the write: a change whose file cannot be written still stays in the table.
  record.listing_text = std::make_shared<const std::string>(run_listing_text(record));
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
  std::string state;
  for (auto [name, into] : {std::pair{"id", &record.id}, std::pair{"executor", &record.executor},
                            std::pair{"state", &state},
                            std::pair{"created_at", &record.created_at},
                            std::pair{"updated_at", &record.updated_at},
                            std::pair{"graph_path", &record.graph_path},
                            std::pair{"inputs_path", &record.inputs_path}}) {
    auto text = require_non_empty_string(value, name);
    if (!text) return fail(text.error());
    *into = std::move(*text);
  }
  record.state = RunState::parse(state);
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
    record.history = std::vector<Json>(history->begin(), history->end());
  }
  record.run_directory = run_folder.native();
  return record;
}

Status stamp_and_persist(const DesktopService& service, RunRecord& record) {
  record.updated_at = platform::rfc3339_now();
  return persist_run_record(service, record);
}

std::optional<int> RunOutcome::crash_signal() const {
  if (!end || killed_by_cancel) return std::nullopt;
  return end->signal();
}

void record_run_end(RunRecord& record, RunState ended_in, const RunOutcome& outcome) {
  record.exit_code = outcome.end ? std::optional(outcome.end->exit_code()) : std::nullopt;
  record.stderr_text = tail_text(outcome.stderr_text);
  record.result = outcome.result;
  record.remote_reference = outcome.remote_reference;
  if (record.state != RunState::cancelled) record.state = std::move(ended_in);
  std::string message = fmt::format("Run process ended in state {}", record.state.text());
  if (const auto signal = outcome.crash_signal()) {
    message = fmt::format("Run process {} in state {}", platform::ended_by_signal_text(*signal),
                          record.state.text());
  }
  record.history.push_back(history_entry(
      "execution_finished", message,
      Json{{"exit_code", record.exit_code ? Json(*record.exit_code) : Json(nullptr)}}));
}

void record_run_failure(RunRecord& record, std::string text) {
  if (record.state != RunState::cancelled) record.state = RunState::failed;
  record.stderr_text = std::move(text);
  record.history.push_back(
      history_entry("execution_failed", "Run process could not complete", Json::object()));
}

namespace {

using Time = std::chrono::system_clock::time_point;

std::optional<Time> entry_time(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto time = entry.find("created_at");
  if (time == entry.end() || !time->is_string()) return std::nullopt;
  return platform::parse_rfc3339(time->get_ref<const std::string&>());
}

bool entry_kind_is(const Json& entry, std::string_view kind) {
  if (!entry.is_object()) return false;
  const auto found = entry.find("kind");
  return found != entry.end() && found->is_string() && found->get_ref<const std::string&>() == kind;
}

// Whether the attempt the record was running wrote `file` of its run folder. A first attempt's
// folder holds only what that attempt wrote. A resumed run's folder still holds what the earlier
// attempts left, all of it older than the entry before the last "resumed" one: the earlier
// attempt was over by then, as a resume is refused while a worker is at work. What the current
// attempt writes is newer. The file's time is the file system's, which lags the clock by up to a
// tick, never leads it: the earlier attempt's end, not the resume, keeps the current attempt's
// first writes clear of that lag.
bool written_by_current_attempt(const RunRecord& record, const fs::path& file) {
  const auto& history = record.history;
  std::size_t start = history.size();
  while (start > 0 && !entry_kind_is(history[start - 1], "created") &&
         !entry_kind_is(history[start - 1], "resumed")) {
    --start;
  }
  // No worker start recorded (a record written by hand or long ago), or the first attempt.
  if (start == 0 || entry_kind_is(history[start - 1], "created")) return true;
  // history[start - 1] is the "resumed" entry: the time wanted is that of an entry before it.
  std::optional<Time> earlier_end;
  for (std::size_t i = start - 1; i > 0 && !earlier_end; --i) {
    earlier_end = entry_time(history[i - 1]);
  }
  if (!earlier_end) return false;  // nothing tells the attempts apart: the file is not shown ours
  std::error_code error;
  const auto written = fs::last_write_time(file, error);
  if (error) return false;
  return std::chrono::file_clock::to_sys(written) >= *earlier_end;
}

// The final state the run folder's manifest shows, with the manifest, when the attempt the record
// was running wrote it; none while it shows none (or cannot be read).
struct FolderEnd {
  RunState state;
  Json manifest;
};
std::optional<FolderEnd> run_folder_end(const RunRecord& record) {
  const fs::path run_folder(record.run_directory);
  auto manifest = read_run_manifest(run_folder);
  if (!manifest || !manifest->is_object()) return std::nullopt;
  const auto state = manifest->find("state");
  if (state == manifest->end() || !state->is_string()) return std::nullopt;
  RunState ended = RunState::parse(state->get_ref<const std::string&>());
  if (!run_final(ended)) return std::nullopt;
  if (!written_by_current_attempt(record, run_folder / "run.json")) return std::nullopt;
  return FolderEnd{std::move(ended), std::move(*manifest)};
}

}  // namespace

Status load_run_records(DesktopService& service) {
  fs::path workspace = workspace_root(service);
  fs::path records_folder = run_records_dir(workspace);
  fs::path runs_folder = workspace / "runs";
  const fs::path runs_real = real_runs_folder(runs_folder);
  RunTable::Records loaded;
  std::error_code error;

  if (fs::is_directory(records_folder, error)) {
    std::vector<std::string> files;
    auto listed = for_each_entry(records_folder, [&](const fs::directory_entry& entry) {
      std::error_code type_error;
      if (!entry.is_regular_file(type_error) || entry.is_symlink(type_error)) return;
      // A writer's temporary holds an older or unfinished version of some record.
      if (platform::is_temp_file_name(entry.path().filename().native())) return;
      files.push_back(entry.path().native());
    });
    if (!listed) return listed;
    auto records = read_in_parallel(files.size(), [&](std::size_t i, std::string& buffer) {
      auto stored = read_record_file(files[i], buffer);
      if (!stored || !stored->run_directory) return RecordNode();
      if (!run_folder_within(fs::path(*stored->run_directory), runs_folder, runs_real)) {
        return RecordNode();
      }
      stored->record.run_directory = std::move(*stored->run_directory);
      keep_listing_text(stored->record);
      return record_node(std::move(stored->record));
    });
    // In listing order: of two files with one id, the later wins.
    for (auto& node : records) {
      if (node.empty()) continue;
      auto placed = loaded.insert(std::move(node));
      if (!placed.inserted) placed.position->second = std::move(placed.node.mapped());
    }
  }

  if (fs::is_directory(runs_folder, error)) {
    std::vector<std::string> folders;
    auto listed = for_each_entry(runs_folder, [&](const fs::directory_entry& entry) {
      folders.push_back(entry.path().native());
    });
    if (!listed) return listed;
    auto records = read_in_parallel(folders.size(), [&](std::size_t i, std::string& buffer) {
      fs::path legacy = fs::path(folders[i]) / "ostrel-run.json";
      std::error_code type_error;
      if (!fs::is_regular_file(legacy, type_error)) return RecordNode();
      // An entry that is a link must not lead out of the runs folder.
      if (!really_within(folders[i], runs_folder, runs_real)) return RecordNode();
      auto stored = read_record_file(legacy, buffer);
      if (!stored) return RecordNode();
      stored->record.run_directory = folders[i];
      keep_listing_text(stored->record);
      return record_node(std::move(stored->record));
    });
    for (auto& node : records) {
      if (!node.empty() && !loaded.contains(node.key())) loaded.insert(std::move(node));
    }
  }

  // The application ended while these runs were active. Their runtime ended with it, but may have
  // finished the run first, which only its folder tells.
  for (auto& [id, record] : loaded) {
    if (!run_worker_active(record.state) || record.remote_reference) continue;
    if (auto ended = run_folder_end(record)) {
      RunOutcome outcome;
      outcome.result = std::move(ended->manifest);
      record_run_end(record, std::move(ended->state), outcome);
    } else {
      record_run_failure(record, std::string(kEndedWithApplication));
    }
    (void)stamp_and_persist(service, record);  // the table holds the change either way
  }

  service.runs.replace(std::move(loaded));
  return {};
}

Json list_runs(const DesktopService& service) {
  std::vector<RunRecord> records;
  service.runs.for_each([&](const RunRecord& record) { records.push_back(record); });
  // Byte order of the texts, newest first; std::string compares as unsigned bytes.
  std::stable_sort(records.begin(), records.end(), [](const RunRecord& a, const RunRecord& b) {
    return b.created_at < a.created_at;
  });
  Json runs = Json::array();
  for (const auto& record : records) runs.push_back(ostrel_run_json(record));
  return Json{{"runs", std::move(runs)}};
}

namespace {

// The reply {"runs": [...]} around the table's joined listing texts, its lock held.
std::string listing_of(std::string_view joined) {
  const std::size_t size = joined.size() + 11;
  std::string text;
  text.reserve(size);
  platform::advise_huge_pages(text.data(), size);
  text += "{\"runs\":[";
  text += joined;
  text += "]}";
  return text;
}

}  // namespace

namespace {

// Where the result and the history lie in a listing text.
struct ListingParts {
  std::size_t history_at = 0;
  std::size_t history_size = 0;
  std::size_t result_at = 0;
  std::size_t result_size = 0;
};

std::string listing_text(const RunRecord& record, ListingParts& parts) {
  std::string_view stderr_text = record.stderr_text;
  if (stderr_text.size() > kTextTailBytes) {
    std::size_t start = stderr_text.size() - kTextTailBytes;
    while (start < stderr_text.size() &&
           (static_cast<unsigned char>(stderr_text[start]) & 0xC0) == 0x80) {
      ++start;
    }
    stderr_text.remove_prefix(start);
  }
  // Written in pieces, so that each piece's place is known, into a buffer kept by the thread.
  thread_local std::string buffer;
  buffer.clear();
  // The members of ostrel_run_json, in the byte order of their names.
  {
    CompactText text(buffer);
    text.raw("{\"created_at\":").string(record.created_at);
    text.raw(",\"executor\":").string(record.executor);
    text.raw(",\"exit_code\":");
    if (record.exit_code) {
      char digits[16];
      auto [end, error] = std::to_chars(digits, digits + sizeof digits, *record.exit_code);
      text.raw(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    } else {
      text.raw("null");
    }
    text.raw(",\"history\":");
  }
  parts.history_at = buffer.size();
  {
    CompactText text(buffer);
    if (auto kept = record.history.text()) {
      text.raw(*kept);
    } else {
      text.raw("[");
      for (std::size_t i = 0; i < record.history.size(); ++i) {
        if (i > 0) text.raw(",");
        text.value(record.history[i]);
      }
      text.raw("]");
    }
  }
  parts.history_size = buffer.size() - parts.history_at;
  {
    CompactText text(buffer);
    text.raw(",\"id\":").string(record.id);
    text.raw(",\"remote_reference\":");
    if (record.remote_reference) {
      text.string(*record.remote_reference);
    } else {
      text.raw("null");
    }
    text.raw(",\"result\":");
  }
  parts.result_at = buffer.size();
  {
    CompactText text(buffer);
    if (auto kept = record.result.text()) {
      text.raw(*kept);
    } else {
      text.value(record.result.get());
    }
  }
  parts.result_size = buffer.size() - parts.result_at;
  {
    CompactText text(buffer);
    text.raw(",\"run_directory\":").string(record.run_directory);
    text.raw(",\"state\":").string(record.state.text());
    text.raw(",\"stderr\":").string(stderr_text);
    text.raw(",\"updated_at\":").string(record.updated_at);
    text.raw("}");
  }
  std::string exact(buffer);
  if (buffer.capacity() > 1u << 20) std::string().swap(buffer);  // keep no huge buffer
  return exact;
}

}  // namespace

std::string run_listing_text(const RunRecord& record) {
  ListingParts parts;
  return listing_text(record, parts);
}

void keep_listing_text(RunRecord& record) {
  ListingParts parts;
  auto text = std::make_shared<const std::string>(listing_text(record, parts));
  // A kept value (which holds no signed zero) moves to the new text; a value holding a signed
  // zero keeps its tree, as its text "0" would read back unsigned.
  if (record.history.text() ||
      std::none_of(record.history.begin(), record.history.end(), has_signed_zero)) {
    record.history = KeptHistory::from_text(text, parts.history_at, parts.history_size);
  }
  if (record.result.text() || !has_signed_zero(record.result.get())) {
    record.result = KeptJson::from_text(text, parts.result_at, parts.result_size);
  }
  record.listing_text = std::move(text);
}

std::string list_runs_text(const DesktopService& service) {
  return service.runs.with_listing(run_listing_text, listing_of);
}

std::optional<std::string> try_list_runs_text(const DesktopService& service) {
  return service.runs.try_with_listing(run_listing_text, listing_of);
}

}  // namespace ostrel
