#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_text.hpp"
#include "platform/process.hpp"
#include "platform/threads.hpp"
#include "runs/run_table.hpp"

namespace ostrel {

namespace fs = std::filesystem;

inline constexpr const char* kAppVersion = OSTREL_APP_VERSION;
// The application's own folder inside a workspace.
inline constexpr const char* kAppDirName = ".vorn-graph-ostrel";

struct AppConfig {
  std::uint32_t schema_version = 1;
  bool onboarding_complete = false;
  fs::path workspace;
  std::optional<fs::path> vorn_run_command;
  std::optional<fs::path> workflow_tools_command;
};

struct ConfigureRequest {
  std::string workspace;
  std::string vorn_run_command;
  std::string workflow_tools_command;  // blank means no workflow tools
  bool onboarding_complete = true;
};

struct DesktopCommandStatus {
  std::optional<std::string> path;
  bool available = false;
  std::optional<std::string> version;
  std::optional<std::string> error;
};

struct DesktopStatus {
  std::string app_version;
  std::string platform;
  std::string architecture;
  std::string config_path;
  std::string workspace;
  bool onboarding_complete = false;
  DesktopCommandStatus vorn_run;
  DesktopCommandStatus workflow_tools;
};

OrderedJson to_json(const DesktopCommandStatus& status);
OrderedJson to_json(const DesktopStatus& status);

// Limits on the children of the runtime and the workflow tools: how long each kind of command
// (CommandKind, service_runtime.hpp) may run before it is stopped with its process group, and
// how much it may print; tests shorten them. Runs, model pulls, plugin installs and artifact
// fetches, which the user watches, have no time limit.
struct ChildLimits {
  // The short probing commands: version, catalog, the lists, probes and preflights.
  std::chrono::milliseconds probe_time{15000};
  // A graph validation, a remote run's inspection, a plugin's installation plan, the workflow
  // tools' template listing and Comfy inspection: real graphs and slow links take a while.
  std::chrono::milliseconds question_time{120000};
  // A remote cancel or retry request: a quick answer, or the link is gone.
  std::chrono::milliseconds remote_request_time{30000};
  // The workflow tools' template export and publishing, Comfy import and program compilation.
  std::chrono::milliseconds tools_work_time{600000};
  // Output kept of one stream of a child; more fails the command instead of being stored.
  std::size_t output_bytes = std::size_t{16} << 20;
};

// What one finished child process left, decoded lossily as UTF-8.
struct CommandOutcome {
  std::string stdout_text;
  std::string stderr_text;
  std::int32_t exit_code = 0;  // -1 when ended by a signal
};

// A model pull's state. Only the backend sets one and none is stored, so no other word occurs.
enum class ModelPullState : std::uint8_t { preparing, downloading, installing, installed, failed };
std::string_view to_text(ModelPullState state);
// Preparing, downloading and installing are busy; installed and failed are final.
bool model_pull_busy(ModelPullState state);

struct ModelPull {
  std::string model;
  ModelPullState state = ModelPullState::preparing;
  std::optional<double> percent;
  std::optional<std::uint64_t> received_bytes;
  std::optional<std::uint64_t> total_bytes;
  std::optional<std::string> detail;
  std::optional<std::string> install_path;
  std::string stderr_text;
  std::string updated_at;
};

// A run's live runtime child, behind a lock of its own.
struct RunProcess {
  std::mutex lock;
  platform::Child child;
  // A cancel sent the child SIGKILL: an end by that signal is the cancel's, not a crash.
  bool killed_by_cancel = false;
};

// The one process-wide backend state. Lock nesting order: settings_lock, processes_lock, one
// RunProcess::lock, the run table's own lock (inside RunTable's calls), config_lock (shared).
// model_pulls_lock is always taken alone. No lock is held while a child runs or across a sleep.
struct DesktopService {
  fs::path config_path;

  // Held shared by run creation and resume from reading the workspace until their worker is
  // registered, and exclusively by a settings change from its check for active runs until the new
  // run table is in place, so no run starts in between.
  mutable std::shared_mutex settings_lock;

  mutable std::shared_mutex config_lock;
  AppConfig config;

  RunTable runs;

  mutable std::mutex processes_lock;
  std::map<std::string, std::shared_ptr<RunProcess>> processes;
  // Runs whose worker is live, from before its thread starts until it has recorded the end (also
  // behind processes_lock): a run is active before and after its process exists.
  std::set<std::string> run_workers;

  mutable std::mutex model_pulls_lock;
  std::map<std::string, ModelPull> model_pulls;

  // Fixed before the service is shared; tests shorten them.
  ChildLimits limits;

  // Starts the named worker threads of runs, resumes and model pulls; tests put in one that fails.
  std::function<Status(const std::string& name, std::function<void()> body)> start_worker =
      platform::spawn_named_thread;
};

using ServicePtr = std::shared_ptr<DesktopService>;

}  // namespace ostrel
