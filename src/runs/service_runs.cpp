#include "runs/service_runs.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "platform/pipes.hpp"
#include "platform/process.hpp"
#include "platform/random.hpp"
#include "platform/threads.hpp"
#include "services/service_paths.hpp"
#include "runs/service_run_detail.hpp"
#include "runs/service_run_store.hpp"
#include "services/service_runtime.hpp"
#include "services/service_support.hpp"
#include "json/text.hpp"

namespace ostrel {

namespace {

std::string unknown_run(std::string_view id) { return fmt::format("unknown Ostrel run: {}", echo(id)); }

// Applies `change` to the record under the run table's lock, stamps and persists it, and
// returns a copy. A persist failure leaves the change in the table.
template <class Change>
Result<RunRecord> update_record(DesktopService& service, std::string_view id, Change&& change) {
  auto updated = service.runs.update(id, [&](RunRecord& record) -> Result<RunRecord> {
    change(record);
    if (auto persisted = stamp_and_persist(service, record); !persisted) {
      return fail(persisted.error());
    }
    return record;
  });
  if (!updated) return fail(unknown_run(id));
  return std::move(*updated);
}

void register_worker(DesktopService& service, const std::string& id) {
  std::lock_guard processes(service.processes_lock);
  service.run_workers.insert(id);
}

void unregister_worker(DesktopService& service, const std::string& id) {
  std::lock_guard processes(service.processes_lock);
  service.run_workers.erase(id);
}

void remove_process(DesktopService& service, const std::string& id,
                    const std::shared_ptr<RunProcess>& process) {
  std::lock_guard processes(service.processes_lock);
  const auto it = service.processes.find(id);
  if (it != service.processes.end() && it->second == process) service.processes.erase(it);
}

bool run_is_cancelled(DesktopService& service, const std::string& id) {
  return service.runs.read(id, [](const RunRecord& run) { return run.state == RunState::cancelled; })
      .value_or(false);
}

Result<std::string> reader_text(platform::PipeOutput& output, const char* label) {
  if (output.abnormal) return fail(fmt::format("run {} reader failed", label));
  if (output.error) return fail(*output.error);
  return lossy_utf8(output.bytes);
}

Result<Json> run_result_from_stdout(const std::string& stdout_text) {
  const std::string_view trimmed = trim_white_space(stdout_text);
  if (trimmed.empty()) return nullptr;
  auto parsed = parse_json_value(trimmed);
  if (parsed) return std::move(*parsed);
  if (parsed.error().too_deep) return fail("invalid run output JSON: " + parsed.error().message);
  return Json{{"stdout", tail_text(stdout_text)}};
}

// The runtime's argument list for a record: a local run (resumed or not), or a submission to the
// record's executor.
std::vector<std::string> runtime_arguments(const RunRecord& record, bool local, bool resume) {
  if (!local) {
    return {"graph",
            "submit",
            record.graph_path,
            "--executor",
            record.executor,
            "--inputs-json",
            record.inputs_path,
            "--run-dir",
            record.run_directory,
            "--json"};
  }
  std::vector<std::string> args = {"graph",
                                    "run",
                                    record.graph_path,
                                    "--inputs-json",
                                    record.inputs_path,
                                    "--run-dir",
                                    record.run_directory};
  if (resume) args.emplace_back("--resume");
  args.emplace_back("--json");
  return args;
}

// Moves the run to "running" (local) or "submitting"; false when a cancel came first.
Result<bool> mark_started(DesktopService& service, const std::string& id, bool local,
                          bool resume) {
  auto started = service.runs.update(id, [&](RunRecord& run) -> Result<bool> {
    // A cancel that came before the process existed found nothing to kill: honour it here.
    if (run.state == RunState::cancelled) return false;
    run.state = local ? RunState::running : RunState::submitting;
    run.history.push_back(
        history_entry("execution_started", "Run process started", Json{{"resume", resume}}));
    if (auto persisted = stamp_and_persist(service, run); !persisted) {
      return fail(persisted.error());
    }
    return true;
  });
  if (!started) return fail(unknown_run(id));
  return std::move(*started);
}

// A run's live child and the readers of its pipes. The readers go first, then the child: an
// early return stops the readers, then kills the child.
struct StartedProcess {
  std::shared_ptr<RunProcess> process;
  std::unique_ptr<platform::PipeReaders> readers;
};

// Starts the child and its readers, and registers the child where a cancel finds it.
Result<StartedProcess> start_process(DesktopService& service, const std::string& id,
                                     const platform::SpawnOptions& options) {
  auto spawned = platform::Child::spawn(options);
  if (!spawned) return fail(spawned.error());
  StartedProcess started;
  started.process = std::make_shared<RunProcess>();
  started.process->child = std::move(*spawned);

  platform::UniqueFd out = started.process->child.take_stdout();
  if (!out) return fail("run stdout pipe is unavailable");
  platform::UniqueFd err = started.process->child.take_stderr();
  if (!err) return fail("run stderr pipe is unavailable");
  std::vector<platform::UniqueFd> pipes;
  pipes.push_back(std::move(out));
  pipes.push_back(std::move(err));
  auto readers = platform::PipeReaders::start(std::move(pipes), service.limits.output_bytes);
  if (!readers) return fail(readers.error());
  started.readers = std::move(*readers);

  std::lock_guard processes(service.processes_lock);
  service.processes[id] = started.process;
  return started;
}

// How the child ended, and whether the cancel's SIGKILL ended it.
struct ChildEnd {
  platform::ProcessEnd end;
  bool killed_by_cancel = false;
};

// Polls the child until it has ended, killing it once the run is cancelled or an output passes
// the limit; the child leaves the process table either way.
Result<ChildEnd> wait_for_exit(DesktopService& service, const std::string& id,
                               const StartedProcess& started) {
  RunProcess& process = *started.process;
  while (true) {
    std::optional<std::string> wait_error;
    std::optional<platform::ProcessEnd> exited;
    bool killed_by_cancel = false;
    // A cancel between the start and the registration marked the run without reaching the
    // process; it is killed at the next poll.
    const bool cancelled = run_is_cancelled(service, id);
    {
      std::lock_guard child(process.lock);
      if ((cancelled || started.readers->over_limit()) && process.child.running()) {
        if (process.child.kill() && cancelled) process.killed_by_cancel = true;
      }
      auto polled = process.child.try_wait();
      if (!polled) {
        wait_error = polled.error();
      } else {
        exited = *polled;
      }
      killed_by_cancel = process.killed_by_cancel;
    }
    if (wait_error) {
      remove_process(service, id, started.process);
      return fail(*wait_error);
    }
    if (exited) {
      remove_process(service, id, started.process);
      return ChildEnd{*exited, killed_by_cancel && exited->signal() == SIGKILL};
    }
    std::this_thread::sleep_for(kRunPollInterval);
  }
}

// The outcome from what the readers took in: they go on for a short grace after the child has
// ended, then whatever the child left running is ended with its group.
Result<RunOutcome> collect_outcome(DesktopService& service, StartedProcess& started,
                                   const platform::SpawnOptions& options, const ChildEnd& end) {
  // A descendant that inherited the pipes must not keep the run open, nor outlive it.
  auto outputs =
      started.readers->finish(std::chrono::steady_clock::now() + platform::kOutputGraceAfterExit);
  {
    std::lock_guard child(started.process->lock);
    started.process->child.end_group();
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (!outputs[i].too_large) continue;
    return fail(output_limit_text(options.program, options.args, service.limits.output_bytes,
                                  i == 0 ? "standard output" : "standard error"));
  }
  auto stdout_text = reader_text(outputs[0], "stdout");
  if (!stdout_text) return fail(stdout_text.error());
  auto stderr_text = reader_text(outputs[1], "stderr");
  if (!stderr_text) return fail(stderr_text.error());

  RunOutcome outcome;
  outcome.end = end.end;
  outcome.killed_by_cancel = end.killed_by_cancel;
  auto result = run_result_from_stdout(*stdout_text);
  if (!result) return fail(result.error());
  outcome.result = std::move(*result);
  outcome.remote_reference = find_remote_endpoint(outcome.result);
  outcome.stderr_text = std::move(*stderr_text);
  note_end_signal(outcome.stderr_text, options.program, options.args, outcome.crash_signal());
  return outcome;
}

// Steps 1 to 12 of a run process: the outcome to finish the run with, none when the run was
// cancelled before its process; any error goes to the failure step.
Result<std::optional<RunOutcome>> run_worker_steps(const ServicePtr& service, const std::string& id,
                                                   bool resume) {
  auto record = get_run_record(*service, id);
  if (!record) return fail(record.error());
  auto runtime = runtime_path(*service);
  if (!runtime) return fail(runtime.error());
  // A record written before references were checked.
  if (auto word = validate_argument_word(record->executor, "executor reference"); !word) {
    return fail(word.error());
  }
  if (auto inside = check_run_folder(*service, record->run_directory); !inside) {
    return fail(inside.error());
  }
  const bool local = record->executor == "local";
  auto started = mark_started(*service, id, local, resume);
  if (!started) return fail(started.error());
  if (!*started) return std::nullopt;

  platform::SpawnOptions options;
  options.program = *runtime;
  options.args = runtime_arguments(*record, local, resume);
  options.cwd = workspace_root(*service);
  options.inherit_stdin = true;
  auto process = start_process(*service, id, options);
  if (!process) return fail(process.error());
  auto end = wait_for_exit(*service, id, *process);
  if (!end) return fail(end.error());
  auto outcome = collect_outcome(*service, *process, options, *end);
  if (!outcome) return fail(outcome.error());
  return std::move(*outcome);
}

// The failure step: "failed" (a cancelled run stays cancelled), the error text as stderr.
void record_worker_failure(DesktopService& service, const std::string& id,
                           const std::string& text) {
  service.runs.update(id, [&](RunRecord& run) {
    record_run_failure(run, text);
    (void)stamp_and_persist(service, run);
  });
}

Status write_cancel_request(const fs::path& run_dir) {
  return platform::write_file(run_dir / "cancel.request", platform::rfc3339_now());
}

// The error of a runtime command that exited non-zero: its whole stderr, else `fallback`.
std::string runtime_failure_text(const CommandOutcome& outcome, const char* fallback) {
  return outcome.stderr_text.empty() ? std::string(fallback) : outcome.stderr_text;
}

}  // namespace

std::string new_run_id() { return platform::uuid_v4_hyphenated().substr(0, 12); }

std::string slugify(std::string_view name) {
  // Only a-z and 0-9 survive, so of the full lower-case mapping only the code points that
  // lower-case into ASCII matter: A-Z, KELVIN SIGN (to "k") and I WITH DOT ABOVE (to "i" and a
  // combining mark, which then separates).
  std::string slug;
  bool pending_dash = false;
  const auto put = [&](char c) {
    if (pending_dash && !slug.empty()) slug.push_back('-');
    pending_dash = false;
    slug.push_back(c);
  };
  std::size_t i = 0;
  while (i < name.size()) {
    const auto lead = static_cast<unsigned char>(name[i]);
    if (lead < 0x80) {
      const char c = static_cast<char>(lead);
      if (c >= 'A' && c <= 'Z') {
        put(static_cast<char>(c - 'A' + 'a'));
      } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        put(c);
      } else {
        pending_dash = true;
      }
      ++i;
      continue;
    }
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    const std::string_view sequence = name.substr(i, length);
    if (sequence == "\u212A") {
      put('k');
    } else if (sequence == "\u0130") {
      put('i');
      pending_dash = true;
    } else {
      pending_dash = true;
    }
    i += length;
  }
  if (slug.size() > 40) slug.resize(40);
  if (slug.empty()) return "workflow";
  return slug;
}

std::optional<std::string> find_remote_endpoint(const Json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (text.starts_with("ssh://") || text.starts_with("relay://")) return text;
    return std::nullopt;
  }
  if (value.is_object() || value.is_array()) {
    // Json objects iterate in ascending byte order of their keys.
    for (const Json& element : value) {
      if (auto found = find_remote_endpoint(element)) return found;
    }
  }
  return std::nullopt;
}

std::optional<RunState> find_run_state(const Json& value) {
  if (value.is_object()) {
    if (const auto state = value.find("state"); state != value.end() && state->is_string()) {
      RunState reported = RunState::parse(state->get_ref<const std::string&>());
      if (run_reported(reported)) return reported;
    }
    for (const Json& member : value) {
      if (auto found = find_run_state(member)) return found;
    }
  } else if (value.is_array()) {
    for (const Json& element : value) {
      if (auto found = find_run_state(element)) return found;
    }
  }
  return std::nullopt;
}

Result<RunRecord> create_run(const ServicePtr& service, const Json& request) {
  if (!request.is_object()) return fail("run request must be an object");
  std::shared_lock settings(service->settings_lock);
  auto executor_text = request_executor(request);
  if (!executor_text) return fail(executor_text.error());
  const std::string executor = std::move(*executor_text);
  const auto graph = request.find("graph");
  if (graph == request.end() || !graph->is_object()) return fail("graph must be an object");
  Json inputs = Json::object();
  if (const auto it = request.find("inputs"); it != request.end()) {
    if (!it->is_object()) return fail("inputs must be an object");
    inputs = *it;
  }

  const std::string id = new_run_id();
  const fs::path root = workspace_root(*service);
  const fs::path request_dir = root / kAppDirName / "requests" / id;
  std::error_code ec;
  fs::create_directories(request_dir, ec);
  if (ec) return fail(platform::os_error_text(ec));
  const fs::path graph_path = request_dir / "workflow.json";
  const fs::path inputs_path = request_dir / "inputs.json";
  if (auto written = write_json_atomic(graph_path, *graph); !written) return fail(written.error());
  if (auto written = write_json_atomic(inputs_path, inputs); !written) return fail(written.error());

  const auto name = graph->find("name");
  const std::string title =
      name != graph->end() && name->is_string() ? name->get<std::string>() : "workflow";

  RunRecord record;
  record.id = id;
  record.run_directory = (root / "runs" / (slugify(title) + "-" + id)).native();
  record.executor = executor;
  record.graph_path = graph_path.native();
  record.inputs_path = inputs_path.native();
  record.state = RunState::starting;
  record.created_at = platform::rfc3339_now();
  record.updated_at = record.created_at;
  record.result = nullptr;
  record.history.push_back(
      history_entry("created", "Run created in Ostrel", Json{{"executor", executor}}));
  if (auto persisted = persist_run_record(*service, record); !persisted) {
    return fail(persisted.error());
  }
  service->runs.put(record);
  register_worker(*service, id);
  auto thread = service->start_worker(
      "ostrel-run-" + id, [service, id] { run_worker(service, id, /*resume=*/false); });
  if (!thread) {
    // Nothing would ever move the run on from "starting".
    record_worker_failure(*service, id, thread.error());
    unregister_worker(*service, id);
    return fail(thread.error());
  }
  return record;
}

void run_worker(const ServicePtr& service, const std::string& run_id, bool resume) {
  Result<std::optional<RunOutcome>> outcome;
  try {
    outcome = run_worker_steps(service, run_id, resume);
  } catch (const std::exception& error) {
    outcome = fail(error.what());
  } catch (...) {
    outcome = fail("run worker failed");
  }
  // The run's end and its worker's are one step: whoever sees the run ended may resume it, or
  // change the settings.
  std::lock_guard processes(service->processes_lock);
  if (outcome && *outcome) {
    auto finished = finish_run(*service, run_id, **outcome);
    if (!finished) outcome = fail(finished.error());
  }
  if (!outcome) record_worker_failure(*service, run_id, outcome.error());
  service->run_workers.erase(run_id);
}

Result<RunRecord> finish_run(DesktopService& service, std::string_view run_id,
                             const RunOutcome& outcome) {
  const bool exited_0 = outcome.end && outcome.end->status() == 0;
  const RunState ended_in = !exited_0                 ? RunState::failed
                            : outcome.remote_reference ? RunState::queued
                                                       : RunState::finished;
  return update_record(service, run_id,
                       [&](RunRecord& record) { record_run_end(record, ended_in, outcome); });
}

Result<Json> inspect_run(DesktopService& service, std::string_view run_id) {
  // The run folder, and the reference of a remote run still under way (none otherwise).
  auto seen = service.runs.read(run_id, [](const RunRecord& record) {
    return std::pair(record.run_directory,
                     run_remote_active(record.state) ? record.remote_reference : std::nullopt);
  });
  if (!seen) return fail(unknown_run(run_id));
  if (auto inside = check_run_folder(service, seen->first); !inside) return fail(inside.error());
  const std::optional<std::string>& reference = seen->second;
  if (reference) {
    auto outcome = run_runtime_command(service, {"run", "inspect", *reference, "--json"},
                                       CommandKind::question);
    if (!outcome) return fail(outcome.error());
    if (outcome->exit_code == 0) {
      auto document = command_outcome_json(*outcome);
      if (!document) return fail(document.error());
      const Json& result = (*document)["result"];
      const auto state = find_run_state(result);
      auto stored = update_record(service, run_id, [&](RunRecord& record) {
        if (state) record.state = *state;
        record.result = result;
        record.stderr_text = tail_text(outcome->stderr_text);
      });
      if (!stored) return fail(stored.error());
    }
  }
  auto record = get_run_record(service, run_id);
  if (!record) return fail(record.error());
  return run_detail_json(*record, true);
}

Result<Json> cancel_run(DesktopService& service, std::string_view run_id) {
  const std::string id(run_id);
  {
    std::lock_guard processes(service.processes_lock);
    const auto it = service.processes.find(id);
    if (it != service.processes.end()) {
      auto record = get_run_record(service, id);
      if (!record) return fail(record.error());
      std::error_code ec;
      // A folder that leads out of the runs folder gets no request: the kill alone ends the run.
      if (fs::is_directory(record->run_directory, ec) &&
          check_run_folder(service, record->run_directory)) {
        if (auto written = write_cancel_request(record->run_directory); !written) {
          return fail(written.error());
        }
      }
      std::lock_guard child(it->second->lock);
      if (it->second->child.running()) {
        if (auto killed = it->second->child.kill(); !killed) return fail(killed.error());
        it->second->killed_by_cancel = true;
      }
    }
  }
  auto record = get_run_record(service, id);
  if (!record) return fail(record.error());
  // The remote side's answer does not decide the cancel, nor does its silence; but a run the
  // executor may still be running is not shown as plainly cancelled.
  bool unanswered = false;
  if (record->remote_reference) {
    auto asked = ask_runtime(service, {"run", "cancel", *record->remote_reference, "--json"},
                             CommandKind::remote_request);
    unanswered = asked && !*asked;
  }
  auto cancelled = update_record(service, id, [&](RunRecord& run) {
    run.state = RunState::cancelled;
    if (!unanswered) {
      run.history.push_back(history_entry("cancelled", "Cancellation requested", Json::object()));
      return;
    }
    run.history.push_back(history_entry(
        "cancelled", "Cancellation requested; the executor did not answer the cancel request",
        Json::object()));
    // After what the run's standard error already holds (the submission's own lines).
    std::string note = fmt::format(
        "the executor did not answer the cancel request within {}; the run may still be active "
        "there",
        duration_text(service.limits.remote_request_time));
    if (!run.stderr_text.empty() && !run.stderr_text.ends_with('\n')) run.stderr_text += '\n';
    run.stderr_text = tail_text(run.stderr_text + note);
  });
  if (!cancelled) return fail(cancelled.error());
  return ostrel_run_json(*cancelled);
}

Result<Json> resume_run(const ServicePtr& service, std::string_view run_id) {
  const std::string id(run_id);
  std::shared_lock settings(service->settings_lock);
  auto record = get_run_record(*service, id);
  if (!record) return fail(record.error());
  if (record->remote_reference) return fail("remote runs use retry instead of local resume");
  if (auto inside = check_run_folder(*service, record->run_directory); !inside) {
    return fail(inside.error());
  }
  {
    // Checked and claimed at once: two resumes must not both start a runtime in the run folder.
    std::lock_guard processes(service->processes_lock);
    if (service->processes.contains(id) || service->run_workers.contains(id)) {
      return fail("run is already active");
    }
    service->run_workers.insert(id);
  }
  auto resumed = update_record(*service, id, [](RunRecord& run) {
    run.state = RunState::starting;
    run.history.push_back(history_entry("resumed", "Local resume requested", Json::object()));
  });
  if (!resumed) {
    unregister_worker(*service, id);
    return fail(resumed.error());
  }
  auto thread = service->start_worker(
      "ostrel-resume-" + id, [service, id] { run_worker(service, id, /*resume=*/true); });
  if (!thread) {
    record_worker_failure(*service, id, thread.error());
    unregister_worker(*service, id);
    return fail(thread.error());
  }
  return run_detail_json(*resumed, true);
}

Result<Json> retry_run(DesktopService& service, std::string_view run_id) {
  auto record = get_run_record(service, run_id);
  if (!record) return fail(record.error());
  if (!record->remote_reference) return fail("local retries use graph run --resume");
  if (auto inside = check_run_folder(service, record->run_directory); !inside) {
    return fail(inside.error());
  }
  auto outcome = run_runtime_command(service, {"run", "retry", *record->remote_reference, "--json"},
                                     CommandKind::remote_request);
  if (!outcome) return fail(outcome.error());
  if (outcome->exit_code != 0) return fail(runtime_failure_text(*outcome, "run retry failed"));
  auto document = command_outcome_json(*outcome);
  if (!document) return fail(document.error());
  const Json& result = (*document)["result"];
  const auto reference = find_remote_endpoint(result);
  auto retried = update_record(service, run_id, [&](RunRecord& run) {
    run.result = result;
    if (reference) run.remote_reference = reference;
    run.state = RunState::queued;
    run.history.push_back(history_entry("retried", "Remote retry requested", Json::object()));
  });
  if (!retried) return fail(retried.error());
  return run_detail_json(*retried, true);
}

Result<Json> fetch_run(DesktopService& service, const Json& request) {
  if (!request.is_object()) return fail("fetch request must be an object");
  auto id_text = require_non_empty_string(request, "id");
  if (!id_text) return fail(id_text.error());
  const std::string id = std::move(*id_text);
  auto record = get_run_record(service, id);
  if (!record) return fail(record.error());
  if (!record->remote_reference) return fail("local runs do not need to be fetched");
  if (auto inside = check_run_folder(service, record->run_directory); !inside) {
    return fail(inside.error());
  }

  bool all_artifacts = false;
  if (const auto it = request.find("all_artifacts"); it != request.end() && it->is_boolean()) {
    all_artifacts = it->get<bool>();
  }
  Json requested = Json::array();
  if (const auto it = request.find("artifact_names"); it != request.end() && it->is_array()) {
    requested = *it;
  }
  if (all_artifacts && !requested.empty()) {
    return fail("artifact_names and all_artifacts are mutually exclusive");
  }

  std::vector<std::string> args = {"run", "fetch", *record->remote_reference, "--into",
                                   record->run_directory};
  Json names = Json::array();
  if (all_artifacts) args.emplace_back("--all-artifacts");
  for (const Json& name : requested) {
    if (!name.is_string() || name.get_ref<const std::string&>().empty()) {
      return fail("artifact names must be non-empty strings");
    }
    if (auto word = validate_plain_name(name.get_ref<const std::string&>(), "artifact name");
        !word) {
      return fail(word.error());
    }
    args.emplace_back("--artifact");
    args.push_back(name.get<std::string>());
    names.push_back(name);
  }
  args.emplace_back("--json");

  auto started = update_record(service, id, [&](RunRecord& run) {
    run.history.push_back(
        history_entry("fetch_started", "Artifact fetch started",
                      Json{{"all_artifacts", all_artifacts}, {"artifact_names", names}}));
  });
  if (!started) return fail(started.error());

  auto outcome = run_runtime_command(service, args, CommandKind::transfer);
  if (!outcome) return fail(outcome.error());
  if (outcome->exit_code != 0) {
    const std::string text = runtime_failure_text(*outcome, "Run fetch failed");
    auto recorded = update_record(service, id, [&](RunRecord& run) {
      run.history.push_back(history_entry("fetch_failed", text, Json{{"artifact_names", names}}));
    });
    if (!recorded) return fail(recorded.error());
    return fail(text);
  }
  auto document = command_outcome_json(*outcome);
  if (!document) return fail(document.error());
  auto fetched = update_record(service, id, [&](RunRecord& run) {
    run.result = (*document)["result"];
    run.history.push_back(
        history_entry("fetch_finished", "Artifact fetch verified",
                      Json{{"all_artifacts", all_artifacts}, {"artifact_names", names}}));
  });
  if (!fetched) return fail(fetched.error());
  return run_detail_json(*fetched, true);
}

}  // namespace ostrel
