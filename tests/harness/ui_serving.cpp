#include "ui_serving.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>

#include "json/json_text.hpp"
#include "shell/bridge_script.hpp"
#include "shell/ui_assets.hpp"
#include "send_as_is.hpp"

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

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string http_bridge_script(const std::string& token) {
  std::string hooks(test_hooks);
  const std::string placeholder = "__HOOK__";
  hooks.replace(hooks.find(placeholder), placeholder.size(), shell::shell_event_hook);
  return shell::page_bridge_script("/ipc/", shell::BridgeHeader{"X-Ostrel-Token", token}) + hooks;
}

void serve_ui(httplib::Server& server, const std::string& token) {
  auto bridge = std::make_shared<const std::string>(http_bridge_script(token));
  server.Get(std::string(bridge_path),
             [bridge](const httplib::Request& request, httplib::Response& response) {
               if (!loopback_host(request)) {
                 response.status = 403;
                 return;
               }
               response.set_header("Cache-Control", "no-store");
               send_as_is(response, *bridge, bridge, "text/javascript; charset=utf-8");
             });

  // The page with the bridge's tag, made once: a classic script in the head runs before the
  // deferred module script, as the shell's document-start script does.
  auto page = std::make_shared<std::string>();
  if (const auto* index = ui::find_embedded_file("/index.html")) {
    if (auto bytes = ui::decompress(*index)) {
      const std::string tag = "<script src=\"" + std::string(bridge_path) + "\"></script>";
      auto head = bytes->find("<head>");
      bytes->insert(head == std::string::npos ? 0 : head + 6, "\n    " + tag);
      *page = std::move(*bytes);
    }
  }

  server.Get(R"(/.*)", [page](const httplib::Request& request, httplib::Response& response) {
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
    response.set_header("X-Content-Type-Options", "nosniff");
    const std::string content_type(file->content_type);
    if (file->path == "/index.html") {
      if (page->empty()) {
        response.status = 500;
        response.set_content("embedded file /index.html is damaged", "text/plain; charset=utf-8");
        return;
      }
      response.set_header("Content-Security-Policy", page_policy);
      response.set_header("Cache-Control", "no-store");
      send_as_is(response, *page, page, content_type);
      return;
    }
    // The embedded bytes are already Brotli: compressing them again for every request took the
    // library longer than the rest of a page load.
    if (accepts_encoding(request.get_header_value("Accept-Encoding"), "br")) {
      response.set_header("Content-Encoding", "br");
      send_as_is(response, file->brotli, nullptr, content_type);
      return;
    }
    auto bytes = ui::decompress(*file);
    if (!bytes) {
      response.status = 500;
      response.set_content(bytes.error(), "text/plain; charset=utf-8");
      return;
    }
    auto owned = std::make_shared<const std::string>(std::move(*bytes));
    send_as_is(response, *owned, owned, content_type);
  });
}

bool accepts_encoding(std::string_view header, std::string_view coding) {
  bool named = false;
  bool named_accepted = false;
  bool any_accepted = false;
  while (!header.empty()) {
    auto comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    auto semicolon = item.find(';');
    std::string_view name = trim(item.substr(0, semicolon));
    bool accepted = true;
    // Only "q=0" (0, 0.0, 0.00, 0.000) refuses; any other weight accepts.
    for (std::string_view rest = semicolon == std::string_view::npos ? std::string_view()
                                                                       : item.substr(semicolon + 1);
         !rest.empty();) {
      auto next = rest.find(';');
      std::string_view parameter = trim(rest.substr(0, next));
      rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
      if (parameter.size() < 2 || (parameter[0] != 'q' && parameter[0] != 'Q') ||
          parameter[1] != '=') {
        continue;
      }
      std::string_view weight = trim(parameter.substr(2));
      accepted = !weight.empty() && weight.find_first_not_of("0.") != std::string_view::npos;
    }
    if (equal_ignoring_case(name, coding)) {
      named = true;
      named_accepted = accepted;
    } else if (name == "*") {
      any_accepted = accepted;
    }
  }
  return named ? named_accepted : any_accepted;
}

}  // namespace ostrel::harness
