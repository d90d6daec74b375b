#include "commands.hpp"

namespace ostrel {

// Catalog, project, asset, template, Comfy, compile, model and executor commands.
std::span<const AsyncCommand> workspace_commands() { return {}; }

}  // namespace ostrel
