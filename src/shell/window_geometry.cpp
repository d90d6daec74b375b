#include "shell/window_geometry.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "shell/window_state.hpp"

namespace ostrel::shell {

void remember_geometry(Shell& shell) {
  if (!shell.window || shell.state.maximized || shell.state.fullscreen) return;
  gtk_window_get_position(GTK_WINDOW(shell.window), &shell.state.x, &shell.state.y);
  gtk_window_get_size(GTK_WINDOW(shell.window), &shell.state.width, &shell.state.height);
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer shell) {
  remember_geometry(*static_cast<Shell*>(shell));
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer owner) {
  Shell& shell = *static_cast<Shell*>(owner);
  shell.state.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  shell.state.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

namespace {

bool fits_a_monitor(const WindowState& state) {
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    if (state.x < area.x + area.width && state.x + state.width > area.x &&
        state.y < area.y + area.height && state.y + state.height > area.y) {
      return true;
    }
  }
  return false;
}

}  // namespace

void restore_geometry(Shell& shell) {
  const auto& config = shell.context.window;
  shell.state.width = config.width;
  shell.state.height = config.height;
  std::optional<WindowState> saved;
  if (shell.window_state_file) saved = read_window_state(*shell.window_state_file, config.label);
  if (!saved) {
    gtk_window_set_default_size(GTK_WINDOW(shell.window), config.width, config.height);
    gtk_window_set_position(GTK_WINDOW(shell.window), GTK_WIN_POS_CENTER);
    return;
  }
  gtk_window_set_default_size(GTK_WINDOW(shell.window), std::max(saved->width, config.min_width),
                              std::max(saved->height, config.min_height));
  if (fits_a_monitor(*saved)) {
    gtk_window_move(GTK_WINDOW(shell.window), saved->x, saved->y);
  } else {
    gtk_window_set_position(GTK_WINDOW(shell.window), GTK_WIN_POS_CENTER);
  }
  if (saved->maximized) gtk_window_maximize(GTK_WINDOW(shell.window));
  if (saved->fullscreen) gtk_window_fullscreen(GTK_WINDOW(shell.window));
  shell.state = *saved;
}

void save_geometry(Shell& shell) {
  if (!shell.window_state_file) return;
  if (auto written =
          write_window_state(*shell.window_state_file, shell.context.window.label, shell.state);
      !written) {
    std::fprintf(stderr, "could not save the window state: %s\n", written.error().c_str());
  }
}

}  // namespace ostrel::shell
