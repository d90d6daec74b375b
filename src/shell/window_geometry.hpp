#pragma once

// The window's position, size and state: followed while it lives, restored and saved.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/shell_state.hpp"

namespace ostrel::shell {

void remember_geometry(Shell& shell);
gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer shell);
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer shell);
void restore_geometry(Shell& shell);
void save_geometry(Shell& shell);

}  // namespace ostrel::shell
