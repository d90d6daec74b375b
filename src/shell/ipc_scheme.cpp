#include "shell/ipc_scheme.hpp"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "json/json_text.hpp"
#include "ipc/router.hpp"
#include "platform/threads.hpp"
#include "shell/glib_handle.hpp"
#include "shell/main_loop.hpp"
#include "shell/bridge_script.hpp"
#include "shell/shell_state.hpp"
#include "shell/ui_assets.hpp"

namespace ostrel::shell {

namespace {

// ---- replies over the custom schemes ----------------------------------------------------------

void finish_request(WebKitURISchemeRequest* request, int status, const char* content_type,
                    std::string body, bool allow_origin,
                    const std::string& policy = std::string()) {
  // The reply's bytes (an artifact may be large) are handed over without a copy.
  auto* owned = new std::string(std::move(body));
  const GOwned<GBytes, g_bytes_unref> bytes(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      owned));
  const auto stream =
      GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  const auto response = GRef<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(
      stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  const char* reason = status == 200   ? "OK"
                       : status == 400 ? "Bad Request"
                       : status == 403 ? "Forbidden"
                       : status == 404 ? "Not Found"
                                       : "Method Not Allowed";
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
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
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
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

// A request waiting for its one reply, and its body until a pool thread has read it. A reply may
// come from a pool thread; WebKit is touched, and the request and its body released, only on the
// main loop, also when no reply ever comes.
struct PendingRequest {
  std::atomic<bool> answered{false};
  GRef<WebKitURISchemeRequest> request;
  GRef<GInputStream> body;

  explicit PendingRequest(WebKitURISchemeRequest* request)
      : request(GRef<WebKitURISchemeRequest>::retain(request)),
        body(GRef<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request))) {}
  ~PendingRequest() {
    if (request || body) dispatch([request = std::move(request), body = std::move(body)] {});
  }

  // Finishes the request with `how` on the main loop, from any thread; only the first call does.
  void finish(std::function<void(WebKitURISchemeRequest*)> how) {
    if (answered.exchange(true)) return;
    dispatch([request = std::move(request), how = std::move(how)] { how(request.get()); });
  }
};

Responder responder_for(const std::shared_ptr<PendingRequest>& pending) {
  return [pending](Reply reply) {
    pending->finish([reply = std::move(reply)](WebKitURISchemeRequest* request) mutable {
      finish_reply(request, std::move(reply));
    });
  };
}

// The body of a call, read no further than the router's limit: the page may send any size.
Result<std::string> read_stream(GInputStream* stream) {
  std::string body;
  std::vector<char> buffer(std::size_t{1} << 16);
  for (;;) {
    GError* error = nullptr;
    const gssize count = g_input_stream_read(stream, buffer.data(), buffer.size(), nullptr, &error);
    if (count < 0) {
      std::string text = error ? error->message : "unknown error";
      if (error) g_error_free(error);
      return fail("the IPC body could not be read: " + text);
    }
    if (count == 0) return body;
    if (auto size = check_ipc_body_size(body.size() + static_cast<std::size_t>(count)); !size) {
      return fail(size.error());
    }
    body.append(buffer.data(), static_cast<std::size_t>(count));
  }
}

// Read on a pool thread; the stream goes back to the main loop to be released once read.
Result<std::string> read_body(PendingRequest& pending) {
  if (!pending.body) return std::string();
  auto body = read_stream(pending.body.get());
  dispatch([held = std::move(pending.body)] {});
  return body;
}

}  // namespace

// ---- the page scheme --------------------------------------------------------------------------

void on_page_request(WebKitURISchemeRequest* request, gpointer owner) {
  const Shell& shell = *static_cast<const Shell*>(owner);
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

namespace {

// ---- the native open dialog -------------------------------------------------------------------

void open_dialog(Shell& shell, const Json& args, Responder respond) {
  Json options = args.is_object() ? args.value("options", Json::object()) : Json::object();
  if (!options.is_object()) options = Json::object();
  auto directory_option = options.find("directory");
  const bool directory = directory_option != options.end() && directory_option->is_boolean() &&
                         directory_option->get<bool>();
  std::string title = options.contains("title") && options["title"].is_string()
                          ? options["title"].get<std::string>()
                          : std::string(directory ? "Choose a folder" : "Choose a file");
  // The call holds the dialog until its response.
  struct DialogCall {
    GRef<GtkFileChooserNative> dialog;
    Responder respond;
  };
  auto* call = new DialogCall{GRef<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
                                  title.c_str(), GTK_WINDOW(shell.window),
                                  directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN,
                                  directory ? "_Select" : "_Open", "_Cancel")),
                              std::move(respond)};
  GtkFileChooserNative* dialog = call->dialog.get();
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
  if (auto start = options.find("defaultPath"); start != options.end() && start->is_string()) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog),
                                        start->get<std::string>().c_str());
  }
  g_signal_connect(dialog, "response",
                   G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     std::unique_ptr<DialogCall> call(static_cast<DialogCall*>(data));
                     Json chosen = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       const GText name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
                       if (name && g_utf8_validate(name.get(), -1, nullptr)) {
                         chosen = std::string(name.get());
                       }
                     }
                     call->respond(Reply::json(compact_json(chosen)));
                   }),
                   call);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

// ---- the IPC carrier --------------------------------------------------------------------------

namespace {

// One call, on a pool thread: its body, then the shell's own commands (on the main loop) or the
// router's.
void answer_ipc_call(Shell& shell, const ServicePtr& service, const std::string& name,
                     PendingRequest& pending, const Responder& respond) {
  auto body = read_body(pending);
  if (!body) return respond(Reply::error(body.error()));
  auto decoded = decode_ipc_arguments(*body);
  if (!decoded) return respond(Reply::error(decoded.error()));

  // The window may have gone while the body was read.
  if (name == "shell:dialog.open") {
    dispatch([&shell, args = std::move(decoded->args), respond] {
      if (!shell.window) return respond(Reply::error("The window has closed"));
      open_dialog(shell, args, respond);
    });
    return;
  }
  if (name == "shell:window.scale_factor") {
    dispatch([&shell, respond] {
      if (!shell.window) return respond(Reply::error("The window has closed"));
      respond(Reply::json(compact_json(Json(gtk_widget_get_scale_factor(shell.window)))));
    });
    return;
  }
  if (!service) return respond(Reply::error("The application is still starting"));
  if (!route_command(service, name, std::move(*decoded), respond, *body)) {
    pending.finish([text = command_not_found_text(name)](WebKitURISchemeRequest* request) {
      finish_json(request, 404, Json(text));
    });
  }
}

}  // namespace

void on_ipc_request(WebKitURISchemeRequest* request, gpointer owner) {
  Shell& shell = *static_cast<Shell*>(owner);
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
  const GText unescaped(
      g_uri_unescape_string(raw_path && raw_path[0] == '/' ? raw_path + 1 : "", nullptr));
  std::string name = unescaped ? unescaped.get() : "";

  // The body is read and decoded on the pool, then routed from there: a large one (a save)
  // must not hold the window, nor the calls behind it.
  auto pending = std::make_shared<PendingRequest>(request);
  Responder respond = responder_for(pending);
  Status queued = platform::spawn_blocking(
      [shell = &shell, service = shell.service, name, pending, respond] {
        try {
          answer_ipc_call(*shell, service, name, *pending, respond);
        } catch (const std::exception& error) {
          respond(Reply::error(error.what()));
        } catch (...) {
          respond(Reply::error(fmt::format("IPC call {} failed", name)));
        }
      });
  if (!queued) {
    respond(Reply::error(fmt::format("IPC call {} could not start: {}", name, queued.error())));
  }
}

}  // namespace ostrel::shell
