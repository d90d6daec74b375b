#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_text.hpp"
#include "model.hpp"
#include "result.hpp"
#include "runs/service_run_store.hpp"

namespace ostrel {

// How often a run worker asks whether its child has exited.
inline constexpr std::chrono::milliseconds kRunPollInterval{100};

// Checks the run request, writes its files, stores the record in state "starting" and starts
// the worker thread "ostrel-run-<id>".
[[nodiscard]] Result<RunRecord> create_run(const ServicePtr& service, const Json& request);
// Body of "ostrel-run-<id>" and "ostrel-resume-<id>": every outcome ends up in the record.
void run_worker(const ServicePtr& service, const std::string& run_id, bool resume);
// Finishes the run as its process ended: failed unless it exited 0, else queued with a remote
// reference or finished (a cancelled run stays cancelled).
[[nodiscard]] Result<RunRecord> finish_run(DesktopService& service, std::string_view run_id,
                                           const RunOutcome& outcome);

std::string slugify(std::string_view name);
// The first "ssh://" or "relay://" text, depth first, object members in key order.
std::optional<std::string> find_remote_endpoint(const Json& value);
// The first `state` member holding a state a runtime reports, depth first.
std::optional<RunState> find_run_state(const Json& value);
// A new run id: the first 12 characters of a hyphenated version-4 UUID.
std::string new_run_id();

// Run operations; each answers an OstrelRun (cancel without run-folder parts).
[[nodiscard]] Result<Json> inspect_run(DesktopService& service, std::string_view run_id);
[[nodiscard]] Result<Json> cancel_run(DesktopService& service, std::string_view run_id);
[[nodiscard]] Result<Json> resume_run(const ServicePtr& service, std::string_view run_id);
[[nodiscard]] Result<Json> retry_run(DesktopService& service, std::string_view run_id);
[[nodiscard]] Result<Json> fetch_run(DesktopService& service, const Json& request);

}  // namespace ostrel
