// Closing the real application window while its page is busy: with unsaved changes the question
// still comes, however long the page takes to answer, and "Keep Editing" keeps the window. The
// page is kept busy by a long synchronous loop (started through the driver) and, as a person
// meets it, by a large document whose views are switched at the moment of closing.
import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, describe, test } from "node:test";
import { RECOVERY_KEY, appBinary, binDir, keysInto, makeConfiguredHome, runApp, until, windowsNamed, xWindow } from "./support.mjs";
import { Session, applyGraphJson, startDriver } from "./webdriver.mjs";

const WINDOW = "Vorn Graph Ostrel";
const QUESTION = "Unsaved changes";

const sidecar = (nodes) => ({
  schema_version: 1,
  kind: "vorn.run/workflow-editor",
  viewport: { x: 40, y: 40, zoom: 1 },
  nodes,
  inputs: {},
  outputs: {},
  groups: {},
  notes: {},
  selection_sets: {},
  promotions: {},
});

/** A document of `count` chained text cards in a grid, as the recovery copy of unsaved work. */
function document(name, count) {
  const nodes = [];
  const positions = {};
  for (let i = 0; i < count; i += 1) {
    const parts = ["a", i > 0 ? { $ref: `nodes.n${i - 1}.outputs.text` } : "b"];
    nodes.push(i % 2 === 0 ? { id: `n${i}`, kind: "text.value", arguments: { value: `Line ${i}` } } : { id: `n${i}`, kind: "text.join", arguments: { parts, separator: " " } });
    positions[`n${i}`] = { x: (i % 25) * 400, y: Math.floor(i / 25) * 380 };
  }
  return {
    graph: { schema_version: 1, kind: "vorn.run/workflow-graph", name, inputs: {}, nodes, outputs: {}, metadata: {} },
    inputs: {},
    sidecar: sidecar(positions),
  };
}

// What the question says: its title, its two lines and its buttons.
const ASKED = ["Unsaved changes", "Close the workflow with unsaved changes?", "Your unsaved changes come back the next time the app opens.", "Keep Editing", "Close"];
const NOT_KEPT = [
  "Unsaved changes",
  "Close the workflow with unsaved changes?",
  "Browser storage refused the recovery copy, so your unsaved changes will not come back the next time the app opens.",
  "Keep Editing",
  "Close Without Saving",
];
const NO_ANSWER = [
  "Unsaved changes",
  "Close the workflow?",
  "The workflow did not answer, so its latest changes may not come back the next time the app opens.",
  "Keep Editing",
  "Close",
];

const ready = (session, timeout = 60000) =>
  session.waitFor("return document.querySelector('.health-word')?.textContent === 'Ready'", { timeout });
const unsaved = (session, timeout = 60000) =>
  session.waitFor("return document.querySelector('.save-state')?.textContent.trim() === 'Unsaved changes'", { timeout });

describe("closing the application window while its page is busy", () => {
  let home, env, driver, dialogs;

  before(async () => {
    ({ home, env } = makeConfiguredHome());
    // Every start of the application writes down what its dialogs say.
    dialogs = join(home.home, "dialogs.log");
    env = { ...env, GTK3_MODULES: join(binDir, "libdialog-texts.so"), DIALOG_TEXTS_LOG: dialogs };
    driver = await startDriver({ env });
  });

  /** Closes the window as a window manager does, and answers what the question that comes says. */
  async function closeAsked(timeout, gone = () => false) {
    writeFileSync(dialogs, "");
    xWindow("close", WINDOW);
    const said = () => (existsSync(dialogs) ? readFileSync(dialogs, "utf8") : "");
    await until(() => gone() || (windowsNamed(QUESTION).length === 1 && said().endsWith("\n")), "the question", timeout);
    return said().trimEnd().split("\t");
  }

  after(async () => {
    await driver?.stop();
    await home?.cleanup();
  });

  /** The next start opens Pro mode on this document, from its recovery copy (dirty), with storage otherwise empty. */
  async function seed(opened) {
    const session = await Session.create(driver, { binary: appBinary });
    try {
      await ready(session);
      await session.execute("localStorage.clear(); localStorage.setItem('vorn-ostrel-mode', 'pro'); localStorage.setItem(arguments[0], arguments[1]);", [
        RECOVERY_KEY,
        JSON.stringify(opened),
      ]);
    } finally {
      await session.end();
    }
    // The next window is found by its title: this one must have gone first.
    await until(() => windowsNamed(WINDOW).length === 0, "the last window to go");
  }

  // Storage filled to its last byte, so that the next recovery copy of the document is refused.
  const FILL_STORAGE = `for (let size = 1 << 20, i = 0; size >= 1; ) {
    try { localStorage.setItem("filler-" + i, "x".repeat(size)); i += 1; } catch { size >>= 1; }
  }`;

  // The page is busy at the moment of closing; past the shell's limit for an answer (five
  // seconds) the question comes without one and says so.
  for (const { what, busyMs = 0, storageFull = false, said } of [
    { what: "a page busy for two seconds", busyMs: 2000, said: ASKED },
    { what: "a page that hangs for ten seconds", busyMs: 10000, said: NO_ANSWER },
    { what: "a page whose storage refused the recovery copy", storageFull: true, said: NOT_KEPT },
  ]) {
    test(`closing ${what} asks first, in words that say what closing does, and Keep Editing keeps the window`, async () => {
      await seed(document("Busy", 3));
      const session = await Session.create(driver, { binary: appBinary });
      try {
        await ready(session);
        await unsaved(session);
        if (storageFull) {
          await session.execute(FILL_STORAGE);
          await applyGraphJson(session, { ...document("Busy", 3).graph, name: "Busy with a longer name" });
          await session.waitFor("return [...document.querySelectorAll('.toast strong')].some((node) => node.textContent === 'Unsaved changes are not kept')", { timeout: 20000 });
        }
        if (busyMs) {
          // The loop starts with a key from the real keyboard, which the window hands the page
          // before its close: the page is busy when the shell asks it.
          await session.execute(
            "const ms = arguments[0]; window.addEventListener('keydown', (event) => { if (event.key !== 'F9') return; const end = performance.now() + ms; while (performance.now() < end); }, true);",
            [busyMs],
          );
          keysInto(WINDOW, "F9");
        }
        assert.equal(windowsNamed(WINDOW).length, 1);
        assert.deepEqual(await closeAsked(busyMs + 30000), said);
        keysInto(QUESTION, "Alt_L+k");
        await until(() => windowsNamed(QUESTION).length === 0, "the question to go");
        // Free again, the page still holds the document; the window stays.
        await unsaved(session, busyMs + 30000);
        await sleep(1500);
        assert.equal(windowsNamed(WINDOW).length, 1);
        assert.equal(windowsNamed(QUESTION).length, 0);
      } finally {
        await session.end();
      }
    });
  }

  test("switching the views of a 4,000-node document and closing at once asks first; Keep Editing keeps the window", async () => {
    await seed(document("Large", 4000));
    // Started as a user starts it, without the driver; once the health dot at the top bar's right
    // turned the colour of "Ready", a click on the top bar's empty middle, as a first touch.
    let ended = false;
    const exited = runApp(env, { timeout: 300000 }).finally(() => (ended = true));
    for (let shown = false, end = Date.now() + 180000; !shown; ) {
      try {
        xWindow("shows", WINDOW, "1345", "40", "35", "30", "b9f279");
        shown = true;
      } catch (error) {
        if (ended || Date.now() > end) throw error;
      }
    }
    xWindow("click", WINDOW, "1050", "55");
    for (let round = 1; round <= 3; round += 1) {
      keysInto(WINDOW, "3", "1");
      const said = await closeAsked(60000, () => ended);
      assert.equal(ended, false, `close ${round} ended the application unasked`);
      keysInto(QUESTION, "Alt_L+k");
      await until(() => windowsNamed(QUESTION).length === 0, "the question to go");
      // An unasked close took the window about a second later.
      await sleep(3000);
      assert.equal(ended, false, `Keep Editing after close ${round} did not keep the application`);
      assert.equal(windowsNamed(WINDOW).length, 1);
      assert.deepEqual(said, ASKED);
    }
    writeFileSync(dialogs, "");
    keysInto(WINDOW, "Control+q");
    await until(() => windowsNamed(QUESTION).length === 1 && readFileSync(dialogs, "utf8").endsWith("\n"), "the question to Quit", 60000);
    assert.deepEqual(readFileSync(dialogs, "utf8").trimEnd().split("\t"), ASKED);
    keysInto(QUESTION, "Alt_L+c");
    const { code, stderr } = await exited;
    assert.equal(code, 0, stderr);

    // Closed on the question's word, the document comes back whole.
    const session = await Session.create(driver, { binary: appBinary });
    try {
      await unsaved(session, 120000);
      await session.waitFor("return document.querySelector('.context-line span')?.textContent.startsWith('4000 nodes')", { timeout: 120000 });
    } finally {
      await session.end();
    }
  });
});
