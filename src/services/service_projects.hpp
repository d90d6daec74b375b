#pragma once

#include <filesystem>
#include <string_view>

#include "json/json_text.hpp"
#include "model.hpp"
#include "result.hpp"

namespace ostrel {

// The four sibling files of one project path "F/S": "F/S.workflow.json", "F/S.inputs.json",
// "F/S.ostrel.json" and "F/S.program.json".
struct ProjectFiles {
  fs::path folder;
  fs::path graph;
  fs::path inputs;
  fs::path sidecar;
  fs::path program;
};

// Whether `path`, with every link of its existing part resolved, stays inside the canonical
// `root`. A root that cannot be resolved gives the system's error text.
[[nodiscard]] Result<bool> stays_within(const fs::path& root, const fs::path& path);

// The project's files under `root`: the path rule with the label "project", and the project
// folder may not leave the workspace through a link.
[[nodiscard]] Result<ProjectFiles> resolve_project_path(const fs::path& root, std::string_view path);

// The listing of a workspace tree: {"projects": [ProjectSummary...]}, at most 250, by path.
[[nodiscard]] Result<Json> list_projects_in(const fs::path& root);
// The folders of the workspace, outside "runs" and the application's own folder, that hold a
// project file of any of the four kinds. Unreadable folders are passed over.
std::vector<fs::path> project_folders(const fs::path& root);
inline constexpr std::size_t kProjectListLimit = 250;

[[nodiscard]] Result<Json> list_projects(const DesktopService& service);
[[nodiscard]] Result<Json> load_project(const DesktopService& service, std::string_view path);
[[nodiscard]] Result<Json> save_project(const DesktopService& service, const Json& request);

// Project packages never touch the workspace. The package is made of the request's own values.
[[nodiscard]] Result<Json> export_project(Json request);
[[nodiscard]] Result<Json> import_project(Json request);

}  // namespace ostrel
