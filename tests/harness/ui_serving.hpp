#pragma once

#include <httplib.h>

#include <string>
#include <string_view>

namespace ostrel::harness {

// Serves the embedded UI at "/" with the desktop's bridge script addressed to this server's
// /ipc/ routes, plus the test hooks `window.__OSTREL_TEST__` (answer the file dialog, emit file
// drops, set the scale factor).
void serve_ui(httplib::Server& server, const std::string& token);

// Whether an Accept-Encoding value accepts `coding` (named, or by "*", with a weight above 0).
bool accepts_encoding(std::string_view header, std::string_view coding);

// The bridge script and the test hooks for `token`.
std::string http_bridge_script(const std::string& token);

}  // namespace ostrel::harness
