/* Loaded into the application as a GTK module (GTK3_MODULES=<path of this library>), so a test can
 * read what the window's dialogs and menus say: each dialog, as it is mapped, appends one line to
 * the file named by DIALOG_TEXTS_LOG: its title, then the text of each shown label (its buttons'
 * labels included) in the order GTK holds them, separated by tabs. A pop-up menu (a context menu,
 * an opened menu of the menu bar) writes its line the same way, with "(menu)" for a title. */
#include <gtk/gtk.h>
#include <stdio.h>

static void collect(GtkWidget* widget, gpointer data) {
  GString* line = data;
  if (!gtk_widget_get_visible(widget)) return;
  if (GTK_IS_LABEL(widget)) {
    const char* text = gtk_label_get_text(GTK_LABEL(widget));
    if (text && *text) {
      g_string_append_c(line, '\t');
      g_string_append(line, text);
    }
  }
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), collect, data);
}

static gboolean on_map(GSignalInvocationHint* hint, guint count, const GValue* values,
                       gpointer data) {
  (void)hint;
  (void)count;
  (void)data;
  GObject* object = g_value_get_object(&values[0]);
  const char* path = g_getenv("DIALOG_TEXTS_LOG");
  if (!path || !(GTK_IS_DIALOG(object) || GTK_IS_MENU(object))) return TRUE;
  const char* title = GTK_IS_DIALOG(object) ? gtk_window_get_title(GTK_WINDOW(object)) : "(menu)";
  GString* line = g_string_new(title ? title : "");
  gtk_container_forall(GTK_CONTAINER(object), collect, line);
  FILE* file = fopen(path, "a");
  if (file) {
    fprintf(file, "%s\n", line->str);
    fclose(file);
  }
  g_string_free(line, TRUE);
  return TRUE;
}

G_MODULE_EXPORT void gtk_module_init(gint* argc, gchar*** argv) {
  (void)argc;
  (void)argv;
  g_type_class_unref(g_type_class_ref(GTK_TYPE_WIDGET));
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, on_map, NULL, NULL);
}
