#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model.hpp"
#include "result.hpp"

namespace ostrel {

// What a command does, which sets how long it may run (the times are ChildLimits'): past it the
// child is stopped with its group and the command fails with time_limit_text. A transfer the
// user watches runs as long as it takes. Every kind fails when a stream passes the output limit.
enum class CommandKind {
  transfer,        // plugin installs, artifact fetches: no time limit
  probe,           // probe_time
  question,        // question_time
  remote_request,  // remote_request_time
  tools_work,      // tools_work_time
};
std::optional<std::chrono::milliseconds> time_limit_of(const ChildLimits& limits, CommandKind kind);

// The configured runtime, run with the workspace as current folder.
[[nodiscard]] Result<CommandOutcome> run_runtime_command(const DesktopService& service,
                                                         const std::vector<std::string>& args,
                                                         CommandKind kind);
// The same, but a runtime that does not answer within the bound is an outcome of its own, none
// (it was stopped with its group), for a caller that goes on without the answer.
[[nodiscard]] Result<std::optional<CommandOutcome>> ask_runtime(
    const DesktopService& service, const std::vector<std::string>& args, CommandKind kind);
// `program` unchanged, workspace as current folder, stdin empty, both pipes drained together.
[[nodiscard]] Result<CommandOutcome> run_program_captured(const DesktopService& service,
                                                          const fs::path& program,
                                                          const std::vector<std::string>& args,
                                                          CommandKind kind);
// The same without a service: `cwd` none keeps the application's own current folder.
[[nodiscard]] Result<CommandOutcome> run_program_in(const fs::path& program,
                                                    const std::vector<std::string>& args,
                                                    const std::optional<fs::path>& cwd,
                                                    const ChildLimits& limits, CommandKind kind);
// Adds "`vorn.run graph run` ended by signal 11 (SIGSEGV)" as the last line of a child's standard
// error when a signal ended it, so that every message built from that text names the signal.
void note_end_signal(std::string& stderr_text, const fs::path& program,
                     const std::vector<std::string>& args, std::optional<int> signal);
// "30 s", "800 ms": a time limit as the messages name it.
std::string duration_text(std::chrono::milliseconds limit);
// The failure texts of the two limits, naming the command by its program and first words.
std::string time_limit_text(const fs::path& program, const std::vector<std::string>& args,
                            std::chrono::milliseconds limit);
std::string output_limit_text(const fs::path& program, const std::vector<std::string>& args,
                              std::size_t limit, std::string_view stream);
// Fails only when the output is JSON nested deeper than kMaxJsonDepth.
[[nodiscard]] Result<Json> command_outcome_json(const CommandOutcome& outcome);
Json command_value_document(Json value);
bool find_catalog_entry(const Json& array, std::string_view id);
[[nodiscard]] Result<Json> plugin_reply_json(Result<CommandOutcome> outcome);
[[nodiscard]] Result<Json> list_plugins(const DesktopService& service);
[[nodiscard]] Result<Json> setup_plugin(const DesktopService& service, const Json& request);

}  // namespace ostrel
