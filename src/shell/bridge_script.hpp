#pragma once

#include <string_view>

namespace ostrel::shell {

// Injected at document start into the app's page: defines the bridge object over the IPC
// scheme and the hook through which the shell delivers window events.
std::string_view desktop_bridge_script();

// The page-side name of that hook; the shell calls it with (event name, payload).
inline constexpr std::string_view shell_event_hook = "__OSTREL_SHELL_EVENT__";

}  // namespace ostrel::shell
