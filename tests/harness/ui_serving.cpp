#include "ui_serving.hpp"

#include <string_view>

#include "json_text.hpp"
#include "shell/ui_assets.hpp"

namespace ostrel::harness {

namespace {

constexpr std::string_view bridge_path = "/__ostrel/bridge.js";

// The desktop page's policy with this server standing in for the page and IPC schemes.
constexpr const char* page_policy =
    "default-src 'self'; connect-src 'self'; img-src 'self' blob: data:; "
    "media-src 'self' blob: data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
    "script-src 'self'";

// Pages served under another host name (DNS rebinding) must not read the token.
bool loopback_host(const httplib::Request& request) {
  std::string host = request.get_header_value("Host");
  auto colon = host.rfind(':');
  std::string name = colon == std::string::npos ? host : host.substr(0, colon);
  return name == "127.0.0.1" || name == "localhost";
}

}  // namespace

std::string http_bridge_script(const std::string& token) {
  std::string script = R"js((() => {
  "use strict";
  if (window.__OSTREL__) return;
  const token = __TOKEN__;

  async function call(command, args) {
    const response = await fetch("/ipc/" + encodeURIComponent(command), {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Ostrel-Token": token },
      body: JSON.stringify(args === undefined || args === null ? {} : args),
    });
    const type = response.headers.get("Content-Type") || "";
    if (response.ok) {
      return type.startsWith("application/octet-stream") ? response.arrayBuffer() : response.json();
    }
    let text = await response.text();
    try {
      const value = JSON.parse(text);
      if (typeof value === "string") text = value;
    } catch (_) {}
    throw text;
  }

  const dialogs = [];
  const dropListeners = new Set();
  let scale = 1;

  window.__OSTREL__ = Object.freeze({
    invoke: (command, args) => call(String(command), args),
    dialog: Object.freeze({
      open: (options) =>
        new Promise((resolve) => dialogs.push({ options: { ...(options || {}) }, resolve })),
    }),
    scaleFactor: async () => scale,
    onFileDrop(listener) {
      const entry = { listener };
      dropListeners.add(entry);
      return () => {
        dropListeners.delete(entry);
      };
    },
  });

  // What a person would do with the native dialog and the desktop, for browser tests.
  window.__OSTREL_TEST__ = Object.freeze({
    dialogRequests: () => dialogs.map((dialog) => dialog.options),
    answerDialog(path) {
      const dialog = dialogs.shift();
      if (!dialog) throw new Error("no file dialog is open");
      dialog.resolve(path === undefined ? null : path);
      return dialog.options;
    },
    emitFileDrop(event) {
      const full = { position: { x: 0, y: 0 }, paths: [], ...event };
      for (const entry of [...dropListeners]) entry.listener(full);
      return dropListeners.size;
    },
    setScaleFactor(value) {
      scale = value;
    },
  });
})();
)js";
  const std::string placeholder = "__TOKEN__";
  script.replace(script.find(placeholder), placeholder.size(), compact_json(Json(token)));
  return script;
}

void serve_ui(httplib::Server& server, const std::string& token) {
  const std::string bridge = http_bridge_script(token);
  server.Get(std::string(bridge_path), [bridge](const httplib::Request& request,
                                                httplib::Response& response) {
    if (!loopback_host(request)) {
      response.status = 403;
      return;
    }
    response.set_header("Cache-Control", "no-store");
    response.set_content(bridge, "text/javascript; charset=utf-8");
  });

  server.Get(R"(/.*)", [](const httplib::Request& request, httplib::Response& response) {
    if (!loopback_host(request)) {
      response.status = 403;
      return;
    }
    const auto* file = ui::find_embedded_file(request.path);
    if (!file) {
      response.status = 404;
      response.set_content("Not found", "text/plain; charset=utf-8");
      return;
    }
    auto bytes = ui::decompress(*file);
    if (!bytes) {
      response.status = 500;
      response.set_content(bytes.error(), "text/plain; charset=utf-8");
      return;
    }
    if (file->path == "/index.html") {
      // A classic script in the head runs before the deferred module script, as the shell's
      // document-start script does.
      const std::string tag = "<script src=\"" + std::string(bridge_path) + "\"></script>";
      auto head = bytes->find("<head>");
      bytes->insert(head == std::string::npos ? 0 : head + 6, "\n    " + tag);
      response.set_header("Content-Security-Policy", page_policy);
      response.set_header("Cache-Control", "no-store");
    }
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_content(std::move(*bytes), std::string(file->content_type));
  });
}

}  // namespace ostrel::harness
