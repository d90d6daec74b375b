// The workspace in the real application window under WebKitWebDriver: an edit, undo and redo
// from the keyboard (the JSON view's keys undoing its own text), and the unsaved document coming
// back after the application is restarted.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { appBinary, drawnEditorText, makeConfiguredHome, pasteText } from "./support.mjs";
import { CONTROL, SHIFT, Session, applyGraphJson, chord, click, startDriver } from "./webdriver.mjs";

const END = "\uE010";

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

describe("the workspace in the application window", () => {
  let home, driver;

  before(async () => {
    let env;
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

      // The editor's own styles reach it under the page's policy, and the policy refuses nothing.
      await session.execute("window.refused = []; document.addEventListener('securitypolicyviolation', (event) => refused.push(event.violatedDirective));");
      await click(session, "//*[@role='tab' and @title='Graph JSON (3)']");
      const styled = await session.waitFor(
        "const content = document.querySelector('.json-text .cm-content'); return content && [getComputedStyle(content.closest('.cm-editor')).position, getComputedStyle(content.parentElement).display].join(' ');",
      );
      assert.equal(styled, "relative flex");
      assert.equal(await session.execute("return document.querySelector('.json-text .cm-content').spellcheck"), false);
      await click(session, "//section[@aria-label='Graph JSON']//*[@role='tab' and normalize-space()='Inputs']");
      const editor = "//*[@role='textbox' and @aria-label='Inputs JSON']";
      await click(session, editor);
      await chord(session, [CONTROL], "a");
      await session.execute(`(${pasteText})(arguments[0])`, ['{"a":1}']);
      await click(session, "//button[normalize-space()='Format']");
      await click(session, editor);
      await chord(session, [CONTROL], END);
      await chord(session, [], "x");
      const steps = [];
      for (const modifiers of [[CONTROL], [CONTROL], [CONTROL], [SHIFT, CONTROL], [SHIFT, CONTROL], [SHIFT, CONTROL]]) {
        await chord(session, modifiers, "z");
        steps.push(await session.execute(`return (${drawnEditorText})(arguments[0])`, ["Inputs JSON"]));
      }
      const formatted = '{\n  "a": 1\n}';
      assert.deepEqual(steps, [formatted, '{"a":1}', "{}", '{"a":1}', formatted, `${formatted}x`]);
      await heading(session, "Window edit");
      await saveState(session, "Unsaved changes");
      assert.deepEqual(await session.execute("return refused"), []);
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
});
