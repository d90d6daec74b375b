#include "commands.hpp"

namespace ostrel {

// ostrel_artifact and ostrel_input_asset: resolved to one file whose bytes are the reply.
std::span<const SyncCommand> byte_commands() { return {}; }

}  // namespace ostrel
