// The application's window started without the driver, with WebKit's remote Web Inspector in its
// place (WebKitWebDriver's automation and the inspector's HTTP server do not run together): scripts
// go through Runtime.evaluate, keys come from the real X keyboard (key-chord) into the window.
import { spawn } from "node:child_process";
import { setTimeout as sleep } from "node:timers/promises";
import { RECOVERY_KEY, appBinary, keysInto } from "../../tests/e2e/support.mjs";
import { freePort } from "../../tests/e2e/webdriver.mjs";
import { inspectPage } from "./web-inspector.mjs";

const TITLE = "Vorn Graph Ostrel";

/** Evaluates `expression` in the page; a promise it gives is awaited. Answers the value. */
async function evaluate(inspector, expression) {
  const { result, wasThrown } = await inspector.send("Runtime.evaluate", { expression, returnByValue: false, generatePreview: false });
  if (wasThrown) throw new Error(`the page threw: ${result.description}`);
  if (result.type === "object" && result.className === "Promise") {
    const settled = await inspector.send("Runtime.awaitPromise", { promiseObjectId: result.objectId, returnByValue: true });
    if (settled.wasThrown) throw new Error(`the page's promise failed: ${settled.result.description}`);
    return settled.result.value;
  }
  if (result.objectId) {
    const { result: value } = await inspector.send("Runtime.callFunctionOn", { objectId: result.objectId, functionDeclaration: "function () { return this; }", returnByValue: true });
    return value.value;
  }
  return result.value;
}

async function connect(port, until) {
  for (;;) {
    try {
      return await inspectPage(port, TITLE);
    } catch (error) {
      if (Date.now() > until) throw error;
      await sleep(250);
    }
  }
}

/**
 * The application on `document` as its recovery copy (Pro mode, side panels folded), in the home of
 * `env`; answers { evaluate, keys, inspector, pid, stop }, once a card has its ports.
 */
export async function startInspected(env, document, { timeout = 180000 } = {}) {
  const port = await freePort();
  const child = spawn(appBinary, [], { env: { ...process.env, ...env, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` }, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const until = Date.now() + timeout;
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill("SIGTERM");
      await new Promise((resolve) => child.once("exit", resolve));
    }
  };
  try {
    const note = (what) => process.env.DEBUG_INSPECTED && console.error(`inspected: ${what} ${new Date().toISOString()}`);
    let inspector = await connect(port, until);
    note("connected");
    const ready = `new Promise((resolve) => { const check = () => document.querySelector(".health-word")?.textContent === "Ready" ? resolve(true) : setTimeout(check, 50); check(); })`;
    await evaluate(inspector, ready);
    // In pieces: the inspector's socket takes no message of a few megabytes.
    const text = JSON.stringify(document);
    await evaluate(inspector, `globalThis.__copy = ""; true`);
    for (let at = 0; at < text.length; at += 1 << 18) await evaluate(inspector, `globalThis.__copy += ${JSON.stringify(text.slice(at, at + (1 << 18)))}; true`);
    await evaluate(
      inspector,
      `localStorage.clear();
       localStorage.setItem("vorn-ostrel-mode", "pro");
       localStorage.setItem("vorn-ostrel-left-collapsed", "1");
       localStorage.setItem("vorn-ostrel-right-collapsed", "1");
       localStorage.setItem(${JSON.stringify(RECOVERY_KEY)}, globalThis.__copy);
       setTimeout(() => location.reload(), 0); true`,
    );
    note("seeded");
    await sleep(1000);
    inspector.close();
    inspector = await connect(port, until);
    for (;;) {
      try {
        await evaluate(inspector, `${ready}.then(() => new Promise((resolve) => { const check = () => document.querySelector(".react-flow__node .card-ports:not(.empty)") ? resolve(true) : setTimeout(check, 50); check(); }))`);
        break;
      } catch (error) {
        note(`not yet: ${error.message}`);
        if (Date.now() > until) throw error;
        inspector.close();
        await sleep(500);
        inspector = await connect(port, until);
      }
    }
    await sleep(1500);
    return {
      inspector,
      pid: child.pid,
      evaluate: (expression) => evaluate(inspector, expression),
      keys: (...chords) => keysInto(TITLE, ...chords),
      async stop() {
        inspector.close();
        await stop();
      },
    };
  } catch (error) {
    await stop();
    throw new Error(`${error.message}; the application's standard error: ${stderr.slice(-2000)}`);
  }
}
