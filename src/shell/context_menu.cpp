#include "shell/context_menu.hpp"

#include <algorithm>
#include <array>

namespace ostrel::shell {

namespace {

constexpr std::array kept_actions{
    WEBKIT_CONTEXT_MENU_ACTION_CUT,          WEBKIT_CONTEXT_MENU_ACTION_COPY,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE,        WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
    WEBKIT_CONTEXT_MENU_ACTION_DELETE,       WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
    WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
    WEBKIT_CONTEXT_MENU_ACTION_UNICODE,      WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
    WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,   WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
};

bool kept(WebKitContextMenuItem* item) {
  if (webkit_context_menu_item_is_separator(item)) return true;
  return std::ranges::find(kept_actions, webkit_context_menu_item_get_stock_action(item)) !=
         kept_actions.end();
}

}  // namespace

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  // Backwards, so that removing an item leaves the positions still to visit as they were.
  for (guint i = webkit_context_menu_get_n_items(menu); i-- > 0;) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    if (!kept(item)) webkit_context_menu_remove(menu, item);
  }
  // Then every separator that no longer stands between two entries.
  bool entry_after = false;
  for (guint i = webkit_context_menu_get_n_items(menu); i-- > 0;) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    if (!webkit_context_menu_item_is_separator(item)) {
      entry_after = true;
      continue;
    }
    const bool entry_before = i > 0 && !webkit_context_menu_item_is_separator(
                                           webkit_context_menu_get_item_at_position(menu, i - 1));
    if (entry_before && entry_after) {
      entry_after = false;
    } else {
      webkit_context_menu_remove(menu, item);
    }
  }
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace ostrel::shell
