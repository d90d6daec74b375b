#include "shell/bridge_script.hpp"

namespace ostrel::shell {

std::string_view desktop_bridge_script() {
  return R"js((() => {
  "use strict";
  if (window.top !== window || window.__OSTREL__) return;
  const base = "ipc://localhost/";

  async function call(command, args) {
    const response = await fetch(base + encodeURIComponent(command), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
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
  });

  function deliver(name, payload) {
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
  Object.defineProperty(window, "__OSTREL_SHELL_EVENT__", { value: deliver, enumerable: false });
})();
)js";
}

}  // namespace ostrel::shell
