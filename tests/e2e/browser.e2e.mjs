// The embedded UI served by ostrel-harness, in Debian's Chromium through playwright-core: the
// same page and bridge object the desktop window shows.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { get } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { launchChromium, startHarness, stopHarness } from "./support.mjs";

describe("the UI in a browser through the harness", () => {
  let appData, harness, browser, page;
  const problems = [];

  before(async () => {
    appData = mkdtempSync(join(tmpdir(), "ostrel-browser-"));
    harness = await startHarness(appData);
    browser = await launchChromium();
    page = await browser.newPage();
    page.on("pageerror", (error) => problems.push(String(error)));
    page.on("console", (message) => message.type() === "error" && problems.push(message.text()));
    await page.goto(harness.url);
  });

  after(async () => {
    await browser?.close();
    await stopHarness(harness);
    if (appData) rmSync(appData, { recursive: true, force: true });
  });

  test("shows the app's page, past the start-up screen", async () => {
    assert.equal(await page.title(), "Vorn Graph Ostrel");
    await page.getByText("Vorn Graph Ostrel 0.3.5").waitFor();
    assert.equal(await page.getByText("Starting Graph Ostrel").count(), 0);
    assert.deepEqual(problems, []);
  });

  test("the bridge object calls IPC commands with the desktop's replies", async () => {
    const replies = await page.evaluate(async () => {
      const settle = (promise) => promise.then((ok) => ({ ok }), (error) => ({ error }));
      return {
        status: await settle(window.__OSTREL__.invoke("ostrel_status")),
        unknown: await settle(window.__OSTREL__.invoke("x")),
      };
    });
    assert.equal(replies.status.ok.app_version, "0.3.5");
    assert.deepEqual(replies.unknown, { error: "Command x not found" });
  });

  test("test hooks answer the file dialog and deliver file drops", async () => {
    const result = await page.evaluate(async () => {
      const chosen = window.__OSTREL__.dialog.open({ title: "Choose a Graph Ostrel workspace", directory: true });
      const asked = window.__OSTREL_TEST__.dialogRequests();
      window.__OSTREL_TEST__.answerDialog("/home/me/Ostrel");
      const drops = [];
      const stop = window.__OSTREL__.onFileDrop((event) => drops.push(event));
      window.__OSTREL_TEST__.setScaleFactor(2);
      window.__OSTREL_TEST__.emitFileDrop({ kind: "drop", position: { x: 20, y: 40 }, paths: ["/tmp/a.png"] });
      stop();
      window.__OSTREL_TEST__.emitFileDrop({ kind: "leave" });
      return { asked, chosen: await chosen, drops, scale: await window.__OSTREL__.scaleFactor() };
    });
    assert.deepEqual(result.asked, [{ title: "Choose a Graph Ostrel workspace", directory: true }]);
    assert.equal(result.chosen, "/home/me/Ostrel");
    assert.deepEqual(result.drops, [{ kind: "drop", position: { x: 20, y: 40 }, paths: ["/tmp/a.png"] }]);
    assert.equal(result.scale, 2);
  });

  test("IPC without the token and pages under other host names are refused", async () => {
    const direct = await fetch(`${harness.url}/ipc/ostrel_status`, { method: "POST", body: "{}" });
    assert.equal(direct.status, 401);
    // fetch() cannot set Host; a plain request can, as a rebinding page's would arrive.
    for (const path of ["/__ostrel/bridge.js", "/"]) {
      const status = await new Promise((resolve, reject) => {
        get(`${harness.url}${path}`, { headers: { Host: "attacker.example" } }, (response) => {
          response.resume();
          resolve(response.statusCode);
        }).on("error", reject);
      });
      assert.equal(status, 403, path);
    }
  });
});
