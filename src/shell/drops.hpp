#pragma once

// Files dragged from the desktop onto the view, passed to the page as "file-drop" events. Each
// handler is connected with the `Shell` as its user data.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace ostrel::shell {

void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                           guint, guint, gpointer shell);
gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer shell);
gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer shell);
void on_drag_leave(GtkWidget*, GdkDragContext* context, guint, gpointer shell);

}  // namespace ostrel::shell
