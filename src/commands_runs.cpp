#include "commands.hpp"

namespace ostrel {

// Run, check, comparison and verification commands.
std::span<const AsyncCommand> run_commands() { return {}; }

}  // namespace ostrel
