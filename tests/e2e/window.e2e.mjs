// The real application window under Xvfb, driven through WebKitWebDriver.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { closeSync, existsSync, openSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { appBinary, makeHome, recordingServer, runApp, windowsNamed, xdndDropBinary } from "./support.mjs";
import { Session, startDriver } from "./webdriver.mjs";

const invoke = `const [command, args, done] = arguments;
window.__OSTREL__.invoke(command, args).then(
  (value) => done({ ok: value instanceof ArrayBuffer ? Array.from(new Uint8Array(value)) : value }),
  (error) => done({ error: String(error) }));`;

describe("the application window", () => {
  let home, driver, session;

  before(async () => {
    home = makeHome();
    driver = await startDriver({ env: home.env });
    session = await Session.create(driver, { binary: appBinary });
    await session.waitFor("return document.readyState === 'complete' && !!document.querySelector('#root *')");
  });

  after(async () => {
    await session?.end();
    await driver?.stop();
    await home?.cleanup();
  });

  test("opens one 1440 x 900 window titled Vorn Graph Ostrel, centred", async () => {
    assert.equal(await session.title(), "Vorn Graph Ostrel");
    assert.equal(await session.currentUrl(), "ostrel://localhost/index.html");
    const rect = await session.windowRect();
    assert.deepEqual({ width: rect.width, height: rect.height }, { width: 1440, height: 900 });
    assert.deepEqual({ x: rect.x, y: rect.y }, { x: (1920 - 1440) / 2, y: (1080 - 900) / 2 });
    assert.equal(windowsNamed("Vorn Graph Ostrel").length, 1);
  });

  test("composites only where a GPU render node opens", async (t) => {
    if (process.env.WEBKIT_DISABLE_COMPOSITING_MODE !== undefined) {
      t.skip("WEBKIT_DISABLE_COMPOSITING_MODE is set: WebKit decides");
      return;
    }
    const opens = (path) => {
      try {
        closeSync(openSync(path, "r+"));
        return true;
      } catch {
        return false;
      }
    };
    const nodes = existsSync("/dev/dri") ? readdirSync("/dev/dri").filter((name) => name.startsWith("renderD")) : [];
    const renderNode = nodes.some((name) => opens(join("/dev/dri", name)));
    // WebKit answers the 3D-transform media query from whether the page is composited.
    assert.equal(await session.execute("return matchMedia('(-webkit-transform-3d)').matches"), renderNode);
  });

  test("answers IPC calls from the page through the real carrier", async () => {
    const status = await session.executeAsync(invoke, ["ostrel_status", undefined]);
    assert.equal(status.ok.app_version, "0.3.5");
    assert.equal(status.ok.onboarding_complete, false);
    assert.equal(status.ok.config_path, join(home.configDir, "config.json"));
    assert.deepEqual(await session.executeAsync(invoke, ["x", {}]), { error: "Command x not found" });
    const scale = await session.executeAsync("window.__OSTREL__.scaleFactor().then(arguments[0])");
    assert.equal(scale, await session.execute("return window.devicePixelRatio"));
    // An error reply reaches the page as the command's own text.
    const bad = await session.executeAsync(invoke, ["ostrel_configure", {}]);
    assert.match(bad.error, /ostrel_configure/);
    assert.notEqual(bad.error, "Command ostrel_configure not found");
  });

  test("takes one JSON object per IPC body, refusing what the harness refuses", async () => {
    const post = `const [command, body, done] = arguments;
fetch("ipc://localhost/" + command, { method: "POST", body }).then(
  async (response) => done({ status: response.status, reply: await response.json() }),
  (error) => done({ error: String(error) }));`;
    const refused = (reply) => ({ status: 400, reply });
    assert.deepEqual(
      await session.executeAsync(post, ["ostrel_status", '{"value":"x"}\u0000{"value":"../x"}']),
      refused(
        "invalid IPC arguments: parse error at line 1, column 14: syntax error while parsing value - unexpected NUL byte; expected end of input",
      ),
    );
    assert.deepEqual(await session.executeAsync(post, ["ostrel_status", "[]"]), refused("IPC arguments must be a JSON object"));
    assert.deepEqual(
      await session.executeAsync(post, ["ostrel_status", "{not json"]),
      refused(
        "invalid IPC arguments: parse error at line 1, column 3: syntax error while parsing object key - invalid literal; last read: '{no'; expected string literal",
      ),
    );
    const status = await session.executeAsync(post, ["ostrel_status", ' {"value":"x"}\n']);
    assert.equal(status.status, 200);
    assert.equal(status.reply.app_version, "0.3.5");
  });

  test("the page reaches no web address, cannot navigate away and opens no window", async () => {
    const server = await recordingServer();
    await session.execute(`window.__violations = [];
      document.addEventListener("securitypolicyviolation", (event) =>
        window.__violations.push(event.effectiveDirective + " " + event.blockedURI));`);
    try {
      const reached = await session.executeAsync(
        `const [url, done] = arguments;
         const results = {};
         fetch(url + "/fetch").then(() => (results.fetch = "reached"), (e) => (results.fetch = String(e)))
           .then(() => new Promise((resolve) => {
             try {
               const socket = new WebSocket(url.replace("http", "ws") + "/socket");
               socket.onopen = () => { results.socket = "open"; resolve(); };
               socket.onerror = () => { results.socket = "refused"; resolve(); };
             } catch (error) {
               results.socket = "refused";
               resolve();
             }
           }))
           .then(() => { results.opened = window.open(url + "/window") === null ? "refused" : "opened"; })
           .then(() => done(results), (e) => done({ failure: String(e) }));`,
        [server.url],
      );
      assert.match(reached.fetch, /TypeError/);
      assert.equal(reached.socket, "refused");
      assert.equal(reached.opened, "refused");
      const violations = await session.execute("return window.__violations");
      assert.ok(violations.includes(`connect-src ${server.url}/fetch`), JSON.stringify(violations));

      await session.execute("location.href = arguments[0] + '/navigate'", [server.url]);
      await new Promise((resolve) => setTimeout(resolve, 200));
      assert.equal(await session.currentUrl(), "ostrel://localhost/index.html");
      assert.deepEqual(server.requests, []);
    } finally {
      await server.close();
    }
  });

  test("media may come from blob: and data: URLs, never from a web address", async () => {
    const server = await recordingServer();
    try {
      const violations = await session.executeAsync(
        `const [url, done] = arguments;
         const seen = [];
         const listen = (event) => seen.push(event.effectiveDirective + " " + event.blockedURI.split(":")[0]);
         document.addEventListener("securitypolicyviolation", listen);
         const sources = [
           URL.createObjectURL(new Blob([new Uint8Array(64)], { type: "audio/wav" })),
           "data:audio/wav;base64,UklGRiQAAABXQVZF",
           url + "/clip.wav",
         ];
         // Each element ends in an error (the bytes are no real audio) or its metadata; only
         // the policy decides whether it was loaded at all.
         let pending = sources.length;
         for (const source of sources) {
           const audio = document.createElement("audio");
           const settled = () => {
             audio.remove();
             if (--pending === 0) {
               document.removeEventListener("securitypolicyviolation", listen);
               done(seen);
             }
           };
           audio.addEventListener("error", settled, { once: true });
           audio.addEventListener("loadedmetadata", settled, { once: true });
           audio.preload = "auto";
           audio.src = source;
           document.body.append(audio);
         }`,
        [server.url],
      );
      assert.deepEqual(violations, ["media-src http"]);
      assert.deepEqual(server.requests, []);
    } finally {
      await server.close();
    }
  });

  test("the file dialog opens titled as asked; there is no save dialog", async () => {
    assert.deepEqual(await session.executeAsync(invoke, ["shell:dialog.save", {}]), {
      error: "Command shell:dialog.save not found",
    });
    await session.execute(
      "window.__OSTREL__.dialog.open({ title: 'Choose the vorn.run executable' }).then((path) => (window.__chosen = path))",
    );
    const until = Date.now() + 5000;
    while (windowsNamed("Choose the vorn.run executable").length === 0) {
      assert.ok(Date.now() < until, "no dialog window appeared");
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
  });

  test("files dropped on the window reach the page with their paths and position", async () => {
    await session.execute("window.__drops = []; window.__stopDrops = window.__OSTREL__.onFileDrop((event) => window.__drops.push(event));");
    const [outer, inner, scale] = await session.execute(
      "return [window.outerHeight, window.innerHeight, window.devicePixelRatio]",
    );
    const menu = outer - inner; // the menu bar sits above the web view
    const paths = ["/tmp/clip one.mov", "/tmp/photo.png"];
    execFileSync(xdndDropBinary, ["Vorn Graph Ostrel", "300", String(menu + 200), ...paths]);
    execFileSync(xdndDropBinary, ["Vorn Graph Ostrel", "40", String(menu + 50), "--leave", "/tmp/x.png"]);
    const drops = await session.waitFor("return window.__drops.length >= 6 && window.__drops");
    await session.execute("window.__stopDrops()");
    const at = (x, y) => ({ x: x * scale, y: y * scale });
    assert.deepEqual(drops, [
      { kind: "enter", position: at(300, 200), paths },
      { kind: "over", position: at(300, 200), paths: [] },
      { kind: "drop", position: at(300, 200), paths },
      { kind: "enter", position: at(40, 50), paths: ["/tmp/x.png"] },
      { kind: "over", position: at(40, 50), paths: [] },
      { kind: "leave", position: at(40, 50), paths: [] },
    ]);
  });

  test("the window cannot be made smaller than 900 x 650", async () => {
    const rect = await session.setWindowRect({ width: 500, height: 400 });
    assert.ok(rect.width >= 900 && rect.height >= 650, JSON.stringify(rect));
    await session.setWindowRect({ width: 1440, height: 900 });
  });

  test("saves blob downloads into the download folder without a dialog", async () => {
    await session.execute(`const link = document.createElement("a");
      link.href = URL.createObjectURL(new Blob(["graph output"], { type: "text/plain" }));
      link.download = "../result.txt";
      document.body.append(link);
      link.click();
      link.remove();`);
    const folder = join(home.home, "Downloads");
    const until = Date.now() + 5000;
    // WebKit may make the file before its bytes are in it: wait for the download to finish.
    const finished = () => {
      if (!existsSync(folder)) return false;
      const names = readdirSync(folder);
      return names.length > 0 && !names.some((name) => name.endsWith(".wkdownload")) && names.every((name) => statSync(join(folder, name)).size > 0);
    };
    while (!finished()) {
      assert.ok(Date.now() < until, "no download arrived");
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
    assert.deepEqual(readdirSync(folder), ["result.txt"]);
    assert.equal(readFileSync(join(folder, "result.txt"), "utf8"), "graph output");
  });
});

describe("starting up", () => {
  test("shows the start-up screen until the status arrives, then restores the saved geometry", async () => {
    const home = makeHome();
    // A workflow-tools command that answers its version probe slowly keeps the status call busy.
    const slow = home.writeProgram("slow-tools", "sleep 2.5; echo 'vorn-dataset-tools 1.0.0'");
    home.writeConfig(
      JSON.stringify({
        schema_version: 1,
        onboarding_complete: false,
        workspace: join(home.home, "workspace"),
        workflow_tools_command: slow,
      }),
    );
    writeFileSync(
      join(home.configDir, ".window-state.json"),
      JSON.stringify({ main: { x: 100, y: 60, width: 1000, height: 700, maximized: false } }),
    );
    const driver = await startDriver({ env: home.env });
    let session;
    try {
      session = await Session.create(driver, { binary: appBinary });
      const rect = await session.windowRect();
      assert.deepEqual(rect, { x: 100, y: 60, width: 1000, height: 700 });
      const text = await session.waitFor("return document.querySelector('[role=status]')?.textContent");
      assert.equal(text, "Starting Graph Ostrel");
      await session.waitFor("return !document.querySelector('[role=status]')", { timeout: 10000 });
      await session.setWindowRect({ x: 150, y: 80, width: 1100, height: 720 });
    } finally {
      await session?.end();
      await driver.stop();
    }
    const saved = JSON.parse(readFileSync(join(home.configDir, ".window-state.json"), "utf8"));
    assert.deepEqual(
      { x: saved.main.x, y: saved.main.y, width: saved.main.width, height: saved.main.height },
      { x: 150, y: 80, width: 1100, height: 720 },
    );
    await home.cleanup();
  });

  test("browser storage outlives a restart", async () => {
    const home = makeHome();
    const driver = await startDriver({ env: home.env });
    try {
      for (const step of ["write", "read"]) {
        const session = await Session.create(driver, { binary: appBinary });
        try {
          await session.waitFor("return document.readyState === 'complete'");
          if (step === "write") {
            await session.execute("localStorage.setItem('vorn-ostrel-e2e', 'kept')");
          } else {
            assert.equal(await session.execute("return localStorage.getItem('vorn-ostrel-e2e')"), "kept");
          }
        } finally {
          await session.end();
        }
      }
    } finally {
      await driver.stop();
      await home.cleanup();
    }
  });

  test("a damaged config.json ends the start with status 101 and the setup message", async () => {
    const home = makeHome();
    home.writeConfig("{ not json");
    try {
      const { code, stderr } = await runApp(home.env);
      assert.equal(code, 101);
      assert.match(stderr, /^Failed to setup app: error encountered during setup hook: .+$/m);
      assert.equal(readFileSync(join(home.configDir, "config.json"), "utf8"), "{ not json");
    } finally {
      await home.cleanup();
    }
  });

  test("without the update framework standard error says so once and the app runs", async () => {
    const home = makeHome();
    try {
      const { signal, stderr } = await runApp(home.env, { until: /update checks are disabled/ });
      assert.equal(signal, "SIGTERM");
      const lines = stderr.split("\n").filter((line) => line.endsWith(" is unavailable; update checks are disabled in this app bundle"));
      assert.equal(lines.length, 1);
      assert.doesNotMatch(stderr, /Failed to setup app/);
    } finally {
      await home.cleanup();
    }
  });

  test("without a display the program ends with status 101", async () => {
    const { code, stderr } = await runApp({ DISPLAY: "", WAYLAND_DISPLAY: "" });
    assert.equal(code, 101);
    assert.match(stderr, /^error while running Vorn Graph Ostrel: /);
  });
});
