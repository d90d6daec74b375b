#pragma once

// The web view's own context menu, reduced to what a text field or selected text offers.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace ostrel::shell {

// Keeps the editing entries (cut, copy, paste, select all and the like) and drops the browser's:
// navigation (its Reload would throw the page's state away), links, images, media, frames. Where
// nothing is left no menu opens.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer);

}  // namespace ostrel::shell
