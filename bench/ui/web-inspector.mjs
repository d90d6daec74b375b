// WebKit's remote Web Inspector, for the real window's benchmarks: with
// WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT in the application's environment, WebKitGTK lists its
// pages at http://127.0.0.1:PORT/ and serves each page's inspector protocol on a WebSocket. Through
// it a benchmark forces a full collection of the page's heap (Heap.gc) and takes JavaScriptCore's
// sampling profile (ScriptProfiler, the profiler of the inspector's Timelines).
import { request } from "node:http";
import { createRequire } from "node:module";
import { join } from "node:path";
import { sourceDir } from "../../tests/e2e/support.mjs";
import { sourceOf } from "./profile-sources.mjs";

const { ws: WebSocket } = createRequire(join(sourceDir, "web/package.json"))("playwright-core/lib/utilsBundle");

// The listing page: each target's title and the WebSocket path its Inspect button opens.
function listing(port) {
  return new Promise((resolve, reject) => {
    const req = request({ host: "127.0.0.1", port, path: "/", timeout: 10000 }, (response) => {
      let text = "";
      response.setEncoding("utf8");
      response.on("data", (chunk) => {
        text += chunk;
        // The server keeps the connection open: the page is whole at its end tag.
        if (text.includes("</html>")) {
          response.destroy();
          resolve(text);
        }
      });
      response.on("end", () => resolve(text));
    });
    req.on("timeout", () => req.destroy(new Error("the inspector's listing did not come")));
    req.on("error", reject);
    req.end();
  });
}

/** Connects to the last listed page titled `title`; answers { send(method, params), close() }. */
export async function inspectPage(port, title) {
  const text = await listing(port);
  const targets = [...text.matchAll(/<div class="targetname">([^<]*)<\/div>.*?Main\.html\?ws=' \+ window\.location\.host \+ '([^']+)'/g)].map((match) => ({ title: match[1], path: match[2] }));
  const target = targets.filter((each) => each.title === title).at(-1);
  if (!target) throw new Error(`no inspectable page titled ${title}: ${JSON.stringify(targets)}`);
  const socket = new WebSocket(`ws://127.0.0.1:${port}${target.path}`);
  await new Promise((resolve, reject) => {
    socket.once("open", resolve);
    socket.once("error", reject);
  });
  let next = 1;
  const pending = new Map();
  const listeners = new Map();
  // The page's own target: commands go to it through the Target domain.
  let pageTarget = null;
  let pageTargetSeen;
  const pageReady = new Promise((resolve) => (pageTargetSeen = resolve));
  const dispatch = (message) => {
    if (message.id !== undefined && pending.has(message.id)) {
      const { resolve, reject } = pending.get(message.id);
      pending.delete(message.id);
      if (message.error) reject(new Error(`${message.error.message}`));
      else resolve(message.result);
      return;
    }
    if (message.method === "Target.targetCreated" && message.params.targetInfo.type === "page") {
      pageTarget = message.params.targetInfo.targetId;
      pageTargetSeen();
    } else if (message.method === "Target.dispatchMessageFromTarget") {
      dispatch(JSON.parse(message.params.message));
    } else if (message.method) {
      for (const listener of listeners.get(message.method) ?? []) listener(message.params);
    }
  };
  socket.on("message", (data) => dispatch(JSON.parse(String(data))));
  const raw = (method, params = {}) =>
    new Promise((resolve, reject) => {
      const id = next++;
      pending.set(id, { resolve, reject });
      socket.send(JSON.stringify({ id, method, params }));
    });
  await Promise.race([pageReady, new Promise((resolve) => setTimeout(resolve, 3000))]);
  const send = (method, params = {}) => {
    if (!pageTarget) return raw(method, params);
    const id = next++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      socket.send(JSON.stringify({ id: next++, method: "Target.sendMessageToTarget", params: { targetId: pageTarget, message: JSON.stringify({ id, method, params }) } }));
    });
  };
  return {
    send,
    on(method, listener) {
      listeners.set(method, [...(listeners.get(method) ?? []), listener]);
    },
    close() {
      socket.close();
    },
  };
}

/** A full collection of the page's heap. */
export const collectGarbage = (inspector) => inspector.send("Heap.gc");

/** Starts JavaScriptCore's sampling profiler; `stop()` answers its samples, each a stack of frames, innermost first. */
export async function startProfile(inspector) {
  let complete;
  const done = new Promise((resolve) => (complete = resolve));
  inspector.on("ScriptProfiler.trackingComplete", (params) => complete(params));
  await inspector.send("ScriptProfiler.startTracking", { includeSamples: true });
  // The samples' times run on the Timeline's stopwatch, which its recording starts.
  const timeline = await inspector.send("Timeline.start").then(() => true, () => false);
  return {
    async stop() {
      if (timeline) await inspector.send("Timeline.stop").catch(() => {});
      await inspector.send("ScriptProfiler.stopTracking");
      const params = await done;
      return params.samples?.stackTraces ?? [];
    },
  };
}

// A frame of the UI build named by its source file, line and the name the map gives it.
const frameName = (frame) => (frame.url ? sourceOf(frame.url, frame.line - 1, frame.column - 1, true) : frame.name || "(native)");

/**
 * The samples summed: by the innermost frame (self) and by every function on the stack (total,
 * once a sample), in ms. A sample stands for the time to the next one (the profiler's seconds),
 * but no more than twice their usual spacing: the profiler takes none while no script runs. With
 * no times (all zero), each sample stands for the profiler's interval, 1 ms. `owned`: each sample by
 * the innermost frame of the UI's own sources on its stack.
 */
export function summarise(stackTraces) {
  const chosen = stackTraces;
  const self = new Map();
  const total = new Map();
  const owned = new Map();
  const gaps = chosen.slice(1).map((trace, i) => trace.timestamp - chosen[i].timestamp).filter((gap) => gap > 0).sort((a, b) => a - b);
  const usual = gaps.length > chosen.length / 2 ? gaps[gaps.length >> 1] * 1000 : 0;
  for (let i = 0; i < chosen.length; i += 1) {
    const next = chosen[i + 1]?.timestamp;
    const ms = usual && next !== undefined ? Math.min(2 * usual, (next - chosen[i].timestamp) * 1000) : usual || 1;
    const frames = chosen[i].stackFrames ?? [];
    const inner = frames[0] ? frameName(frames[0]) : "(idle or native)";
    self.set(inner, (self.get(inner) ?? 0) + ms);
    // The innermost frame of the UI's own sources: where a library's or the engine's time is spent from.
    const own = frames.map(frameName).find((name) => name.startsWith("src/")) ?? "(outside the UI's sources)";
    owned.set(own, (owned.get(own) ?? 0) + ms);
    const seen = new Set();
    for (const frame of frames) {
      const name = frameName(frame);
      if (seen.has(name)) continue;
      seen.add(name);
      total.set(name, (total.get(name) ?? 0) + ms);
    }
  }
  return { samples: chosen.length, interval: usual || 1, self, total, owned };
}
