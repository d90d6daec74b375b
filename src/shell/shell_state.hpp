#pragma once

// The shell's one state, shared by its files; touched only on the GTK main loop. Every signal
// handler receives it as its user data.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model.hpp"
#include "shell/app_context.hpp"
#include "shell/window_state.hpp"

namespace ostrel::shell {

namespace fs = std::filesystem;

// Files dropped from the desktop: GTK hands the paths over once per drag (at enter), the
// positions with every motion.
struct DropState {
  bool active = false;
  bool entered = false;
  bool dropped = false;
  int x = 0;
  int y = 0;
  std::vector<std::string> paths;
};

// The menu bar, and its entries whose shortcut the page may decline (filled by install_menu).
struct MenuBar {
  struct Shortcut {
    std::string id;
    guint key = 0;
    GdkModifierType modifiers{};
  };
  GtkWidget* widget = nullptr;
  std::vector<Shortcut> declined_keys;
};

struct Shell {
  AppContext context;
  ServicePtr service;  // the managed state, registered once by the setup step
  bool automation = false;
  bool window_opened = false;           // exactly one window "main", ever
  bool closing = false;                 // the page was told it is hidden; the window goes next
  GtkWidget* close_question = nullptr;  // asked while the document has unsaved changes
  unsigned close_ask = 0;               // the page's answer awaited before closing; 0 when none
  unsigned close_asks = 0;              // serials given to those asks so far
  guint close_ask_limit = 0;            // the source that stops waiting for it
  int exit_status = 0;

  WebKitWebContext* web_context = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* box = nullptr;
  MenuBar menu_bar;
  WebKitWebView* view = nullptr;

  std::optional<fs::path> window_state_file;
  WindowState state;  // kept current while the window lives, written when it goes
  DropState drop;
};

}  // namespace ostrel::shell
