#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <pthread.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.hpp"
#include "platform/threads.hpp"
#include "services/service_config.hpp"
#include "shell/bridge_script.hpp"
#include "shell/closing.hpp"
#include "shell/compositing.hpp"
#include "shell/context_menu.hpp"
#include "shell/downloads.hpp"
#include "shell/drops.hpp"
#include "shell/glib_handle.hpp"
#include "shell/ipc_scheme.hpp"
#include "shell/main_loop.hpp"
#include "shell/menu.hpp"
#include "shell/menu_bar.hpp"
#include "shell/shell_state.hpp"
#include "shell/window_geometry.hpp"
#include "updater_bridge.h"

namespace ostrel::shell {

namespace {

#include "shell/window_icon.inc"

constexpr std::size_t context_stack_size = 8u * 1024u * 1024u;

// ---- the setup step -----------------------------------------------------------------------------

Status setup_app(Shell& shell) {
  const bool updater = graph_ostrel_updater_start();
  if (!updater) {
    std::fprintf(stderr, "%s is unavailable; update checks are disabled in this app bundle\n",
                 GRAPH_OSTREL_UPDATER_FRAMEWORK);
  }
  MenuItem menu = default_menu(shell.context.product_name);
  add_update_entry(menu, updater);
  if (auto installed = install_menu(shell, menu); !installed) return installed;

  auto folder = platform::app_config_dir();
  if (!folder) return fail(folder.error());
  auto service = load_desktop_service(*folder);
  if (!service) return fail(service.error());
  if (!shell.service) shell.service = std::move(*service);
  return {};
}

// ---- window and web view ------------------------------------------------------------------------

gboolean on_declined_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  return run_declined_editing_key(*static_cast<Shell*>(data), event) ? GDK_EVENT_STOP
                                                                     : GDK_EVENT_PROPAGATE;
}

void on_window_destroy(GtkWidget* window, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  dismiss_close_question(shell);
  save_geometry(shell);
  // Nothing of the window or its view may call back into the shell once they are gone.
  if (shell.view) g_signal_handlers_disconnect_by_data(shell.view, &shell);
  g_signal_handlers_disconnect_by_data(window, &shell);
  shell.window = nullptr;
  shell.view = nullptr;
  gtk_main_quit();
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  request_close(*static_cast<Shell*>(data));
  return TRUE;  // the window goes once the page has agreed and written what it owed
}

void ensure_main_window(Shell& shell);

using ApplicationInfo = GOwned<WebKitApplicationInfo, webkit_application_info_unref>;

WebKitWebView* on_create_automation_view(WebKitAutomationSession*, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  // The driver may ask before the loop opened the window itself.
  ensure_main_window(shell);
  return shell.view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  const ApplicationInfo info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), "vorn-graph-ostrel");
  // The numbers of the version CMakeLists.txt gives the project.
  webkit_application_info_set_version(info.get(), OSTREL_APP_VERSION_MAJOR,
                                      OSTREL_APP_VERSION_MINOR, OSTREL_APP_VERSION_PATCH);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_automation_view), data);
}

WebKitWebContext* build_web_context(Shell& shell) {
  const fs::path data = fs::path(g_get_user_data_dir()) / shell.context.identifier;
  const fs::path cache = fs::path(g_get_user_cache_dir()) / shell.context.identifier;
  const auto data_manager = GRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  WebKitWebContext* context =
      webkit_web_context_new_with_website_data_manager(data_manager.get());
  // One page of the program's own, served uncached, and no browsing: caches would only hold memory.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(page_scheme).c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(ipc_scheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(ipc_scheme).c_str());
  webkit_web_context_register_uri_scheme(context, std::string(page_scheme).c_str(), on_page_request,
                                         &shell, nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(ipc_scheme).c_str(), on_ipc_request,
                                         &shell, nullptr);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &shell);

  if (shell.automation) {
    // Only when the driver started us: it sets this variable, and without the permission
    // granted before any view exists a new session never starts.
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  }
  return context;
}

void ensure_main_window(Shell& shell) {
  if (shell.window || shell.window_opened) return;
  shell.window_opened = true;
  const auto& config = shell.context.window;
  shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(shell.window, config.label.c_str());
  gtk_window_set_title(GTK_WINDOW(shell.window), config.title.c_str());
  gtk_window_set_resizable(GTK_WINDOW(shell.window), config.resizable);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(shell.window), nullptr, &hints, GDK_HINT_MIN_SIZE);

  const auto icon = GRef<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_data(window_icon_rgba, GDK_COLORSPACE_RGB, TRUE, 8, window_icon_size,
                               window_icon_size, window_icon_size * 4, nullptr, nullptr));
  gtk_window_set_icon(GTK_WINDOW(shell.window), icon.get());

  if (auto folder = platform::app_config_dir()) {
    shell.window_state_file = *folder / shell.context.window_state_file;
  }
  restore_geometry(shell);

  const auto content = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  const char* allow[] = {"ostrel://localhost/*", nullptr};
  const GOwned<WebKitUserScript, webkit_user_script_unref> bridge(webkit_user_script_new(
      page_bridge_script("ipc://localhost/", std::nullopt, /*reports_downloads=*/true).c_str(),
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
  webkit_user_content_manager_add_script(content.get(), bridge.get());

  shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web_context,
                                            "user-content-manager", content.get(),
                                            "is-controlled-by-automation",
                                            shell.automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(shell.view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  turn_off_connection_hints(settings);
  if (compositing_off(platform::env_var("WEBKIT_DISABLE_COMPOSITING_MODE"), "/dev/dri")) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  GdkRGBA background{0.047, 0.055, 0.071, 1.0};  // the page's own #0c0e12, so no white flash
  webkit_web_view_set_background_color(shell.view, &background);

  g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(shell.view, "create", G_CALLBACK(on_create_web_view), nullptr);
  g_signal_connect(shell.view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  connect_close_handlers(shell);
  // After the view's own handler: it stops a key press until the page has seen it, and lets
  // through only one the page declined.
  g_signal_connect_after(shell.view, "key-press-event", G_CALLBACK(on_declined_key), &shell);
  if (config.file_drop) {
    g_signal_connect(shell.view, "drag-data-received", G_CALLBACK(on_drag_data_received), &shell);
    g_signal_connect(shell.view, "drag-motion", G_CALLBACK(on_drag_motion), &shell);
    g_signal_connect(shell.view, "drag-drop", G_CALLBACK(on_drag_drop), &shell);
    g_signal_connect(shell.view, "drag-leave", G_CALLBACK(on_drag_leave), &shell);
  }

  shell.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(shell.box), GTK_WIDGET(shell.view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(shell.window), shell.box);

  g_signal_connect(shell.window, "configure-event", G_CALLBACK(on_configure), &shell);
  g_signal_connect(shell.window, "window-state-event", G_CALLBACK(on_window_state), &shell);
  g_signal_connect(shell.window, "delete-event", G_CALLBACK(on_delete), &shell);
  g_signal_connect(shell.window, "destroy", G_CALLBACK(on_window_destroy), &shell);
  gtk_widget_show_all(shell.window);
  gtk_window_present(GTK_WINDOW(shell.window));
}

void on_loop_ready(Shell& shell) {
  ensure_main_window(shell);
  if (!shell.view) return;  // closed already
  // The web process starts with the load, while the setup step runs. The page's requests are
  // served on this loop, so none is answered before the setup step has registered the service.
  webkit_web_view_load_uri(shell.view, std::string(page_url).c_str());
  if (auto setup = setup_app(shell); !setup) {
    std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                 setup.error().c_str());
    shell.exit_status = 101;
    gtk_main_quit();
  }
}

// ---- the context thread -------------------------------------------------------------------------

struct ContextJob {
  std::optional<Result<AppContext>> result;
};

void* build_context_on_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  platform::set_current_thread_name("app-context");
  try {
    job->result = build_app_context();
  } catch (const std::exception& error) {
    job->result = fail(error.what());
  } catch (...) {
    job->result = fail("unknown failure");
  }
  return nullptr;
}

}  // namespace

int run_desktop() {
  // Steps 1-5 (dialogs, window state, IPC routing, the setup step) are wired into the shell
  // below; the context comes first, on its own thread with a large stack.
  ContextJob job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, context_stack_size);
  pthread_t thread;
  int created = pthread_create(&thread, &attributes, build_context_on_thread, &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(created));
    return 101;
  }
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    std::fputs("The generated application context failed during creation\n", stderr);
    return 101;
  }

  Shell shell;
  shell.context = std::move(**job.result);
  shell.automation = platform::env_var("WEBKIT_INSPECTOR_SERVER").has_value();

  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "error while running Vorn Graph Ostrel: cannot open display %s\n",
                 display ? display : "(DISPLAY is unset)");
    return 101;
  }
  g_set_prgname("vorn-graph-ostrel");
  g_set_application_name(shell.context.product_name.c_str());
  shell.web_context = build_web_context(shell);

  dispatch([&shell] { on_loop_ready(shell); }, Turn::idle);
  gtk_main();
  // The context, and the window when the setup step failed, outlive the loop; their handlers
  // must not outlive the shell.
  if (shell.window) {
    g_signal_handlers_disconnect_by_data(shell.view, &shell);
    g_signal_handlers_disconnect_by_data(shell.window, &shell);
  }
  g_signal_handlers_disconnect_by_data(shell.web_context, &shell);
  return shell.exit_status;
}

}  // namespace ostrel::shell
