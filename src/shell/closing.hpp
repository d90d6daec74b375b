#pragma once

// Closing the window. A close the user asks for (the window manager's close, Quit, Close Window)
// goes through the page first, so that its before-unload guard can keep a document with unsaved
// changes open behind a question; once the page agrees, or when the view is closed outright (an
// automation session ending), the page is told it is hidden and the window goes.

#include "shell/shell_state.hpp"

namespace ostrel::shell {

void request_close(Shell& shell);

// The view's side of it: its close and its before-unload question.
void connect_close_handlers(Shell& shell);

// Closes the question still open, as "stay", before the window goes.
void dismiss_close_question(Shell& shell);

}  // namespace ostrel::shell
