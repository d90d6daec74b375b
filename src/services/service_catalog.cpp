#include "services/service_catalog.hpp"

#include <system_error>

#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "services/service_paths.hpp"
#include "services/service_runtime.hpp"
#include "services/service_support.hpp"

namespace ostrel {

Result<Json> node_catalog(const DesktopService& service) {
  auto outcome = run_runtime_command(service, {"graph", "catalog", "--json"}, CommandKind::probe);
  if (!outcome) return fail(outcome.error());
  return command_outcome_json(*outcome);
}

Result<fs::path> resolve_input_asset(const DesktopService& service, std::string_view path) {
  if (auto valid = validate_relative_path(path, "input asset"); !valid) return fail(valid.error());
  std::error_code error;
  fs::path workspace = fs::canonical(workspace_root(service), error);
  if (error) return fail(platform::os_error_text(error));
  fs::path file = fs::canonical(workspace / fs::path(std::string(path)), error);
  if (error) return fail(platform::os_error_text(error));
  if (!platform::path_within(file, workspace) || !fs::is_regular_file(file, error)) {
    return fail("input asset is unavailable");
  }
  // The whole file becomes one reply held in the page; larger files are not read at all.
  auto size = fs::file_size(file, error);
  if (error) return fail(platform::os_error_text(error));
  if (size > kInputAssetMaxBytes) return fail("input asset is larger than the 32 MiB limit");
  return file;
}

}  // namespace ostrel
