// A small W3C WebDriver client for WebKitWebDriver driving the real application binary.
import { spawn } from "node:child_process";
import { createServer } from "node:net";
import { setTimeout as sleep } from "node:timers/promises";
import { pasteText } from "./support.mjs";

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export class WebDriverError extends Error {
  constructor(status, value) {
    super(`${value?.error ?? status}: ${value?.message ?? ""}`);
    this.value = value;
  }
}

export async function startDriver({ env } = {}) {
  const port = await freePort();
  const child = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: { ...process.env, ...env },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const base = `http://127.0.0.1:${port}`;
  for (let attempt = 0; ; attempt++) {
    try {
      const response = await fetch(`${base}/status`);
      if (response.ok) break;
    } catch {
      if (attempt > 200 || child.exitCode !== null) {
        throw new Error(`WebKitWebDriver did not start: ${stderr}`);
      }
    }
    await sleep(25);
  }
  return {
    base,
    // The driver starts each session's application as its child.
    pid: child.pid,
    async stop() {
      if (child.exitCode === null) {
        child.kill("SIGTERM");
        await new Promise((resolve) => child.once("exit", resolve));
      }
    },
  };
}

async function request(method, url, body) {
  const response = await fetch(url, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const reply = await response.json();
  if (!response.ok) throw new WebDriverError(response.status, reply.value);
  return reply.value;
}

export class Session {
  static async create(driver, { binary, args = [], env }) {
    const value = await request("POST", `${driver.base}/session`, {
      capabilities: {
        alwaysMatch: {
          browserName: "vorn-graph-ostrel",
          "webkitgtk:browserOptions": { binary, args },
        },
      },
    });
    void env;
    return new Session(driver, value.sessionId);
  }

  constructor(driver, id) {
    this.url = `${driver.base}/session/${id}`;
  }

  send(method, path, body) {
    return request(method, `${this.url}${path}`, body);
  }

  title() {
    return this.send("GET", "/title");
  }

  currentUrl() {
    return this.send("GET", "/url");
  }

  windowRect() {
    return this.send("GET", "/window/rect");
  }

  setWindowRect(rect) {
    return this.send("POST", "/window/rect", rect);
  }

  execute(script, args = []) {
    return this.send("POST", "/execute/sync", { script, args });
  }

  executeAsync(script, args = []) {
    return this.send("POST", "/execute/async", { script, args });
  }

  async waitFor(script, { timeout = 10000, args = [] } = {}) {
    const until = Date.now() + timeout;
    for (;;) {
      const value = await this.execute(script, args);
      if (value) return value;
      if (Date.now() > until) throw new Error(`timed out waiting for: ${script}`);
      await sleep(20);
    }
  }

  async end() {
    try {
      await request("DELETE", this.url);
    } catch {
      // The application may already be gone.
    }
  }
}

export const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
export const CONTROL = "\uE009";
export const SHIFT = "\uE008";

/** The element at an XPath, waited for first: a click's re-render may not have reached the page yet. */
export async function find(session, xpath, timeout = 10000) {
  await session.waitFor(
    "return !!document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue",
    { args: [xpath], timeout },
  );
  const found = await session.send("POST", "/element", { using: "xpath", value: xpath });
  return found[ELEMENT];
}

export async function click(session, xpath) {
  await session.send("POST", `/element/${await find(session, xpath)}/click`, {});
}

/** Real key presses through the driver, the modifiers held around the key. */
export async function chord(session, modifiers, key) {
  const down = [...modifiers, key].map((value) => ({ type: "keyDown", value }));
  const up = [key, ...modifiers.toReversed()].map((value) => ({ type: "keyUp", value }));
  await session.send("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: [...down, ...up] }] });
  await session.send("DELETE", "/actions");
}

/** Waits until the first element matching a CSS selector shows exactly this text. */
export function textOf(session, selector, text, timeout = 10000) {
  return session.waitFor("return document.querySelector(arguments[0])?.textContent.trim() === arguments[1]", {
    args: [selector, text],
    timeout,
  });
}

/** Replaces the document's graph through the JSON view (Pro mode), as a user pasting it would. */
export async function applyGraphJson(session, graph) {
  await click(session, "//*[@role='tab' and @title='Graph JSON (3)']");
  await click(session, "//*[@role='textbox' and @aria-label='Workflow JSON']");
  await chord(session, [CONTROL], "a");
  await session.execute(`(${pasteText})(arguments[0])`, [JSON.stringify(graph)]);
  await click(session, "//button[normalize-space()='Apply']");
}
