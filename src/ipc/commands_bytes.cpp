#include <array>

#include "ipc/commands.hpp"
#include "services/service_catalog.hpp"
#include "runs/service_run_detail.hpp"

namespace ostrel {

namespace {

constexpr std::array<std::string_view, 2> kArtifactKeys = {"id", "path"};
constexpr std::array<std::string_view, 1> kInputAssetKeys = {"path"};

Result<fs::path> artifact(const DesktopService& service, std::span<const std::string> values) {
  return resolve_run_artifact(service, values[0], values[1]);
}

Result<fs::path> input_asset(const DesktopService& service, std::span<const std::string> values) {
  return resolve_input_asset(service, values[0]);
}

constexpr std::array kByteCommands = {
    SyncCommand{"ostrel_artifact", kArtifactKeys, artifact},
    SyncCommand{"ostrel_input_asset", kInputAssetKeys, input_asset},
};

}  // namespace

// ostrel_artifact and ostrel_input_asset: resolved to one file whose bytes are the reply.
std::span<const SyncCommand> byte_commands() { return kByteCommands; }

}  // namespace ostrel
