#pragma once

// The menu as GTK widgets, and what the standard entries do to the window and the page.

#include "result.hpp"
#include "shell/menu.hpp"
#include "shell/shell_state.hpp"

namespace ostrel::shell {

Status install_menu(Shell& shell, const MenuItem& menu);

// A key press the page left unhandled, after the web view passed it on: runs the Edit menu's
// undo or redo when the press is that entry's shortcut. WebKitGTK binds neither to a text field,
// so a field's Ctrl+Z would otherwise do nothing; the keys the page wants (the document's undo)
// never get here.
bool run_declined_editing_key(Shell& shell, const GdkEventKey* event);

}  // namespace ostrel::shell
