#pragma once

namespace ostrel {

// Builds and runs the desktop application; returns the process status.
using DesktopEntry = int (*)();

// The program: the one-shot verification switch, else the desktop entry (null when this build
// has no desktop shell).
int app_main(int argc, char** argv, DesktopEntry desktop);

// The one-shot mode: `--verify-local-package RUNTIME ISOLATED_APP_DATA`.
int run_verify_local_package(int operand_count, char** operands);

}  // namespace ostrel
