#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrel::shell {

inline constexpr std::string_view check_for_updates_id = "graph_ostrel_check_for_updates";
inline constexpr std::string_view help_submenu_id = "help";

// One menu entry; an entry with children is a submenu. Standard entries carry the ids the
// shell acts on itself ("quit", "copy", "fullscreen", …).
struct MenuItem {
  std::string id;
  std::string text;
  std::string accelerator;  // GTK accelerator syntax, empty for none
  bool enabled = true;
  bool separator = false;
  std::vector<MenuItem> children;

  bool is_submenu() const { return !children.empty() || submenu; }
  bool submenu = false;
};

// The application submenu and File, Edit, View, Window and Help with their standard entries.
MenuItem default_menu(std::string_view product_name);

MenuItem update_menu_item(bool enabled);

// The direct child with `id`, or null.
MenuItem* find_child(MenuItem& menu, std::string_view id);

// Appends "Check for Updates…" to Help; without a Help submenu the entry is dropped.
void add_update_entry(MenuItem& menu, bool enabled);

// The application's own handling of a menu selection.
void on_menu_event(std::string_view id);

}  // namespace ostrel::shell
