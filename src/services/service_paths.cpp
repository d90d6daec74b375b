#include "services/service_paths.hpp"

#include <mutex>
#include <shared_mutex>

namespace ostrel {

fs::path workspace_root(const DesktopService& service) {
  std::shared_lock lock(service.config_lock);
  return service.config.workspace;
}

Result<fs::path> runtime_path(const DesktopService& service) {
  std::shared_lock lock(service.config_lock);
  if (!service.config.vorn_run_command) {
    return fail("vorn.run is not configured; open Desktop Settings to locate it");
  }
  return *service.config.vorn_run_command;
}

std::optional<fs::path> workflow_tools_path(const DesktopService& service) {
  std::shared_lock lock(service.config_lock);
  return service.config.workflow_tools_command;
}

}  // namespace ostrel
