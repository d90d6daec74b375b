#include "ui_serving.hpp"

#include <string_view>

#include "json_text.hpp"
#include "shell/bridge_script.hpp"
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

// What a person would do with the native dialog and the desktop, for browser tests. The two
// calls the desktop shell answers itself are answered here in the page; everything else is the
// shipped bridge over HTTP.
constexpr std::string_view test_hooks = R"js((() => {
  "use strict";
  const dialogs = [];
  let scale = 1;
  const ipc = (command) => "/ipc/" + encodeURIComponent(command);
  const reply = (value) =>
    new Response(JSON.stringify(value), { status: 200, headers: { "Content-Type": "application/json" } });
  const networkFetch = window.fetch.bind(window);
  window.fetch = (input, init) => {
    if (input === ipc("shell:window.scale_factor")) return Promise.resolve(reply(scale));
    if (input === ipc("shell:dialog.open")) {
      const { options } = JSON.parse(init.body);
      return new Promise((resolve) => dialogs.push({ options, resolve: (path) => resolve(reply(path)) }));
    }
    return networkFetch(input, init);
  };

  window.__OSTREL_TEST__ = Object.freeze({
    dialogRequests: () => dialogs.map((dialog) => dialog.options),
    answerDialog(path) {
      const dialog = dialogs.shift();
      if (!dialog) throw new Error("no file dialog is open");
      dialog.resolve(path === undefined ? null : path);
      return dialog.options;
    },
    emitFileDrop(event) {
      window.__HOOK__("file-drop", { position: { x: 0, y: 0 }, paths: [], ...event });
    },
    setScaleFactor(value) {
      scale = value;
    },
  });
})();
)js";

}  // namespace

std::string http_bridge_script(const std::string& token) {
  std::string hooks(test_hooks);
  const std::string placeholder = "__HOOK__";
  hooks.replace(hooks.find(placeholder), placeholder.size(), shell::shell_event_hook);
  return shell::page_bridge_script("/ipc/", shell::BridgeHeader{"X-Ostrel-Token", token}) + hooks;
}

void serve_ui(httplib::Server& server, const std::string& token) {
  const std::string bridge = http_bridge_script(token);
  server.Get(std::string(bridge_path),
             [bridge](const httplib::Request& request, httplib::Response& response) {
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
