#include "shell/shell.hpp"

#include <fmt/core.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json_text.hpp"
#include "platform/files.hpp"
#include "platform/threads.hpp"
#include "router.hpp"
#include "service_config.hpp"
#include "shell/app_context.hpp"
#include "shell/bridge_script.hpp"
#include "shell/menu.hpp"
#include "shell/ui_assets.hpp"
#include "shell/window_state.hpp"
#include "updater_bridge.h"

namespace ostrel::shell {

namespace fs = std::filesystem;

namespace {

#include "shell/window_icon.inc"

constexpr std::size_t context_stack_size = 8u * 1024u * 1024u;

// Files dropped from the desktop: GTK hands the paths over once per drag (at enter), the
// positions with every motion.
struct DropState {
  bool active = false;
  bool entered = false;
  bool dropped = false;
  int x = 0;
  int y = 0;
  std::vector<std::string> paths;
};

struct Shell {
  AppContext context;
  ServicePtr service;  // the managed state, registered once by the setup step
  bool automation = false;
  bool window_opened = false;  // exactly one window "main", ever
  bool closing = false;        // the page was told it is hidden; the window goes next
  int exit_status = 0;

  WebKitWebContext* web_context = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* box = nullptr;
  GtkWidget* menubar = nullptr;
  WebKitWebView* view = nullptr;

  std::optional<fs::path> window_state_file;
  WindowState state;  // kept current while the window lives, written when it goes
  DropState drop;
};

Shell* shell_instance = nullptr;

// ---- replies over the custom schemes ----------------------------------------------------------

void finish_request(WebKitURISchemeRequest* request, int status, const char* content_type,
                    std::string body, bool allow_origin,
                    const std::string& policy = std::string()) {
  // The reply's bytes (an artifact may be large) are handed over without a copy.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  auto* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  const char* reason = status == 200   ? "OK"
                       : status == 400 ? "Bad Request"
                       : status == 403 ? "Forbidden"
                       : status == 404 ? "Not Found"
                                       : "Method Not Allowed";
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (allow_origin) {
    soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                                std::string(page_origin).c_str());
  }
  if (!policy.empty())
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void finish_json(WebKitURISchemeRequest* request, int status, const Json& value) {
  finish_request(request, status, "application/json", compact_json(value), true);
}

void finish_reply(WebKitURISchemeRequest* request, Reply reply) {
  switch (reply.kind) {
    case Reply::Kind::json:
      finish_request(request, 200, "application/json", std::move(reply.body), true);
      break;
    case Reply::Kind::bytes:
      finish_request(request, 200, "application/octet-stream", std::move(reply.body), true);
      break;
    case Reply::Kind::error:
      finish_json(request, 400, Json(reply.body));
      break;
  }
}

// A reply may come from a pool thread; WebKit is touched only on the main loop.
struct PendingReply {
  WebKitURISchemeRequest* request;
  Reply reply;
};

Responder responder_for(WebKitURISchemeRequest* request) {
  g_object_ref(request);
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [request, answered](Reply reply) {
    if (answered->exchange(true)) return;
    auto* pending = new PendingReply{request, std::move(reply)};
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* pending = static_cast<PendingReply*>(data);
          finish_reply(pending->request, std::move(pending->reply));
          return G_SOURCE_REMOVE;
        },
        pending,
        [](gpointer data) {
          auto* pending = static_cast<PendingReply*>(data);
          g_object_unref(pending->request);
          delete pending;
        });
  };
}

std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  char buffer[16384];
  for (;;) {
    gssize count = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (count <= 0) break;
    body.append(buffer, static_cast<std::size_t>(count));
  }
  g_object_unref(stream);
  return body;
}

// ---- the page scheme --------------------------------------------------------------------------

void on_page_request(WebKitURISchemeRequest* request, gpointer) {
  Shell& shell = *shell_instance;
  std::string path = webkit_uri_scheme_request_get_path(request);
  const auto* file = ui::find_embedded_file(path);
  if (!file) {
    finish_request(request, 404, "text/plain; charset=utf-8", "Not found", false);
    return;
  }
  auto bytes = ui::decompress(*file);
  if (!bytes) {
    finish_request(request, 404, "text/plain; charset=utf-8", bytes.error(), false);
    return;
  }
  const bool page = file->path == "/index.html";
  finish_request(request, 200, std::string(file->content_type).c_str(), std::move(*bytes), false,
                 page ? shell.context.content_security_policy : std::string());
}

// ---- the native open dialog -------------------------------------------------------------------

void open_dialog(Shell& shell, const Json& args, WebKitURISchemeRequest* request) {
  Json options = args.is_object() ? args.value("options", Json::object()) : Json::object();
  if (!options.is_object()) options = Json::object();
  auto directory_option = options.find("directory");
  const bool directory = directory_option != options.end() && directory_option->is_boolean() &&
                         directory_option->get<bool>();
  std::string title = options.contains("title") && options["title"].is_string()
                          ? options["title"].get<std::string>()
                          : std::string(directory ? "Choose a folder" : "Choose a file");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), GTK_WINDOW(shell.window),
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      directory ? "_Select" : "_Open", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
  if (auto start = options.find("defaultPath"); start != options.end() && start->is_string()) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog),
                                        start->get<std::string>().c_str());
  }
  auto* respond = new Responder(responder_for(request));
  g_signal_connect(dialog, "response",
                   G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     std::unique_ptr<Responder> respond(static_cast<Responder*>(data));
                     Json chosen = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                         if (g_utf8_validate(name, -1, nullptr)) chosen = std::string(name);
                         g_free(name);
                       }
                     }
                     (*respond)(Reply::json(compact_json(chosen)));
                     g_object_unref(dialog);
                   }),
                   respond);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// ---- the IPC carrier --------------------------------------------------------------------------

void on_ipc_request(WebKitURISchemeRequest* request, gpointer) {
  Shell& shell = *shell_instance;
  // The handler runs even when the page would refuse the reply, so the caller is checked
  // before anything happens: only the app's own page in the app's own view.
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  if (webkit_uri_scheme_request_get_web_view(request) != shell.view || !origin ||
      std::string_view(origin) != page_origin) {
    finish_json(request, 403, Json("IPC is only available to the application's own page"));
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::string_view(method) != "POST") {
    finish_json(request, 405, Json("IPC calls use POST"));
    return;
  }
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  gchar* unescaped =
      g_uri_unescape_string(raw_path && raw_path[0] == '/' ? raw_path + 1 : "", nullptr);
  std::string name = unescaped ? unescaped : "";
  g_free(unescaped);

  std::string body = read_body(request);
  Json args = Json::object();
  if (!body.empty()) {
    auto parsed = parse_json_value(body);
    if (!parsed && parsed.error().too_deep) {
      finish_json(request, 400, Json("invalid IPC arguments: " + parsed.error().message));
      return;
    }
    if (!parsed || !parsed->is_object()) {
      finish_json(request, 400, Json("IPC arguments must be a JSON object"));
      return;
    }
    args = std::move(*parsed);
  }

  if (name == "shell:dialog.open") {
    open_dialog(shell, args, request);
    return;
  }
  if (name == "shell:window.scale_factor") {
    finish_json(request, 200, Json(gtk_widget_get_scale_factor(shell.window)));
    return;
  }
  if (!shell.service) {
    finish_json(request, 400, Json("The application is still starting"));
    return;
  }
  Responder respond = responder_for(request);
  bool handled = false;
  try {
    handled = route_command(shell.service, name, args, respond, body);
  } catch (const std::exception& error) {
    // Nothing may unwind through the GLib main loop; the call still gets its answer.
    respond(Reply::error(error.what()));
    return;
  }
  if (!handled) {
    finish_json(request, 404, Json(command_not_found_text(name)));
    // The responder's own reference is never released through it.
    g_object_unref(request);
  }
}

// ---- navigation, new windows, downloads -------------------------------------------------------

bool is_app_page(std::string_view uri) { return uri.starts_with(std::string(page_origin) + "/"); }

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // What the page made itself (a link to a blob or data URL) is saved, never shown.
    if (uri && (g_str_has_prefix(uri, "blob:") || g_str_has_prefix(uri, "data:"))) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    if (!uri || !is_app_page(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* on_create_web_view(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no second window, ever
}

fs::path download_folder() {
  if (const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return special;
  return fs::path(g_get_home_dir()) / "Downloads";
}

// A file name that neither leaves the folder nor replaces a file already there.
fs::path unused_destination(const fs::path& folder, const std::string& suggested) {
  std::string name = fs::path(suggested).filename().string();
  if (name.empty() || name == "." || name == "..") name = "download";
  fs::path candidate = folder / name;
  const std::string stem = fs::path(name).stem().string();
  const std::string extension = fs::path(name).extension().string();
  std::error_code error;
  for (int n = 1; fs::exists(candidate, error) && n < 10000; ++n) {
    candidate = folder / fmt::format("{} ({}){}", stem, n, extension);
  }
  return candidate;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  // Only what the page itself produced: a blob or data URL.
  if (!uri || !(g_str_has_prefix(uri, "blob:") || g_str_has_prefix(uri, "data:"))) {
    webkit_download_cancel(download);
    return TRUE;
  }
  fs::path folder = download_folder();
  std::error_code error;
  fs::create_directories(folder, error);
  fs::path target = unused_destination(folder, suggested ? suggested : "");
  gchar* target_uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
  if (!target_uri) {
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, target_uri);
  g_free(target_uri);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

// ---- file drops -------------------------------------------------------------------------------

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
  std::string script = fmt::format("window.{0} && window.{0}(\"file-drop\", {1});",
                                   shell_event_hook, compact_json(event));
  webkit_web_view_evaluate_javascript(shell.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

bool external_file_drag(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context)) return false;  // a drag inside the page
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
    gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(target->data));
    bool uri_list = g_strcmp0(name, "text/uri-list") == 0;
    g_free(name);
    if (uri_list) return true;
  }
  return false;
}

void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                           guint, guint, gpointer) {
  Shell& shell = *shell_instance;
  if (!external_file_drag(context)) return;
  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** uri = uris; *uri; ++uri) {
      gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
      if (path && g_utf8_validate(path, -1, nullptr)) paths.emplace_back(path);
      g_free(path);
    }
    g_strfreev(uris);
  }
  shell.drop.active = true;
  shell.drop.paths = std::move(paths);
  if (!shell.drop.entered) {
    shell.drop.entered = true;
    emit_file_drop(shell, "enter");
  }
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer) {
  Shell& shell = *shell_instance;
  if (!external_file_drag(context)) return FALSE;
  shell.drop.active = true;
  shell.drop.dropped = false;
  shell.drop.x = x;
  shell.drop.y = y;
  if (shell.drop.entered) emit_file_drop(shell, "over");
  return FALSE;  // WebKit goes on handling the drag as usual
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer) {
  Shell& shell = *shell_instance;
  if (!external_file_drag(context)) return FALSE;
  shell.drop.x = x;
  shell.drop.y = y;
  shell.drop.dropped = true;
  emit_file_drop(shell, "drop");
  shell.drop.entered = false;
  shell.drop.active = false;
  return FALSE;
}

void on_drag_leave(GtkWidget*, GdkDragContext* context, guint, gpointer) {
  if (!external_file_drag(context)) return;
  // GTK also sends leave just before a drop: decide once the drop had its chance.
  g_idle_add(
      [](gpointer) -> gboolean {
        Shell& shell = *shell_instance;
        if (shell.drop.active && !shell.drop.dropped) {
          emit_file_drop(shell, "leave");
          shell.drop = DropState{};
        }
        shell.drop.dropped = false;
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

// ---- window geometry --------------------------------------------------------------------------

void remember_geometry(Shell& shell) {
  if (!shell.window || shell.state.maximized || shell.state.fullscreen) return;
  gtk_window_get_position(GTK_WINDOW(shell.window), &shell.state.x, &shell.state.y);
  gtk_window_get_size(GTK_WINDOW(shell.window), &shell.state.width, &shell.state.height);
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer) {
  remember_geometry(*shell_instance);
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer) {
  Shell& shell = *shell_instance;
  shell.state.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  shell.state.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

bool fits_a_monitor(const WindowState& state) {
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    if (state.x < area.x + area.width && state.x + state.width > area.x &&
        state.y < area.y + area.height && state.y + state.height > area.y) {
      return true;
    }
  }
  return false;
}

void restore_geometry(Shell& shell) {
  const auto& config = shell.context.window;
  shell.state.width = config.width;
  shell.state.height = config.height;
  std::optional<WindowState> saved;
  if (shell.window_state_file) saved = read_window_state(*shell.window_state_file, config.label);
  if (!saved) {
    gtk_window_set_default_size(GTK_WINDOW(shell.window), config.width, config.height);
    gtk_window_set_position(GTK_WINDOW(shell.window), GTK_WIN_POS_CENTER);
    return;
  }
  gtk_window_set_default_size(GTK_WINDOW(shell.window), std::max(saved->width, config.min_width),
                              std::max(saved->height, config.min_height));
  if (fits_a_monitor(*saved)) {
    gtk_window_move(GTK_WINDOW(shell.window), saved->x, saved->y);
  } else {
    gtk_window_set_position(GTK_WINDOW(shell.window), GTK_WIN_POS_CENTER);
  }
  if (saved->maximized) gtk_window_maximize(GTK_WINDOW(shell.window));
  if (saved->fullscreen) gtk_window_fullscreen(GTK_WINDOW(shell.window));
  shell.state = *saved;
}

void save_geometry(Shell& shell) {
  if (!shell.window_state_file) return;
  if (auto written =
          write_window_state(*shell.window_state_file, shell.context.window.label, shell.state);
      !written) {
    std::fprintf(stderr, "could not save the window state: %s\n", written.error().c_str());
  }
}

// ---- menu ---------------------------------------------------------------------------------------

void run_standard_item(Shell& shell, const std::string& id) {
  GtkWindow* window = GTK_WINDOW(shell.window);
  static const std::pair<const char*, const char*> editing[] = {
      {"undo", WEBKIT_EDITING_COMMAND_UNDO},   {"redo", WEBKIT_EDITING_COMMAND_REDO},
      {"cut", WEBKIT_EDITING_COMMAND_CUT},     {"copy", WEBKIT_EDITING_COMMAND_COPY},
      {"paste", WEBKIT_EDITING_COMMAND_PASTE}, {"select_all", WEBKIT_EDITING_COMMAND_SELECT_ALL},
  };
  for (const auto& [item, command] : editing) {
    if (id == item) {
      webkit_web_view_execute_editing_command(shell.view, command);
      return;
    }
  }
  if (id == "quit" || id == "close_window") {
    gtk_window_close(window);
  } else if (id == "minimize") {
    gtk_window_iconify(window);
  } else if (id == "maximize") {
    if (gtk_window_is_maximized(window)) {
      gtk_window_unmaximize(window);
    } else {
      gtk_window_maximize(window);
    }
  } else if (id == "fullscreen") {
    if (shell.state.fullscreen) {
      gtk_window_unfullscreen(window);
    } else {
      gtk_window_fullscreen(window);
    }
  } else if (id == "about") {
    gtk_show_about_dialog(window, "program-name", shell.context.product_name.c_str(), "version",
                          shell.context.version.c_str(), "comments",
                          shell.context.description.c_str(), nullptr);
  }
}

void on_menu_activate(GtkMenuItem* item, gpointer) {
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "ostrel-menu-id"));
  if (!id) return;
  run_standard_item(*shell_instance, id);
  on_menu_event(id);
}

GtkWidget* build_menu_widget(const MenuItem& item, GtkAccelGroup* accelerators) {
  if (item.separator) return gtk_separator_menu_item_new();
  GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
  gtk_widget_set_sensitive(widget, item.enabled);
  if (item.is_submenu()) {
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
    for (const auto& child : item.children) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_menu_widget(child, accelerators));
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), menu);
  } else {
    g_object_set_data_full(G_OBJECT(widget), "ostrel-menu-id", g_strdup(item.id.c_str()), g_free);
    g_signal_connect(widget, "activate", G_CALLBACK(on_menu_activate), nullptr);
    if (!item.accelerator.empty()) {
      guint key = 0;
      GdkModifierType modifiers{};
      gtk_accelerator_parse(item.accelerator.c_str(), &key, &modifiers);
      GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
      // Editing shortcuts stay the page's own (its undo, copy, select all); the menu only
      // shows them. Quitting and full screen are the window's.
      if (item.id == "quit" || item.id == "fullscreen") {
        gtk_widget_add_accelerator(widget, "activate", accelerators, key, modifiers,
                                   GTK_ACCEL_VISIBLE);
      } else if (GTK_IS_ACCEL_LABEL(label)) {
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
      }
    }
  }
  return widget;
}

Status install_menu(Shell& shell, const MenuItem& menu) {
  GtkAccelGroup* accelerators = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(shell.window), accelerators);
  g_object_unref(accelerators);
  GtkWidget* bar = gtk_menu_bar_new();
  for (const auto& child : menu.children) {
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), build_menu_widget(child, accelerators));
  }
  if (shell.menubar) gtk_widget_destroy(shell.menubar);
  shell.menubar = bar;
  gtk_box_pack_start(GTK_BOX(shell.box), bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(shell.box), bar, 0);
  gtk_widget_show_all(bar);
  return {};
}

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

// A closing window gives the page the moment to write what it still owes its storage (the
// recovery copy trails the document by up to a second): the page is told it is hidden, and the
// window goes once the page answered, or after a grace period if it does not.
constexpr guint page_hide_grace_ms = 1000;

gboolean destroy_main_window(gpointer) {
  if (shell_instance->window) gtk_widget_destroy(shell_instance->window);
  return G_SOURCE_REMOVE;
}

void page_hidden(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  destroy_main_window(nullptr);
}

void close_after_page_hide(Shell& shell) {
  if (shell.closing) return;
  shell.closing = true;
  if (!shell.view) {
    destroy_main_window(nullptr);
    return;
  }
  g_timeout_add(page_hide_grace_ms, destroy_main_window, nullptr);
  webkit_web_view_evaluate_javascript(shell.view, "window.dispatchEvent(new Event('pagehide'))", -1,
                                      nullptr, nullptr, nullptr, page_hidden, nullptr);
}

void on_view_close(WebKitWebView*, gpointer) { close_after_page_hide(*shell_instance); }

void on_window_destroy(GtkWidget*, gpointer) {
  Shell& shell = *shell_instance;
  save_geometry(shell);
  shell.window = nullptr;
  shell.view = nullptr;
  gtk_main_quit();
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) {
  remember_geometry(*shell_instance);
  close_after_page_hide(*shell_instance);
  return TRUE;  // the window goes once the page has written what it owed
}

void ensure_main_window(Shell& shell);

WebKitWebContext* build_web_context(Shell& shell) {
  const fs::path data = fs::path(g_get_user_data_dir()) / shell.context.identifier;
  const fs::path cache = fs::path(g_get_user_cache_dir()) / shell.context.identifier;
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  // One page of the program's own, served uncached, and no browsing: caches would only hold memory.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(page_scheme).c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(ipc_scheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(ipc_scheme).c_str());
  webkit_web_context_register_uri_scheme(context, std::string(page_scheme).c_str(), on_page_request,
                                         nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(ipc_scheme).c_str(), on_ipc_request,
                                         nullptr, nullptr);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);

  if (shell.automation) {
    // Only when the driver started us: it sets this variable, and without the permission
    // granted before any view exists a new session never starts.
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, "vorn-graph-ostrel");
                       webkit_application_info_set_version(info, 0, 3, 5);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(
                           session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer) -> WebKitWebView* {
                             // The driver may ask before the loop opened the window itself.
                             ensure_main_window(*shell_instance);
                             return shell_instance->view;
                           }),
                           nullptr);
                     }),
                     nullptr);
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

  GdkPixbuf* icon =
      gdk_pixbuf_new_from_data(window_icon_rgba, GDK_COLORSPACE_RGB, TRUE, 8, window_icon_size,
                               window_icon_size, window_icon_size * 4, nullptr, nullptr);
  gtk_window_set_icon(GTK_WINDOW(shell.window), icon);
  g_object_unref(icon);

  if (auto folder = platform::app_config_dir()) {
    shell.window_state_file = *folder / shell.context.window_state_file;
  }
  restore_geometry(shell);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const char* allow[] = {"ostrel://localhost/*", nullptr};
  WebKitUserScript* bridge = webkit_user_script_new(
      page_bridge_script("ipc://localhost/").c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);

  shell.view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web_context, "user-content-manager", content,
      "is-controlled-by-automation", shell.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(shell.view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  GdkRGBA background{0.047, 0.055, 0.071, 1.0};  // the page's own #0c0e12, so no white flash
  webkit_web_view_set_background_color(shell.view, &background);

  g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(shell.view, "create", G_CALLBACK(on_create_web_view), nullptr);
  g_signal_connect(shell.view, "close", G_CALLBACK(on_view_close), nullptr);
  if (config.file_drop) {
    g_signal_connect(shell.view, "drag-data-received", G_CALLBACK(on_drag_data_received), nullptr);
    g_signal_connect(shell.view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
    g_signal_connect(shell.view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
    g_signal_connect(shell.view, "drag-leave", G_CALLBACK(on_drag_leave), nullptr);
  }

  shell.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(shell.box), GTK_WIDGET(shell.view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(shell.window), shell.box);

  g_signal_connect(shell.window, "configure-event", G_CALLBACK(on_configure), nullptr);
  g_signal_connect(shell.window, "window-state-event", G_CALLBACK(on_window_state), nullptr);
  g_signal_connect(shell.window, "delete-event", G_CALLBACK(on_delete), nullptr);
  g_signal_connect(shell.window, "destroy", G_CALLBACK(on_window_destroy), nullptr);
  gtk_widget_show_all(shell.window);
  gtk_window_present(GTK_WINDOW(shell.window));
}

gboolean on_loop_ready(gpointer) {
  Shell& shell = *shell_instance;
  ensure_main_window(shell);
  if (!shell.view) return G_SOURCE_REMOVE;  // closed already
  // The web process starts with the load, while the setup step runs. The page's requests are
  // served on this loop, so none is answered before the setup step has registered the service.
  webkit_web_view_load_uri(shell.view, std::string(page_url).c_str());
  if (auto setup = setup_app(shell); !setup) {
    std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                 setup.error().c_str());
    shell.exit_status = 101;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_REMOVE;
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

  static Shell shell;
  shell_instance = &shell;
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

  g_idle_add(on_loop_ready, nullptr);
  gtk_main();
  return shell.exit_status;
}

}  // namespace ostrel::shell
