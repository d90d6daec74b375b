import { configure } from "@testing-library/react";

// jsdom lays nothing out: the canvas widget's size observer has nothing to report there.
if (typeof globalThis.ResizeObserver === "undefined") {
  globalThis.ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
}
// Nor has a text range any boxes, which the JSON view's editor asks for when it measures.
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

// The JSON view's editor takes its platform's keys (Shift+Ctrl+Z for redo on Linux) from the
// engine's platform, which jsdom leaves empty: the tests' platform is the shell's.
Object.defineProperty(navigator, "platform", { configurable: true, value: "Linux x86_64" });

// Lazily loaded views (the JSON view's editor) can take seconds to appear on a loaded two-core
// machine; the default second of findBy and waitFor would fail them there.
configure({ asyncUtilTimeout: 10_000 });
