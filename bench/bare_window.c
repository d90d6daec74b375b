/* The floor of the application's start and memory: a bare GTK window with a WebKitGTK view
 * of the same size showing a static page that looks like the start-up screen, and nothing
 * else (no custom schemes, no user scripts, no website data folders, no backend).
 *
 *   bare-window [TITLE]     (default title "bare-window") */
#include <gtk/gtk.h>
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

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argc > 1 ? argv[1] : "bare-window");
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, NULL);
  gtk_main();
  return 0;
}
