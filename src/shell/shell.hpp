#pragma once

namespace ostrel::shell {

// Builds the desktop application (window, web view, IPC carrier, menu, setup step) and runs
// its event loop; returns the process status (101 when it cannot be built or set up).
int run_desktop();

}  // namespace ostrel::shell
