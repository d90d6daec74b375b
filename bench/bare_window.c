/* The floor of the application's start, memory and canvas: a bare GTK window with a WebKitGTK
 * view of the same size and nothing else (no custom schemes, no user scripts, no website data
 * folders, no backend).
 *
 *   bare-window [TITLE]                      a static page that looks like the start-up screen
 *   bare-window TITLE PAGE [--no-compositing]
 *                                            the page file PAGE (bench/ui/pan-floor.mjs writes
 *                                            one); the first title the page sets that starts with
 *                                            "result " is printed on standard output, and the
 *                                            window closes. --no-compositing sets the view's
 *                                            hardware-acceleration policy to never. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char page[] =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>bare</title><style>"
    "html,body{height:100%;margin:0;background:#0c0e12;color:#8b97a8;"
    "font:14px system-ui,sans-serif}"
    "main{height:100%;display:flex;flex-direction:column;align-items:center;"
    "justify-content:center;gap:18px}</style></head><body><main>"
    "<svg viewBox=\"0 0 64 64\" width=\"48\" height=\"48\"><rect x=\"2\" y=\"2\" width=\"60\" "
    "height=\"60\" rx=\"14\" fill=\"#0c0e12\" stroke=\"#2a303b\" stroke-width=\"2\"/>"
    "<circle cx=\"19\" cy=\"22\" r=\"7\" fill=\"#55e0a8\"/><circle cx=\"19\" cy=\"42\" r=\"7\" "
    "fill=\"#a08cfa\"/><circle cx=\"45\" cy=\"32\" r=\"8\" fill=\"#b9f279\"/></svg>"
    "<p>Starting Graph Ostrel</p></main></body></html>";

static void on_title(WebKitWebView* view, GParamSpec* property, gpointer window) {
  (void)property;
  const char* title = webkit_web_view_get_title(view);
  if (!title || strncmp(title, "result ", 7) != 0) return;
  printf("%s\n", title + 7);
  fflush(stdout);
  gtk_widget_destroy(GTK_WIDGET(window));
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* file = argc > 2 ? argv[2] : NULL;
  gboolean compositing = !(argc > 3 && strcmp(argv[3], "--no-compositing") == 0);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argc > 1 ? argv[1] : "bare-window");
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkWidget* view = webkit_web_view_new();
  if (!compositing) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  if (file) {
    GError* error = NULL;
    char* uri = g_filename_to_uri(file, NULL, &error);
    if (!uri) {
      fprintf(stderr, "bare-window: %s\n", error->message);
      return 2;
    }
    g_signal_connect(view, "notify::title", G_CALLBACK(on_title), window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
  } else {
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, NULL);
  }
  gtk_main();
  return 0;
}
