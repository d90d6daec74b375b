#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_text.hpp"
#include "model.hpp"
#include "result.hpp"
#include "services/service_runtime.hpp"

namespace ostrel {

// The configured workflow tools, run like the runtime; "workflow tools are unavailable" when
// none are configured.
[[nodiscard]] Result<CommandOutcome> run_workflow_tools(const DesktopService& service,
                                                        const std::vector<std::string>& args,
                                                        CommandKind kind);

// ".vorn-graph-ostrel/templates" of a workspace.
fs::path templates_dir(const fs::path& workspace);

// The valid local template packages of a templates folder, whole, by `id`.
[[nodiscard]] Result<std::vector<Json>> list_local_templates(const fs::path& folder);

// ostrel_templates: {"available", "document"}, local packages first.
[[nodiscard]] Result<Json> list_templates(const DesktopService& service);
// ostrel_load_template: {"graph", "inputs", "sidecar", "document"}.
[[nodiscard]] Result<Json> load_template(const DesktopService& service, std::string_view id);
// ostrel_publish_template: {"template", "document"}.
[[nodiscard]] Result<Json> publish_template(const DesktopService& service, const Json& request);

// ostrel_inspect_comfy: the tools' CommandDocument.
[[nodiscard]] Result<Json> inspect_comfy(const DesktopService& service, const Json& request);
// ostrel_import_comfy: {"graph", "inputs", "sidecar", "document"}.
[[nodiscard]] Result<Json> import_comfy(const DesktopService& service, const Json& request);
// ostrel_compile_program: {"graph", "report", "document"}.
[[nodiscard]] Result<Json> compile_program(const DesktopService& service, const Json& request);

}  // namespace ostrel
