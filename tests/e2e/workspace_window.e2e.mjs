// The workspace in the real application window under WebKitWebDriver: an edit, undo and redo
// from the keyboard, the unsaved document coming back after the application is restarted, and
// closing the window with and without unsaved changes.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, describe, test } from "node:test";
import { appBinary, makeConfiguredHome, runApp, windowsNamed, xWindowBinary } from "./support.mjs";
import { CONTROL, SHIFT, Session, applyGraphJson, chord, click, startDriver } from "./webdriver.mjs";

const graph = {
  schema_version: 1,
  kind: "vorn.run/workflow-graph",
  name: "Window edit",
  inputs: {},
  nodes: [{ id: "hello", kind: "text.value", arguments: { value: "Hi" } }],
  outputs: {},
};

const heading = (session, text) =>
  session.waitFor("return document.querySelector('h1')?.textContent === arguments[0]", { args: [text], timeout: 20000 });
const saveState = (session, text) =>
  session.waitFor("return document.querySelector('.save-state')?.textContent.trim() === arguments[0]", { args: [text] });

const WINDOW = "Vorn Graph Ostrel";
const QUESTION = "Unsaved changes";
const xWindow = (...words) => execFileSync(xWindowBinary, words);

async function until(predicate, what, timeout = 20000) {
  for (const end = Date.now() + timeout; !predicate(); await sleep(25)) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
  }
}

/**
 * The application started as a user starts it, without the driver (WebKit lets a driven page close
 * whatever its before-unload guard says), once the workspace has opened: the health dot at the top
 * bar's right turned the accent colour of "Ready" (25 px of menu bar lie above the page). WebKit
 * asks only for a page the user has used: a click on the top bar's empty middle, which changes
 * nothing. `exited` resolves with the application's end.
 */
function startUndriven(env) {
  const exited = runApp(env, { timeout: 60000 });
  xWindow("shows", WINDOW, "1345", "40", "35", "30", "b9f279");
  xWindow("click", WINDOW, "1050", "55");
  return { exited };
}

describe("the workspace in the application window", () => {
  let home, env, driver;

  before(async () => {
    ({ home, env } = makeConfiguredHome());
    driver = await startDriver({ env });
  });

  after(async () => {
    await driver?.stop();
    home?.cleanup();
  });

  test("an edit is undone and redone from the keyboard and survives a restart unsaved", async () => {
    let session = await Session.create(driver, { binary: appBinary });
    try {
      await heading(session, "Untitled workflow");
      await saveState(session, "No changes");
      // The runtime's environment has loaded, and the window has settled, before the first click.
      await session.waitFor("return document.querySelector('.health-word')?.textContent === 'Ready'", { timeout: 20000 });
      await click(session, "//*[@role='radio' and @title='Pro mode']");
      await applyGraphJson(session, graph);
      await heading(session, "Window edit");
      await saveState(session, "Unsaved changes");

      await chord(session, [CONTROL], "z");
      await heading(session, "Untitled workflow");
      await saveState(session, "No changes");
      await chord(session, [SHIFT, CONTROL], "z");
      await heading(session, "Window edit");
      await saveState(session, "Unsaved changes");
    } finally {
      await session.end();
    }

    session = await Session.create(driver, { binary: appBinary });
    try {
      await heading(session, "Window edit");
      await saveState(session, "Unsaved changes");
      const nodes = await session.execute("return document.querySelector('.context-line span')?.textContent");
      assert.equal(nodes, "1 node · 0 connections");
    } finally {
      await session.end();
    }
  });

  // Continues from the unsaved document the test above left.
  test("closing with unsaved changes asks first: keeping them keeps the window, leaving closes it", async () => {
    const { exited } = startUndriven(env);
    xWindow("close", WINDOW);
    await until(() => windowsNamed(QUESTION).length === 1, "the question");
    xWindow("keys", QUESTION, "alt+k");
    await until(() => windowsNamed(QUESTION).length === 0, "the question to go");
    assert.equal(windowsNamed(WINDOW).length, 1);

    // The menu's Quit takes the same way.
    xWindow("keys", WINDOW, "ctrl+q");
    await until(() => windowsNamed(QUESTION).length === 1, "the question again");
    xWindow("keys", QUESTION, "alt+c");
    const { code, stderr } = await exited;
    assert.equal(code, 0, stderr);

    const session = await Session.create(driver, { binary: appBinary });
    try {
      await heading(session, "Window edit");
      await saveState(session, "Unsaved changes");
    } finally {
      await session.end();
    }
  });

  test("closing with no unsaved changes ends the application at once, without a question", async () => {
    const fresh = makeConfiguredHome();
    try {
      const { exited } = startUndriven(fresh.env);
      let asked = false;
      const watch = setInterval(() => (asked ||= windowsNamed(QUESTION).length > 0), 25);
      xWindow("close", WINDOW);
      const { code, stderr } = await exited.finally(() => clearInterval(watch));
      assert.equal(code, 0, stderr);
      assert.equal(asked, false);
    } finally {
      fresh.home.cleanup();
    }
  });
});
