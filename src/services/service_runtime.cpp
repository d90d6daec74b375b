#include "services/service_runtime.hpp"

#include <fmt/core.h>

#include <algorithm>

#include "platform/process.hpp"
#include "services/service_paths.hpp"
#include "services/service_support.hpp"
#include "json/text.hpp"

namespace ostrel {

namespace {

bool lower_case_word(std::string_view word) {
  return !word.empty() &&
         std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// "`vorn.run graph catalog`", "`vorn-dataset-tools graph templates export`": the program's name
// and the command words that follow it, up to "--json" or a path; a third word only when it is
// one of lower-case letters, as the workflow tools' verbs are.
std::string command_name(const fs::path& program, const std::vector<std::string>& args) {
  std::string name = program.filename().string();
  for (std::size_t i = 0; i < args.size() && i < 3; ++i) {
    if (args[i] == "--json" || args[i].find('/') != std::string::npos) break;
    if (i == 2 && !lower_case_word(args[i])) break;
    name += " " + args[i];
  }
  return "`" + name + "`";
}

std::string size_text(std::size_t bytes) {
  if (bytes % (1 << 20) == 0) return fmt::format("{} MiB", bytes >> 20);
  return fmt::format("{} bytes", bytes);
}

// The outcome, or none when the child did not answer within its kind's time limit and was
// stopped with its group.
Result<std::optional<CommandOutcome>> run_until_limit(const fs::path& program,
                                                      const std::vector<std::string>& args,
                                                      const std::optional<fs::path>& cwd,
                                                      const ChildLimits& limits, CommandKind kind) {
  platform::SpawnOptions options;
  options.program = program;
  options.args = args;
  options.cwd = cwd;
  platform::CaptureLimits capture;
  capture.time_limit = time_limit_of(limits, kind);
  capture.max_bytes = limits.output_bytes;
  auto captured = platform::run_captured(options, capture);
  if (!captured) return fail(captured.error());
  if (captured->end == platform::DrainEnd::timed_out) return std::optional<CommandOutcome>();
  if (captured->end == platform::DrainEnd::too_large) {
    const bool out = captured->stdout_bytes.size() > limits.output_bytes;
    return fail(output_limit_text(program, args, limits.output_bytes,
                                  out ? "standard output" : "standard error"));
  }
  CommandOutcome outcome{lossy_utf8(captured->stdout_bytes), lossy_utf8(captured->stderr_bytes),
                         captured->ended.exit_code()};
  note_end_signal(outcome.stderr_text, program, args, captured->ended.signal());
  return std::optional(std::move(outcome));
}

}  // namespace

std::string duration_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("{} s", limit.count() / 1000);
  return fmt::format("{} ms", limit.count());
}

void note_end_signal(std::string& stderr_text, const fs::path& program,
                     const std::vector<std::string>& args, std::optional<int> signal) {
  if (!signal) return;
  if (!stderr_text.empty() && stderr_text.back() != '\n') stderr_text.push_back('\n');
  stderr_text += fmt::format("{} {}\n", command_name(program, args),
                             platform::ended_by_signal_text(*signal));
}

std::string time_limit_text(const fs::path& program, const std::vector<std::string>& args,
                            std::chrono::milliseconds limit) {
  return fmt::format("{} did not answer within {} and was stopped", command_name(program, args),
                     duration_text(limit));
}

std::string output_limit_text(const fs::path& program, const std::vector<std::string>& args,
                              std::size_t limit, std::string_view stream) {
  return fmt::format("{} printed more than {} on {} and was stopped", command_name(program, args),
                     size_text(limit), stream);
}

std::optional<std::chrono::milliseconds> time_limit_of(const ChildLimits& limits, CommandKind kind) {
  switch (kind) {
    case CommandKind::transfer:
      return std::nullopt;
    case CommandKind::probe:
      return limits.probe_time;
    case CommandKind::question:
      return limits.question_time;
    case CommandKind::remote_request:
      return limits.remote_request_time;
    case CommandKind::tools_work:
      return limits.tools_work_time;
  }
  return std::nullopt;
}

Result<CommandOutcome> run_program_in(const fs::path& program,
                                      const std::vector<std::string>& args,
                                      const std::optional<fs::path>& cwd,
                                      const ChildLimits& limits, CommandKind kind) {
  auto outcome = run_until_limit(program, args, cwd, limits, kind);
  if (!outcome) return fail(outcome.error());
  if (!*outcome) return fail(time_limit_text(program, args, *time_limit_of(limits, kind)));
  return std::move(**outcome);
}

Result<CommandOutcome> run_program_captured(const DesktopService& service, const fs::path& program,
                                            const std::vector<std::string>& args,
                                            CommandKind kind) {
  return run_program_in(program, args, workspace_root(service), service.limits, kind);
}

Result<CommandOutcome> run_runtime_command(const DesktopService& service,
                                           const std::vector<std::string>& args,
                                           CommandKind kind) {
  auto runtime = runtime_path(service);
  if (!runtime) return fail(runtime.error());
  return run_program_captured(service, *runtime, args, kind);
}

Result<std::optional<CommandOutcome>> ask_runtime(const DesktopService& service,
                                                  const std::vector<std::string>& args,
                                                  CommandKind kind) {
  auto runtime = runtime_path(service);
  if (!runtime) return fail(runtime.error());
  return run_until_limit(*runtime, args, workspace_root(service), service.limits, kind);
}

Result<Json> command_outcome_json(const CommandOutcome& outcome) {
  std::optional<Json> result;
  if (!trim_white_space(outcome.stdout_text).empty()) {
    auto parsed = parse_json_value(outcome.stdout_text);
    if (parsed) {
      result = std::move(*parsed);
    } else if (parsed.error().too_deep) {
      return fail("invalid command output JSON: " + parsed.error().message);
    }
  }
  Json document = Json::object();
  document["exit_code"] = outcome.exit_code;
  document["result"] = result ? *result : Json(nullptr);
  document["stderr"] = tail_text(outcome.stderr_text);
  document["stdout"] = result ? std::string() : tail_text(outcome.stdout_text);
  return document;
}

Json command_value_document(Json value) {
  Json document = Json::object();
  document["exit_code"] = 0;
  document["result"] = std::move(value);
  document["stderr"] = "";
  document["stdout"] = "";
  return document;
}

bool find_catalog_entry(const Json& array, std::string_view id) {
  if (!array.is_array()) return false;
  for (const auto& entry : array) {
    if (!entry.is_object()) continue;
    auto found = entry.find("id");
    if (found != entry.end() && found->is_string() &&
        found->get_ref<const std::string&>() == id) {
      return true;
    }
  }
  return false;
}

Result<Json> plugin_reply_json(Result<CommandOutcome> outcome) {
  if (!outcome) return fail(outcome.error());
  return command_outcome_json(*outcome);
}

Result<Json> list_plugins(const DesktopService& service) {
  auto outcome = run_runtime_command(service, {"plugin", "list", "--json"}, CommandKind::probe);
  if (!outcome) return fail(outcome.error());
  return command_outcome_json(*outcome);
}

Result<Json> setup_plugin(const DesktopService& service, const Json& request) {
  if (!request.is_object()) return fail("plugin setup must be an object");
  auto id = require_non_empty_string(request, "id");
  if (!id) return fail(id.error());
  if (auto valid = validate_model_id(*id); !valid) return fail(valid.error());
  auto listed = run_runtime_command(service, {"plugin", "list", "--json"}, CommandKind::probe);
  if (!listed) return fail(listed.error());
  // The catalog must parse before its exit code is looked at.
  auto catalog = parse_json(listed->stdout_text);
  if (!catalog) return fail(catalog.error());
  constexpr const char* kNotInCatalog = "Select a plugin from the official runtime catalog";
  if (listed->exit_code != 0) return fail(kNotInCatalog);
  if (!catalog->is_object() || !catalog->contains("plugins") ||
      !find_catalog_entry((*catalog)["plugins"], *id)) {
    return fail(kNotInCatalog);
  }
  std::vector<std::string> args{"plugin", "install", *id};
  auto confirmed = request.find("confirmed");
  const bool install =
      confirmed != request.end() && confirmed->is_boolean() && confirmed->get<bool>();
  if (install) args.push_back("--yes");
  auto runtime = runtime_path(service);
  if (!runtime) return fail(runtime.error());
  // Unconfirmed, the runtime only reports its plan; the installation itself downloads.
  return plugin_reply_json(run_program_captured(
      service, *runtime, args, install ? CommandKind::transfer : CommandKind::question));
}

}  // namespace ostrel
