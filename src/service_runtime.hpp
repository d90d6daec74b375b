#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "model.hpp"
#include "result.hpp"

namespace ostrel {

// The configured runtime, run with the workspace as current folder.
[[nodiscard]] Result<CommandOutcome> run_runtime_command(const DesktopService& service,
                                                         const std::vector<std::string>& args);
// The configured workflow tools, run like the runtime; "workflow tools are unavailable" when
// none are configured.
[[nodiscard]] Result<CommandOutcome> run_workflow_tools(const DesktopService& service,
                                                        const std::vector<std::string>& args);
// `program` unchanged, workspace as current folder, stdin empty, both pipes drained together.
[[nodiscard]] Result<CommandOutcome> run_program_captured(const DesktopService& service,
                                                          const fs::path& program,
                                                          const std::vector<std::string>& args);
// The same without a service: `cwd` none keeps the application's own current folder.
[[nodiscard]] Result<CommandOutcome> run_program_in(const fs::path& program,
                                                    const std::vector<std::string>& args,
                                                    const std::optional<fs::path>& cwd);
// Fails only when the output is JSON nested deeper than kMaxJsonDepth.
[[nodiscard]] Result<Json> command_outcome_json(const CommandOutcome& outcome);
Json command_value_document(Json value);
bool find_catalog_entry(const Json& array, std::string_view id);
[[nodiscard]] Result<Json> plugin_reply_json(Result<CommandOutcome> outcome);
[[nodiscard]] Result<Json> list_plugins(const DesktopService& service);
[[nodiscard]] Result<Json> setup_plugin(const DesktopService& service, const Json& request);

}  // namespace ostrel
