#pragma once

#include <filesystem>
#include <utility>

#include "json/json_text.hpp"
#include "model.hpp"
#include "result.hpp"

namespace ostrel {

struct RequestFiles {
  fs::path graph_path;   // "workflow.json"
  fs::path inputs_path;  // "inputs.json"
};

// Writes the request's graph and inputs into a new request folder, which stays afterwards.
[[nodiscard]] Result<RequestFiles> write_request_files(const DesktopService& service,
                                                       const Json& request);
// "graph validate" or "graph preflight": the CommandDocument whatever the exit code.
[[nodiscard]] Result<Json> check_graph(const DesktopService& service, const Json& request);
// One preflight per executor, one after another: {"comparisons": [{document, executor}, ...]}.
[[nodiscard]] Result<Json> compare_preflight(const DesktopService& service, const Json& request);

inline constexpr std::size_t kMaxComparedExecutors = 16;

}  // namespace ostrel
