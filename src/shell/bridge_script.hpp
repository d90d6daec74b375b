#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/json_text.hpp"

namespace ostrel::shell {

// A header the page sends with every IPC call.
struct BridgeHeader {
  std::string name;
  std::string value;
};

// The page's bridge object, run before any page script: `invoke` posts each command to `base`
// followed by the command's name, with `header` when given; the file dialog and the scale
// factor are the shell's own commands "shell:dialog.open" and "shell:window.scale_factor"; file
// drops arrive through the hook below, and the question before the window closes ("close-asked")
// is answered through it by what the page gave `onCloseAsked`. With `reports_downloads` the page
// may also wait, with `savedDownload`, for where a download it started went ("download-saved"):
// the desktop shell saves downloads itself and says so; the harness's browser saves them unseen.
// The desktop shell and the test harness serve the same script, each with its own address.
std::string page_bridge_script(std::string_view base,
                               const std::optional<BridgeHeader>& header = std::nullopt,
                               bool reports_downloads = false);

// The page-side name of that hook; the shell calls it with (event name, payload) and reads what
// it returns.
inline constexpr std::string_view shell_event_hook = "__OSTREL_SHELL_EVENT__";

// The script that hands the page one event through the hook, on a page that has it.
std::string shell_event_script(std::string_view name, const Json& payload);

}  // namespace ostrel::shell
