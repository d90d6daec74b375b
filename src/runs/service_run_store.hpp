#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model.hpp"
#include "result.hpp"

namespace ostrel {

// A copy of the record, or "unknown Ostrel run: {}".
[[nodiscard]] Result<RunRecord> get_run_record(const DesktopService& service, std::string_view id);
// Writes the record file into the current workspace: for a record of the table, from inside the
// table's update.
[[nodiscard]] Status persist_run_record(const DesktopService& service, const RunRecord& record);
fs::path run_records_dir(const fs::path& workspace);
// A run folder must lie inside the workspace's "runs" folder by its text (without "..") and, its
// links resolved, by its real path, else "invalid run directory: {}": a link inside "runs" must
// not lead the runtime or a reader elsewhere. Checked at load and before an operation works on
// the folder or asks the runtime about it.
[[nodiscard]] Status check_run_folder(const DesktopService& service,
                                      std::string_view run_directory);
Json history_entry(std::string_view kind, std::string_view message, Json details);
[[nodiscard]] Result<RunRecord> run_record_from_json(const Json& value, const fs::path& run_folder);
// A record file's text as load_run_records reads it, without a tree of the whole file: the record
// run_record_from_json makes of the parsed text (but for run_directory, which the caller
// decides); none where the text is not JSON, not an object or not a record.
struct StoredRunRecord {
  RunRecord record;
  std::optional<std::string> run_directory;  // the member, when it is a text
};
std::optional<StoredRunRecord> read_run_record_text(std::string_view text);
// The record file's object (the thirteen members).
Json run_record_to_json(const RunRecord& record);
// The OstrelRun reply without run-folder parts.
Json ostrel_run_json(const RunRecord& record);
// Stamps `updated_at` and writes the record file: how every change of a record ends.
[[nodiscard]] Status stamp_and_persist(const DesktopService& service, RunRecord& record);

// What a run's runtime left when it ended.
struct RunOutcome {
  // How the process ended; none when it ended unseen, while the application was not running.
  std::optional<platform::ProcessEnd> end;
  // A cancel's SIGKILL ended it: no crash to name.
  bool killed_by_cancel = false;
  std::string stderr_text;
  Json result;
  std::optional<std::string> remote_reference;

  // The signal to name: the one that ended the process, unless the cancel sent it.
  std::optional<int> crash_signal() const;
};
// Finishes the record in state `ended_in` (a cancelled run stays cancelled) with the outcome's
// exit code, standard-error tail, result and reference, and an "execution_finished" entry. The
// caller stamps and persists.
void record_run_end(RunRecord& record, RunState ended_in, const RunOutcome& outcome);
// The failure step of a run: "failed" (a cancelled run stays cancelled), `text` as its standard
// error, an "execution_failed" entry. The caller stamps and persists.
void record_run_failure(RunRecord& record, std::string text);
// What a local run that was still starting or running when the application ended becomes, unless
// its run folder shows how it ended.
inline constexpr std::string_view kEndedWithApplication =
    "the application ended while this run was active";
// Rebuilds the run table from the workspace; on failure the table stays as it was. Records
// whose folder fails check_run_folder are skipped. Local runs recorded as starting, running or
// submitting have no process any more: one whose "run.json" shows a final state and was written
// by the attempt the record was running (not by an attempt before a resume) is finished in that
// state with the manifest as its result, as the worker would have finished it; the others fail
// with kEndedWithApplication (and can be resumed). Runs with a remote reference keep their state.
[[nodiscard]] Status load_run_records(DesktopService& service);
// {"runs": [...]}, newest first.
Json list_runs(const DesktopService& service);
// The compact text of list_runs, from the run table's kept join of the records' listing texts.
std::string list_runs_text(const DesktopService& service);
// The same when the run table's lock is free at once; none when another holds it.
std::optional<std::string> try_list_runs_text(const DesktopService& service);
// The compact text of ostrel_run_json(record): one element of the listing.
std::string run_listing_text(const RunRecord& record);
// Writes the record's listing text and keeps its result and history as their parts of it, which
// is how a load leaves its records: most are only ever listed.
void keep_listing_text(RunRecord& record);

}  // namespace ostrel
