#include "shell/menu_bar.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <utility>

#include "shell/glib_handle.hpp"

namespace ostrel::shell {

namespace {

// The entries whose shortcut the page may decline: WebKitGTK binds cut, copy, paste and select
// all to a field itself, undo and redo not.
constexpr const char* declined_key_ids[] = {"undo", "redo"};

void run_standard_item(Shell& shell, const std::string& id) {
  GtkWindow* window = GTK_WINDOW(shell.window);
  static const std::pair<const char*, const char*> editing[] = {
      {"undo", WEBKIT_EDITING_COMMAND_UNDO},   {"redo", WEBKIT_EDITING_COMMAND_REDO},
      {"cut", WEBKIT_EDITING_COMMAND_CUT},     {"copy", WEBKIT_EDITING_COMMAND_COPY},
      {"paste", WEBKIT_EDITING_COMMAND_PASTE}, {"select_all", WEBKIT_EDITING_COMMAND_SELECT_ALL},
  };
  for (const auto& [item, command] : editing) {
    if (id == item) {
      webkit_web_view_execute_editing_command(shell.view, command);
      return;
    }
  }
  if (id == "quit" || id == "close_window") {
    gtk_window_close(window);
  } else if (id == "minimize") {
    gtk_window_iconify(window);
  } else if (id == "maximize") {
    if (gtk_window_is_maximized(window)) {
      gtk_window_unmaximize(window);
    } else {
      gtk_window_maximize(window);
    }
  } else if (id == "fullscreen") {
    if (shell.state.fullscreen) {
      gtk_window_unfullscreen(window);
    } else {
      gtk_window_fullscreen(window);
    }
  } else if (id == "about") {
    gtk_show_about_dialog(window, "program-name", shell.context.product_name.c_str(), "version",
                          shell.context.version.c_str(), "comments",
                          shell.context.description.c_str(), nullptr);
  }
}

void on_menu_activate(GtkMenuItem* item, gpointer shell) {
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "ostrel-menu-id"));
  if (!id) return;
  run_standard_item(*static_cast<Shell*>(shell), id);
  on_menu_event(id);
}

GtkWidget* build_menu_widget(Shell& shell, const MenuItem& item, GtkAccelGroup* accelerators) {
  if (item.separator) return gtk_separator_menu_item_new();
  GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
  gtk_widget_set_sensitive(widget, item.enabled);
  if (item.is_submenu()) {
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
    for (const auto& child : item.children) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_menu_widget(shell, child, accelerators));
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), menu);
  } else {
    g_object_set_data_full(G_OBJECT(widget), "ostrel-menu-id", g_strdup(item.id.c_str()), g_free);
    g_signal_connect(widget, "activate", G_CALLBACK(on_menu_activate), &shell);
    if (!item.accelerator.empty()) {
      guint key = 0;
      GdkModifierType modifiers{};
      gtk_accelerator_parse(item.accelerator.c_str(), &key, &modifiers);
      for (const char* id : declined_key_ids) {
        if (item.id == id) shell.menu_bar.declined_keys.push_back({item.id, key, modifiers});
      }
      GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
      // Editing shortcuts stay the page's own (its undo, copy, select all); the menu only
      // shows them. Quitting and full screen are the window's.
      if (item.id == "quit" || item.id == "fullscreen") {
        gtk_widget_add_accelerator(widget, "activate", accelerators, key, modifiers,
                                   GTK_ACCEL_VISIBLE);
      } else if (GTK_IS_ACCEL_LABEL(label)) {
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
      }
    }
  }
  return widget;
}

}  // namespace

bool run_declined_editing_key(Shell& shell, const GdkEventKey* event) {
  constexpr guint chord = GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK;
  const guint key = gdk_keyval_to_lower(event->keyval);
  for (const auto& shortcut : shell.menu_bar.declined_keys) {
    if (key == shortcut.key && (event->state & chord) == shortcut.modifiers) {
      run_standard_item(shell, shortcut.id);
      return true;
    }
  }
  return false;
}

Status install_menu(Shell& shell, const MenuItem& menu) {
  shell.menu_bar.declined_keys.clear();
  const auto accelerators = GRef<GtkAccelGroup>::adopt(gtk_accel_group_new());
  gtk_window_add_accel_group(GTK_WINDOW(shell.window), accelerators.get());
  GtkWidget* bar = gtk_menu_bar_new();
  for (const auto& child : menu.children) {
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), build_menu_widget(shell, child, accelerators.get()));
  }
  if (shell.menu_bar.widget) gtk_widget_destroy(shell.menu_bar.widget);
  shell.menu_bar.widget = bar;
  gtk_box_pack_start(GTK_BOX(shell.box), bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(shell.box), bar, 0);
  gtk_widget_show_all(bar);
  return {};
}

}  // namespace ostrel::shell
