#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_text.hpp"
#include "model.hpp"
#include "result.hpp"

namespace ostrel {

// How many trailing lines of "events.jsonl" a reply parses.
inline constexpr std::size_t kRunEventWindow = 250;

// The OstrelRun of a record; with run-folder parts it also reads the manifest, the last events,
// the actions, the artifacts and the node details. Fails only when a file that exists cannot
// be read (or "events.jsonl" is not UTF-8).
[[nodiscard]] Result<Json> run_detail_json(const RunRecord& record, bool include_run_folder);

// The run folder's manifest, "run.json": null when it is absent or not JSON (the runtime may be
// writing it); a read failure is an error.
[[nodiscard]] Result<Json> read_run_manifest(const fs::path& run_dir);

// Declared artifacts of a manifest (null or a non-object gives none), first of each
// (name, path) pair, in manifest order.
std::vector<Json> collect_run_artifacts(const Json& manifest);

// The canonical path of a declared artifact's regular file inside the run folder. This is the
// only way bytes leave a run folder.
[[nodiscard]] Result<fs::path> resolve_run_artifact(const DesktopService& service,
                                                    std::string_view run_id,
                                                    std::string_view artifact_path);

// The last 65,536 bytes of a file, decoded lossily; "" when it is not a regular file.
[[nodiscard]] Result<std::string> read_text_tail(const fs::path& path);

// The parsed events of the last `kRunEventWindow` lines of an "events.jsonl" text.
Json parse_event_window(std::string_view text);

}  // namespace ostrel
