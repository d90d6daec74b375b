#pragma once

#include <httplib.h>

#include <string>

namespace ostrel::harness {

// Serves the embedded UI at "/" with the desktop's bridge script addressed to this server's
// /ipc/ routes, plus the test hooks `window.__OSTREL_TEST__` (answer the file dialog, emit file
// drops, set the scale factor).
void serve_ui(httplib::Server& server, const std::string& token);

// The bridge script and the test hooks for `token`.
std::string http_bridge_script(const std::string& token);

}  // namespace ostrel::harness
