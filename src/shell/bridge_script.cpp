#include "shell/bridge_script.hpp"

#include <fmt/core.h>

#include "json/json_text.hpp"

namespace ostrel::shell {

namespace {

constexpr std::string_view kScript = R"js((() => {
  "use strict";
  if (window.top !== window || window.__OSTREL__) return;
  const base = __BASE__;
  const headers = __HEADERS__;
  const reportsDownloads = __REPORTS_DOWNLOADS__;

  async function call(command, args) {
    const response = await fetch(base + encodeURIComponent(command), {
      method: "POST",
      headers,
      body: JSON.stringify(args === undefined || args === null ? {} : args),
    });
    const type = response.headers.get("Content-Type") || "";
    if (response.ok) {
      return type.startsWith("application/octet-stream") ? response.arrayBuffer() : response.json();
    }
    // Error replies carry their text as a JSON string; it reaches the caller unchanged.
    let text = await response.text();
    try {
      const value = JSON.parse(text);
      if (typeof value === "string") text = value;
    } catch (_) {}
    throw text;
  }

  const dropListeners = new Set();
  const downloads = new Map();
  let closeAnswer = null;
  const bridge = Object.freeze({
    invoke: (command, args) => call(String(command), args),
    dialog: Object.freeze({
      open: (options) => call("shell:dialog.open", { options: options || {} }),
    }),
    scaleFactor: () => call("shell:window.scale_factor"),
    onFileDrop(listener) {
      const entry = { listener };
      dropListeners.add(entry);
      return () => {
        dropListeners.delete(entry);
      };
    },
    onCloseAsked(answer) {
      const entry = { answer };
      closeAnswer = entry;
      return () => {
        if (closeAnswer === entry) closeAnswer = null;
      };
    },
    // Asked before the page follows `url` (a blob or data URL) as a download: resolves with the
    // path the file was saved under, or rejects with why it was not saved.
    savedDownload: reportsDownloads
      ? (url) => new Promise((resolve, reject) => downloads.set(String(url), { resolve, reject }))
      : undefined,
  });

  // Asked before the window closes; a page that gave no answer has nothing to keep, and one
  // whose answer fails is not known to have kept anything.
  function answerClose() {
    if (!closeAnswer) return "clean";
    try {
      return String(closeAnswer.answer());
    } catch (error) {
      console.error(error);
      return "unknown";
    }
  }

  function downloadSaved({ url, path, error }) {
    const waiting = downloads.get(url);
    if (!waiting) return;
    downloads.delete(url);
    if (typeof path === "string") waiting.resolve(path);
    else waiting.reject(String(error));
  }

  function deliver(name, payload) {
    if (name === "close-asked") return answerClose();
    if (name === "download-saved") return downloadSaved(payload);
    if (name !== "file-drop") return;
    for (const entry of [...dropListeners]) {
      try {
        entry.listener(payload);
      } catch (error) {
        console.error(error);
      }
    }
  }

  Object.defineProperty(window, "__OSTREL__", { value: bridge, enumerable: false });
  Object.defineProperty(window, "__HOOK__", { value: deliver, enumerable: false });
})();
)js";

void replace(std::string& text, std::string_view placeholder, std::string_view value) {
  text.replace(text.find(placeholder), placeholder.size(), value);
}

}  // namespace

std::string shell_event_script(std::string_view name, const Json& payload) {
  return fmt::format("window.{0} && window.{0}({1}, {2});", shell_event_hook,
                     compact_json(Json(std::string(name))), compact_json(payload));
}

std::string page_bridge_script(std::string_view base, const std::optional<BridgeHeader>& header,
                               bool reports_downloads) {
  Json headers = {{"Content-Type", "application/json"}};
  if (header) headers[header->name] = header->value;
  std::string script(kScript);
  replace(script, "__BASE__", compact_json(Json(std::string(base))));
  replace(script, "__HEADERS__", compact_json(headers));
  replace(script, "__REPORTS_DOWNLOADS__", reports_downloads ? "true" : "false");
  replace(script, "__HOOK__", shell_event_hook);
  return script;
}

}  // namespace ostrel::shell
