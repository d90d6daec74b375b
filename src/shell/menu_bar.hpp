#pragma once

// The menu as GTK widgets, and what the standard entries do to the window and the page.

#include "result.hpp"
#include "shell/menu.hpp"
#include "shell/shell_state.hpp"

namespace ostrel::shell {

Status install_menu(Shell& shell, const MenuItem& menu);

}  // namespace ostrel::shell
