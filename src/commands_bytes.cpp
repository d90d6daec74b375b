#include "commands.hpp"
#include "service_catalog.hpp"

namespace ostrel {

namespace {

constexpr std::string_view kInputAssetKeys[] = {"path"};

Result<fs::path> input_asset(const DesktopService& service, std::span<const std::string> values) {
  return resolve_input_asset(service, values[0]);
}

constexpr SyncCommand kByteCommands[] = {
    {"ostrel_input_asset", kInputAssetKeys, input_asset},
};

}  // namespace

// ostrel_artifact and ostrel_input_asset: resolved to one file whose bytes are the reply.
std::span<const SyncCommand> byte_commands() { return kByteCommands; }

}  // namespace ostrel
