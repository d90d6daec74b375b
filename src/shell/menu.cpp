#include "shell/menu.hpp"

#include "updater_bridge.h"

namespace ostrel::shell {

namespace {

MenuItem entry(std::string id, std::string text, std::string accelerator = {}) {
  MenuItem item;
  item.id = std::move(id);
  item.text = std::move(text);
  item.accelerator = std::move(accelerator);
  return item;
}

MenuItem separator() {
  MenuItem item;
  item.separator = true;
  return item;
}

MenuItem submenu(std::string id, std::string text, std::vector<MenuItem> children) {
  MenuItem item = entry(std::move(id), std::move(text));
  item.submenu = true;
  item.children = std::move(children);
  return item;
}

}  // namespace

MenuItem default_menu(std::string_view product_name) {
  const std::string name(product_name);
  MenuItem root;
  root.submenu = true;
  root.children = {
      submenu("app", name,
              {entry("about", "About " + name), separator(),
               entry("quit", "Quit " + name, "<Control>q")}),
      submenu("file", "File", {entry("close_window", "Close Window", "<Control>w")}),
      submenu("edit", "Edit",
              {entry("undo", "Undo", "<Control>z"), entry("redo", "Redo", "<Control><Shift>z"),
               separator(), entry("cut", "Cut", "<Control>x"), entry("copy", "Copy", "<Control>c"),
               entry("paste", "Paste", "<Control>v"), separator(),
               entry("select_all", "Select All", "<Control>a")}),
      submenu("view", "View", {entry("fullscreen", "Toggle Full Screen", "F11")}),
      submenu("window", "Window",
              {entry("minimize", "Minimize"), entry("maximize", "Zoom"), separator(),
               entry("close_window", "Close Window")}),
      submenu(std::string(help_submenu_id), "Help", {}),
  };
  return root;
}

MenuItem update_menu_item(bool enabled) {
  MenuItem item = entry(std::string(check_for_updates_id), "Check for Updates\u2026");
  item.enabled = enabled;
  return item;
}

MenuItem* find_child(MenuItem& menu, std::string_view id) {
  for (auto& child : menu.children) {
    if (child.id == id) return &child;
  }
  return nullptr;
}

void add_update_entry(MenuItem& menu, bool enabled) {
  MenuItem* help = find_child(menu, help_submenu_id);
  if (help && help->is_submenu()) help->children.push_back(update_menu_item(enabled));
}

void on_menu_event(std::string_view id) {
  if (id == check_for_updates_id) (void)graph_ostrel_updater_check_for_updates();
}

}  // namespace ostrel::shell
