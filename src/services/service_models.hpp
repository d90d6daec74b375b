#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_text.hpp"
#include "model.hpp"
#include "result.hpp"

namespace ostrel {

// What one progress line of a model pull reports.
struct PullProgress {
  bool installing = false;  // a phase word: "extract", "convert" or "install"
  std::optional<double> percent;  // clamped to 0..100
  std::optional<std::uint64_t> received_bytes;
  std::optional<std::uint64_t> total_bytes;
};

// A number with a unit of powers of 1,024 ("B", "KB"/"KiB" ... "TB"/"TiB", any case), truncated
// to whole bytes and saturated; none for an unknown unit or a number that does not parse.
std::optional<std::uint64_t> parse_byte_size(std::string_view number, std::string_view unit);

// Parses one trimmed progress line: the first "(\d+(?:\.\d+)?)\s*%" and the first
// "([\d.]+)\s*([KMGT]?i?B)\s*/\s*([\d.]+)\s*([KMGT]?i?B)", leftmost match as a regex would.
PullProgress parse_pull_progress(std::string_view line);

// The record as the commands answer it: nine members in declared order.
OrderedJson model_pull_json(const ModelPull& pull);

// Applies one line of the runtime's standard error to the model's entry (busy entries only).
void apply_pull_progress_line(DesktopService& service, const std::string& model,
                              std::string_view line_bytes);
// Marks the entry "failed", whatever its state; the detail is the last non-blank stderr line,
// else `message`.
void mark_model_pull_failed(DesktopService& service, const std::string& model,
                            std::string_view message);

// The runtime arguments of a pull: "model", "pull", target, then the flags that are set.
std::vector<std::string> model_pull_arguments(const std::string& target, bool accept_license,
                                              bool allow_unsupported, bool force);

// The pull thread's body: runs the child, feeds standard error line by line, stores the outcome.
void model_pull_worker(const ServicePtr& service, const fs::path& runtime,
                       const std::vector<std::string>& args, const fs::path& cwd,
                       const std::string& model);

// ostrel_model_pull: starts one pull per model (a busy pull answers its record); none when the
// entry vanished in between.
[[nodiscard]] Result<std::optional<ModelPull>> start_model_pull(const ServicePtr& service,
                                                                const Json& request);
// ostrel_inspect_model_pull.
[[nodiscard]] Result<ModelPull> inspect_model_pull(const DesktopService& service,
                                                   std::string_view model);

// Listings, preflight and probe: CommandDocuments of one runtime command each.
[[nodiscard]] Result<Json> list_models(const DesktopService& service);
[[nodiscard]] Result<Json> list_executors(const DesktopService& service);
[[nodiscard]] Result<Json> probe_executor(const DesktopService& service, const std::string& reference);
[[nodiscard]] Result<Json> preflight_model(const DesktopService& service, const Json& request);

}  // namespace ostrel
