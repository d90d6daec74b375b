#pragma once

// Closing the window. A close the user asks for (the window manager's close, Quit, Close Window)
// first asks the page whether it holds unsaved changes and, when it does, asks the user; once
// the page or the user agreed, or when the view is closed outright (an automation session
// ending), the page is told it is hidden and the window goes.

#include "shell/shell_state.hpp"

namespace ostrel::shell {

void request_close(Shell& shell);

// The view's own close.
void connect_close_handlers(Shell& shell);

// Closes the question still open, as "stay", and stops waiting for the page's answer, before the
// window goes.
void dismiss_close_question(Shell& shell);

}  // namespace ostrel::shell
