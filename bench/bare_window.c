/* The floor of the application's start, memory and canvas: a bare GTK window with a WebKitGTK
 * view of the same size and nothing else (no custom schemes, no user scripts, no website data
 * folders, no backend).
 *
 *   bare-window [TITLE] [--compositing | --no-compositing]
 *                                            a static page that looks like the start-up screen
 *   bare-window TITLE PAGE [--compositing | --no-compositing]
 *                                            the page file PAGE (bench/ui/pan-floor.mjs writes
 *                                            one); the first title the page sets that starts with
 *                                            "result " is printed on standard output, and the
 *                                            window closes.
 *
 * The view composites as the application's does (src/shell/compositing.cpp): not where no GPU
 * render node opens, unless WEBKIT_DISABLE_COMPOSITING_MODE is set. --compositing keeps WebKit's
 * default policy, --no-compositing sets the hardware-acceleration policy to never. */
#include <fcntl.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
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

static gboolean render_node_opens(void) {
  GDir* folder = g_dir_open("/dev/dri", 0, NULL);
  gboolean opens = FALSE;
  const char* name;
  while (folder && !opens && (name = g_dir_read_name(folder))) {
    if (!g_str_has_prefix(name, "renderD")) continue;
    char* path = g_build_filename("/dev/dri", name, NULL);
    int fd = open(path, O_RDWR | O_CLOEXEC | O_NOCTTY);
    opens = fd >= 0;
    if (opens) close(fd);
    g_free(path);
  }
  if (folder) g_dir_close(folder);
  return opens;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  gboolean compositing = g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE") || render_node_opens();
  const char* positional[2] = {NULL, NULL};
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--compositing") == 0) {
      compositing = TRUE;
    } else if (strcmp(argv[i], "--no-compositing") == 0) {
      compositing = FALSE;
    } else if (count < 2) {
      positional[count++] = argv[i];
    }
  }
  const char* file = positional[1];
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), positional[0] ? positional[0] : "bare-window");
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
