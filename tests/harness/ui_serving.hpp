#pragma once

#include <httplib.h>

#include <string>

namespace ostrel::harness {

// Serves the embedded UI at "/" with a bootstrap script that defines the desktop bridge over
// this server's /ipc/ routes, plus the test hooks `window.__OSTREL_TEST__` (answer the file
// dialog, emit file drops, set the scale factor).
void serve_ui(httplib::Server& server, const std::string& token);

// The bootstrap script for `token`.
std::string http_bridge_script(const std::string& token);

}  // namespace ostrel::harness
