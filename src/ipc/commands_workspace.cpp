#include <array>
#include <utility>

#include "ipc/commands.hpp"
#include "services/service_assets.hpp"
#include "services/service_catalog.hpp"
#include "services/service_models.hpp"
#include "services/service_projects.hpp"
#include "services/service_workflow_tools.hpp"

namespace ostrel {

namespace {

constexpr auto kWorkspaceCommands = std::to_array<AsyncCommand>({
    {"ostrel_catalog", ArgumentKind::none,
     [](const ServicePtr& s, Json&) { return json_reply(node_catalog(*s)); }},
    {"ostrel_projects", ArgumentKind::none,
     [](const ServicePtr& s, Json&) { return json_reply(list_projects(*s)); }},
    {"ostrel_load_project", ArgumentKind::value,
     [](const ServicePtr& s, Json& a) { return json_reply(load_project(*s, text(a))); }},
    {"ostrel_save_project", ArgumentKind::request,
     [](const ServicePtr& s, Json& a) { return json_reply(save_project(*s, a)); }},
    {"ostrel_export_project", ArgumentKind::request,
     [](const ServicePtr&, Json& a) { return json_reply(export_project(std::move(a))); }},
    {"ostrel_import_project", ArgumentKind::request,
     [](const ServicePtr&, Json& a) { return json_reply(import_project(std::move(a))); }},
    {"ostrel_import_assets", ArgumentKind::request,
     [](const ServicePtr& s, Json& a) { return json_reply(import_assets(*s, a)); }},
    {"ostrel_import_run_artifact", ArgumentKind::request,
     [](const ServicePtr& s, Json& a) { return json_reply(import_run_artifact(*s, a)); }},
    {"ostrel_templates", ArgumentKind::none,
     [](const ServicePtr& s, Json&) { return json_reply(list_templates(*s)); }},
    {"ostrel_load_template", ArgumentKind::value,
     [](const ServicePtr& s, Json& a) { return json_reply(load_template(*s, text(a))); }},
    {"ostrel_publish_template", ArgumentKind::request,
     [](const ServicePtr& s, Json& a) { return json_reply(publish_template(*s, a)); }},
    {"ostrel_inspect_comfy", ArgumentKind::request,
     [](const ServicePtr& s, Json& a) { return json_reply(inspect_comfy(*s, a)); }},
    {"ostrel_import_comfy", ArgumentKind::request,
     [](const ServicePtr& s, Json& a) { return json_reply(import_comfy(*s, a)); }},
    {"ostrel_compile_program", ArgumentKind::request,
     [](const ServicePtr& s, Json& a) { return json_reply(compile_program(*s, a)); }},
    {"ostrel_model_pull", ArgumentKind::request,
     [](const ServicePtr& s, Json& a) -> Result<std::string> {
       auto pull = start_model_pull(s, a);
       if (!pull) return fail(pull.error());
       return compact_json(*pull ? model_pull_json(**pull) : OrderedJson(nullptr));
     }},
    {"ostrel_inspect_model_pull", ArgumentKind::value,
     [](const ServicePtr& s, Json& a) -> Result<std::string> {
       auto pull = inspect_model_pull(*s, text(a));
       if (!pull) return fail(pull.error());
       return compact_json(model_pull_json(*pull));
     }},
    {"ostrel_model_preflight", ArgumentKind::request,
     [](const ServicePtr& s, Json& a) { return json_reply(preflight_model(*s, a)); }},
    {"ostrel_models", ArgumentKind::none,
     [](const ServicePtr& s, Json&) { return json_reply(list_models(*s)); }},
    {"ostrel_executors", ArgumentKind::none,
     [](const ServicePtr& s, Json&) { return json_reply(list_executors(*s)); }},
    {"ostrel_executor_probe", ArgumentKind::value,
     [](const ServicePtr& s, Json& a) { return json_reply(probe_executor(*s, text(a))); }},
});

}  // namespace

// Catalog, project, asset, template, Comfy, compile, model and executor commands.
std::span<const AsyncCommand> workspace_commands() { return kWorkspaceCommands; }

}  // namespace ostrel
