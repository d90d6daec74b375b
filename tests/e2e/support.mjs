// Shared pieces of the end-to-end tests: paths, throwaway homes, the harness, the app's stderr.
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createRequire } from "node:module";
import { createInterface } from "node:readline";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath } from "node:url";

export const sourceDir = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
export const binDir = process.env.OSTREL_BIN_DIR ?? join(sourceDir, "build/bin");
export const appBinary = join(binDir, "vorn-graph-ostrel");
export const harnessBinary = join(binDir, "ostrel-harness");
export const xdndDropBinary = join(binDir, "xdnd-drop");
export const pointerDragBinary = join(binDir, "pointer-drag");
export const xWindowBinary = join(binDir, "x-window");
export const keyChordBinary = join(binDir, "key-chord");
export const identifier = "net.vorn.graph-ostrel";
// The page's key for its recovery copy in browser storage.
export const RECOVERY_KEY = "vorn.graph-ostrel.recovery.v1";
// A 2 x 2 PNG.
export const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGP4zwAE/xkgFAAb8gP91pbyKwAAAABJRU5ErkJggg==",
  "base64",
);

/**
 * Runs in the page (the source of an async function expression, for either browser): the dash
 * offset of the first path matching `selector`, read every 75 ms for `ms` milliseconds.
 */
export const DASH_OFFSETS = `async (selector, ms) => {
  const path = document.querySelector(selector);
  const seen = [];
  for (const until = performance.now() + ms; performance.now() < until; ) {
    seen.push(getComputedStyle(path).strokeDashoffset);
    await new Promise((resolve) => setTimeout(resolve, 75));
  }
  return seen;
}`;

let ownBus;
/**
 * A session bus of this test process's own, for the applications it starts. Without one, the first
 * application on the display launches a bus (and the accessibility bus after it) that outlives it
 * with that application's home as its HOME, and a home could then never be seen unused. The bus
 * ends with this process.
 */
function sessionBus() {
  if (ownBus === undefined) {
    const [address, pid] = execFileSync("dbus-daemon", ["--session", "--fork", "--print-address=1", "--print-pid=1"], { encoding: "utf8" })
      .trim()
      .split("\n");
    process.once("exit", () => {
      try {
        process.kill(Number(pid), "SIGTERM");
      } catch {
        // Already gone.
      }
    });
    ownBus = address;
  }
  return ownBus;
}

/**
 * The processes that use a home: those started with it as HOME (an application, its web and
 * network processes, the runtimes it ran; all inherit it) and any whose working folder is in it.
 * Processes this user cannot read are someone else's.
 */
export function processesUsing(home) {
  const found = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    let environment;
    let folder = "";
    try {
      environment = readFileSync(`/proc/${name}/environ`, "latin1");
      folder = readlinkSync(`/proc/${name}/cwd`);
    } catch {
      // Gone meanwhile, or not ours; an ended one that is not yet reaped has no environment.
    }
    if (!environment) continue;
    if (!environment.split("\0").includes(`HOME=${home}`) && folder !== home && !folder.startsWith(`${home}/`)) continue;
    let command = "";
    try {
      command = readFileSync(`/proc/${name}/cmdline`, "latin1").split("\0")[0];
    } catch {
      // Gone meanwhile.
    }
    found.push({ pid: Number(name), command });
  }
  return found;
}

/**
 * Removes a home once no process uses it any more: the web and network processes of a closed
 * window may go on writing browser storage into it for a while after the application ended, on
 * a busy machine for seconds. Processes still there after `limit` ms are a leak: they are killed,
 * the home is removed, and the leak is reported.
 */
export async function removeHome(home, { limit = 60000 } = {}) {
  const until = Date.now() + limit;
  let left = processesUsing(home);
  while (left.length > 0 && Date.now() < until) {
    await sleep(100);
    left = processesUsing(home);
  }
  for (const { pid } of left) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // Ended meanwhile.
    }
  }
  for (const stop = Date.now() + 10000; left.length > 0 && processesUsing(home).length > 0 && Date.now() < stop; ) await sleep(50);
  rmSync(home, { recursive: true, force: true });
  if (left.length > 0) {
    throw new Error(`still using ${home} ${limit / 1000} s after the test, killed: ${left.map(({ pid, command }) => `${pid} ${command}`).join(", ")}`);
  }
}

/** A fresh HOME with its XDG folders inside, removed by `cleanup` once no process uses it. */
export function makeHome() {
  const home = mkdtempSync(join(tmpdir(), "ostrel-e2e-"));
  const env = {
    HOME: home,
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CACHE_HOME: join(home, ".cache"),
    DBUS_SESSION_BUS_ADDRESS: sessionBus(),
    GSETTINGS_BACKEND: "memory",
    NO_AT_BRIDGE: "1",
    MESA_SHADER_CACHE_DISABLE: "true",
  };
  const configDir = join(env.XDG_CONFIG_HOME, identifier);
  return {
    home,
    env,
    configDir,
    writeConfig(text) {
      mkdirSync(configDir, { recursive: true });
      writeFileSync(join(configDir, "config.json"), text);
    },
    writeProgram(name, body) {
      const path = join(home, name);
      writeFileSync(path, `#!/bin/sh\n${body}\n`);
      chmodSync(path, 0o755);
      return path;
    },
    cleanup: () => removeHome(home),
  };
}

/**
 * A throwaway home whose configuration is already set up on the fake runtime, for the suites that
 * start the application's window on its workspace; `env` carries the fake's state folder.
 */
export function makeConfiguredHome() {
  const home = makeHome();
  const workspace = join(home.home, "workspace");
  home.writeConfig(
    JSON.stringify({ schema_version: 1, onboarding_complete: true, workspace, vorn_run_command: join(binDir, "fake-vorn-run") }),
  );
  return { home, workspace, env: { ...home.env, FAKE_VORN_STATE_DIR: join(home.home, "fake-state") } };
}

/**
 * Starts ostrel-harness on a throwaway app-data folder, with `env` added to its environment (and so
 * to the fakes it runs) and `args` to its command line; resolves once it printed its address.
 */
export async function startHarness(appData, env = {}, args = []) {
  const child = spawn(harnessBinary, ["--app-data", appData, ...args], { env: { ...process.env, ...env }, stdio: ["pipe", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const lines = createInterface({ input: child.stdout });
  const ready = await new Promise((resolvePromise, reject) => {
    lines.once("line", (line) => resolvePromise(JSON.parse(line)));
    child.once("exit", (code) => reject(new Error(`ostrel-harness exited with ${code}: ${stderr}`)));
  });
  return {
    ...ready,
    async stop() {
      if (child.exitCode !== null) return;
      child.stdin.end();
      await new Promise((resolvePromise) => child.once("exit", resolvePromise));
    },
  };
}

/**
 * A browser suite's last step with its harness: the harness must still answer a command that runs
 * on the blocking pool (`ostrel_projects`, a reply or an error text) within 5 s, so a hang fails
 * the suite that caused it rather than timing out the next one. The harness is stopped either way.
 */
export async function stopHarness(harness) {
  if (!harness) return;
  let failure;
  try {
    const response = await fetch(`${harness.url}/ipc/ostrel_projects`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Ostrel-Token": harness.token },
      body: "{}",
      signal: AbortSignal.timeout(5000),
    });
    if (response.status !== 200 && response.status !== 400) {
      failure = new Error(`ostrel-harness answered ostrel_projects with ${response.status}: ${await response.text()}`);
    }
  } catch (error) {
    failure = new Error(`ostrel-harness did not answer ostrel_projects within 5 s: ${error.message}`);
  }
  await harness.stop();
  if (failure) throw failure;
}

/**
 * Runs the application directly (no driver) and collects its standard error. Resolves with the
 * exit status, or kills it once `until` matches the error text so far.
 */
export function runApp(env, { until, timeout = 15000 } = {}) {
  return new Promise((resolvePromise, reject) => {
    const child = spawn(appBinary, [], { env: { ...process.env, ...env }, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`the application did not finish in ${timeout} ms; stderr: ${stderr}`));
    }, timeout);
    child.stderr.on("data", (chunk) => {
      stderr += chunk;
      if (until && until.test(stderr)) child.kill("SIGTERM");
    });
    child.once("exit", (code, signal) => {
      clearTimeout(timer);
      resolvePromise({ code, signal, stderr });
    });
  });
}

/** The display's windows with this title, one line of `xwininfo -tree` each. */
/** Waits until `predicate` holds, asking every 25 ms; past `timeout` it fails naming `what`. */
export async function until(predicate, what, timeout = 30000) {
  for (const end = Date.now() + timeout; !predicate(); await sleep(25)) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
  }
}

/** The x-window tool: closes, clicks or focuses a window by its title as a window manager does. */
export const xWindow = (...words) => execFileSync(xWindowBinary, words);

/** Keys on the real keyboard, into the window with this title. */
export function keysInto(title, ...chords) {
  xWindow("focus", title);
  execFileSync(keyChordBinary, chords);
}

export function windowsNamed(title) {
  for (let attempt = 1; ; attempt++) {
    let tree;
    try {
      tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
    } catch (error) {
      // The tree is read window by window: one that goes meanwhile fails the whole query.
      if (attempt < 10) continue;
      throw error;
    }
    // GTK's client-leader window carries the name too, unmapped at 10 x 10.
    return tree.split("\n").filter((line) => line.includes(`"${title}"`) && !line.includes(" 10x10+"));
  }
}

/** A loopback HTTP server that records every request it receives and counts every connection. */
export async function recordingServer() {
  const { createServer } = await import("node:http");
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(`${request.method} ${request.url}`);
    response.setHeader("Access-Control-Allow-Origin", "*");
    response.end("reached");
  });
  // A connection counts even when nothing is sent on it (a preconnect, a navigation refused late).
  let connections = 0;
  const sockets = new Set();
  server.on("connection", (socket) => {
    connections += 1;
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  await new Promise((resolvePromise) => server.listen(0, "127.0.0.1", resolvePromise));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests,
    get connections() {
      return connections;
    },
    close: () =>
      new Promise((resolvePromise) => {
        for (const socket of sockets) socket.destroy();
        server.close(resolvePromise);
      }),
  };
}

/**
 * A configured workspace served by the harness, whose runtime is the fake behind a wrapper that
 * reads a scenario file at every call made in the workspace folder: `setScenario` changes what
 * the runtime does next without a restart. The start-up probes (run elsewhere) stay untouched.
 * `FAKE_VORN_ARGS_LOG` of every workspace call goes to `argsLog`. `harnessArgs` go to the harness.
 */
export async function startScenarioHarness(prefix, harnessArgs = []) {
  const home = mkdtempSync(join(tmpdir(), prefix));
  const appData = join(home, "app-data");
  mkdirSync(appData, { recursive: true });
  const scenarioFile = join(home, "scenario.env");
  const argsLog = join(home, "runtime-args.jsonl");
  const workspace = join(home, "workspace");
  const setScenario = (variables = {}) =>
    writeFileSync(scenarioFile, Object.entries(variables).map(([name, value]) => `export ${name}='${value}'\n`).join(""));
  setScenario();
  const runtime = join(home, "vorn.run");
  writeFileSync(
    runtime,
    `#!/bin/sh\nif [ "$PWD" = '${workspace}' ]; then . '${scenarioFile}'; export FAKE_VORN_ARGS_LOG='${argsLog}'; fi\nexec '${join(binDir, "fake-vorn-run")}' "$@"\n`,
  );
  chmodSync(runtime, 0o755);
  writeFileSync(join(appData, "config.json"), JSON.stringify({ schema_version: 1, onboarding_complete: true, workspace, vorn_run_command: runtime }));
  const harness = await startHarness(appData, { FAKE_VORN_STATE_DIR: join(home, "fake-state") }, harnessArgs);
  return {
    home,
    workspace,
    harness,
    setScenario,
    argsLog,
    async stop() {
      await harness.stop();
      rmSync(home, { recursive: true, force: true });
    },
  };
}

/**
 * A script for the page (its value is what the page answers): for every tab strip shown, each tab
 * whose label is cut (by its own box, the strip, a strip that scrolls, or the window) or that
 * stands alone on a row of a strip of several rows, as "<strip>: <tab> <what>".
 */
export const TAB_STRIP_PROBLEMS = `(() => {
  const problems = [];
  for (const strip of document.querySelectorAll("[role=tablist]")) {
    if (!strip.checkVisibility()) continue;
    const name = strip.getAttribute("aria-label");
    const edge = strip.getBoundingClientRect();
    if (strip.scrollWidth > strip.clientWidth) problems.push(name + ": scrolls");
    const tabs = [...strip.querySelectorAll("[role=tab]")].filter((tab) => tab.checkVisibility());
    const rows = new Map();
    for (const tab of tabs) {
      const box = tab.getBoundingClientRect();
      const label = tab.textContent.trim();
      if (tab.scrollWidth > tab.clientWidth) problems.push(name + ": " + label + " cut by its own box");
      if (box.left < edge.left - 0.5 || box.right > edge.right + 0.5 || box.top < edge.top - 0.5 || box.bottom > edge.bottom + 0.5) problems.push(name + ": " + label + " outside its strip");
      if (box.left < 0 || box.right > window.innerWidth) problems.push(name + ": " + label + " outside the window");
      const top = Math.round(box.top);
      rows.set(top, [...(rows.get(top) ?? []), label]);
    }
    if (rows.size > 1) for (const row of rows.values()) if (row.length === 1) problems.push(name + ": " + row[0] + " alone on a row");
  }
  return problems;
})()`;

/**
 * A script for the page: how many pixels the top bar's target picker is narrower than its whole
 * widest target (a select is as wide as its widest option), 0 when every target shows in full.
 */
export const TARGET_CUT = `(() => {
  const select = document.querySelector("select[aria-label=Executor]");
  const shown = select.getBoundingClientRect().width;
  const style = select.style.cssText;
  select.style.cssText = "width: max-content; min-width: max-content; max-width: none; flex: none";
  const whole = select.getBoundingClientRect().width;
  select.style.cssText = style;
  return Math.max(0, Math.round(whole - shown));
})()`;

/**
 * The serious and critical findings of axe-core on the page as it stands, one line each: rule,
 * impact and the elements it names. axe is evaluated into the page at the first call (the page's
 * content-security policy refuses a script element of it).
 */
let axeSource;
export async function accessibilityProblems(page) {
  if (!(await page.evaluate(() => "axe" in window))) {
    axeSource ??= readFileSync(createRequire(join(sourceDir, "web/package.json")).resolve("axe-core/axe.min.js"), "utf8");
    await page.evaluate(axeSource);
  }
  const violations = await page.evaluate(async () => (await window.axe.run(document, { resultTypes: ["violations"] })).violations);
  return violations
    .filter((violation) => violation.impact === "serious" || violation.impact === "critical")
    .map((violation) => `${violation.id} (${violation.impact}): ${violation.nodes.map((node) => node.target.join(" ")).join(", ")}`);
}

/** Debian's Chromium through the UI's playwright-core, as the browser tests run it. */
export function launchChromium() {
  const { chromium } = createRequire(join(sourceDir, "web/package.json"))("playwright-core");
  return chromium.launch({
    executablePath: process.env.OSTREL_CHROMIUM ?? "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
  });
}

/** A 1440 × 900 page that collects uncaught page errors into `problems` and lets pages unload. */
export async function openPage(browser, problems) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  page.on("pageerror", (error) => problems.push(String(error)));
  page.on("dialog", (dialog) => void (dialog.type() === "beforeunload" ? dialog.accept() : dialog.dismiss()));
  return page;
}

/**
 * A clean start of the workspace at `url` in the given mode, opening `document` ({graph, inputs,
 * sidecar}, or null for a new one) as the recovery copy an earlier session left.
 */
export async function startWorkspace(page, url, document, mode = "easy") {
  if (!page.url().startsWith(url)) await page.goto(url);
  await page.evaluate(
    ([text, chosen]) => {
      // A copy the last page still owed is written now, not over this one on the reload.
      window.dispatchEvent(new Event("pagehide"));
      localStorage.clear();
      localStorage.setItem("vorn-ostrel-mode", chosen);
      if (text !== null) localStorage.setItem("vorn.graph-ostrel.recovery.v1", text);
    },
    [document === null ? null : JSON.stringify(document), mode],
  );
  await page.reload();
  await page.locator(".health-chip").getByText("Ready", { exact: true }).waitFor();
}

/** The text of the JSON view's current tab, as its Download action saves it. */
export async function jsonViewText(page) {
  const downloadButton = page.getByRole("region", { name: "Graph JSON" }).getByRole("button", { name: "Download", exact: true });
  const saved = async (timeout) => {
    const download = page.waitForEvent("download", { timeout });
    await downloadButton.click();
    return download;
  };
  // Chromium drops a download now and then when a page makes many in a few seconds (seen at the
  // twenty-first on an idle machine); a second click saves the same text.
  const download = await saved(5000).catch(() => saved(15000));
  return readFileSync(await download.path(), "utf8");
}

/**
 * Runs in the page: the whole text of the JSON view's editor with this accessible name, from its
 * drawn lines, for a text of a few lines. The editor draws only the lines in view and leaves a gap
 * for the rest (at first also for what it has not measured yet), so a text not drawn whole within
 * 5 s is refused.
 */
export async function drawnEditorText(name) {
  const until = performance.now() + 5000;
  for (;;) {
    const content = [...document.querySelectorAll(".cm-content")].find((node) => node.getAttribute("aria-label") === name);
    if (content && !content.querySelector(".cm-gap")) return [...content.querySelectorAll(".cm-line")].map((line) => line.textContent).join("\n");
    if (performance.now() > until) throw new Error(content ? `${name} is not drawn whole` : `no editor named ${name}`);
    await new Promise((resolve) => requestAnimationFrame(resolve));
  }
}

/** Runs in the page: pastes `text` into the focused element, as the clipboard's paste does. */
export function pasteText(text) {
  const data = new DataTransfer();
  data.setData("text/plain", text);
  document.activeElement.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
}
