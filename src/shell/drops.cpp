#include "shell/drops.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "json/json_text.hpp"
#include "shell/bridge_script.hpp"
#include "shell/glib_handle.hpp"
#include "shell/main_loop.hpp"
#include "shell/shell_state.hpp"

namespace ostrel::shell {

namespace {

void emit_file_drop(Shell& shell, const char* kind) {
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(shell.view));
  Json paths = Json::array();
  if (std::string_view(kind) == "enter" || std::string_view(kind) == "drop") {
    for (const auto& path : shell.drop.paths) paths.push_back(path);
  }
  Json event = {
      {"kind", kind},
      {"position", {{"x", shell.drop.x * scale}, {"y", shell.drop.y * scale}}},
      {"paths", paths},
  };
  const std::string script = shell_event_script("file-drop", event);
  webkit_web_view_evaluate_javascript(shell.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

bool external_file_drag(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context)) return false;  // a drag inside the page
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
    const GText name(gdk_atom_name(GDK_POINTER_TO_ATOM(target->data)));
    if (g_strcmp0(name.get(), "text/uri-list") == 0) return true;
  }
  return false;
}

}  // namespace

void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                           guint, guint, gpointer owner) {
  Shell& shell = *static_cast<Shell*>(owner);
  if (!external_file_drag(context)) return;
  std::vector<std::string> paths;
  if (const GTextList uris(gtk_selection_data_get_uris(data)); uris) {
    for (gchar** uri = uris.get(); *uri; ++uri) {
      const GText path(g_filename_from_uri(*uri, nullptr, nullptr));
      if (path && g_utf8_validate(path.get(), -1, nullptr)) paths.emplace_back(path.get());
    }
  }
  shell.drop.active = true;
  shell.drop.paths = std::move(paths);
  if (!shell.drop.entered) {
    shell.drop.entered = true;
    emit_file_drop(shell, "enter");
  }
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer owner) {
  Shell& shell = *static_cast<Shell*>(owner);
  if (!external_file_drag(context)) return FALSE;
  shell.drop.active = true;
  shell.drop.dropped = false;
  shell.drop.x = x;
  shell.drop.y = y;
  if (shell.drop.entered) emit_file_drop(shell, "over");
  return FALSE;  // WebKit goes on handling the drag as usual
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer owner) {
  Shell& shell = *static_cast<Shell*>(owner);
  if (!external_file_drag(context)) return FALSE;
  shell.drop.x = x;
  shell.drop.y = y;
  shell.drop.dropped = true;
  emit_file_drop(shell, "drop");
  shell.drop.entered = false;
  shell.drop.active = false;
  return FALSE;
}

void on_drag_leave(GtkWidget*, GdkDragContext* context, guint, gpointer owner) {
  if (!external_file_drag(context)) return;
  Shell& shell = *static_cast<Shell*>(owner);
  // GTK also sends leave just before a drop: decide once the drop had its chance.
  dispatch(
      [&shell] {
        if (!shell.view) return;  // the window went meanwhile
        if (shell.drop.active && !shell.drop.dropped) {
          emit_file_drop(shell, "leave");
          shell.drop = DropState{};
        }
        shell.drop.dropped = false;
      },
      Turn::idle);
}

}  // namespace ostrel::shell
