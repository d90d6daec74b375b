#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_text.hpp"
#include "model.hpp"
#include "result.hpp"

namespace ostrel {

// How often a run worker asks whether its child has exited.
inline constexpr std::chrono::milliseconds kRunPollInterval{100};

// What a run worker hands to finish_run.
struct RunOutcome {
  std::int32_t exit_code = 0;  // -1 when ended by a signal
  std::optional<int> end_signal;
  std::string stderr_text;
  Json result;
  std::optional<std::string> remote_reference;
};

// Checks the run request, writes its files, stores the record in state "starting" and starts
// the worker thread "ostrel-run-<id>".
[[nodiscard]] Result<RunRecord> create_run(const ServicePtr& service, const Json& request);
// Body of "ostrel-run-<id>" and "ostrel-resume-<id>": every outcome ends up in the record.
void run_worker(const ServicePtr& service, const std::string& run_id, bool resume);
[[nodiscard]] Result<RunRecord> finish_run(DesktopService& service, std::string_view run_id,
                                           const RunOutcome& outcome);

std::string slugify(std::string_view name);
// The first "ssh://" or "relay://" text, depth first, object members in key order.
std::optional<std::string> find_remote_endpoint(const Json& value);
// The first `state` member holding a known run state, depth first.
std::optional<std::string> find_run_state(const Json& value);
// A new run id: the first 12 characters of a hyphenated version-4 UUID.
std::string new_run_id();

// Run operations; each answers an OstrelRun (cancel without run-folder parts).
[[nodiscard]] Result<Json> inspect_run(DesktopService& service, std::string_view run_id);
[[nodiscard]] Result<Json> cancel_run(DesktopService& service, std::string_view run_id);
[[nodiscard]] Result<Json> resume_run(const ServicePtr& service, std::string_view run_id);
[[nodiscard]] Result<Json> retry_run(DesktopService& service, std::string_view run_id);
[[nodiscard]] Result<Json> fetch_run(DesktopService& service, const Json& request);

}  // namespace ostrel
