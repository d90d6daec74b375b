// Projects in the real application window under WebKitWebDriver: a new workflow saved through the
// desktop carrier with the keyboard, and opened again after the application was restarted.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { appBinary, makeConfiguredHome } from "./support.mjs";
import { CONTROL, Session, applyGraphJson, chord, click, find, startDriver, textOf } from "./webdriver.mjs";

const graph = {
  schema_version: 1,
  kind: "vorn.run/workflow-graph",
  name: "Window Save",
  inputs: {},
  nodes: [{ id: "hello", kind: "text.value", arguments: { value: "Kept on disk" } }],
  outputs: { text: { $ref: "nodes.hello.outputs.text" } },
};

const toast = (session, title) =>
  session.waitFor("return [...document.querySelectorAll('.toast strong')].some((node) => node.textContent === arguments[0])", { args: [title] });

describe("projects in the application window", () => {
  let home, driver, workspace;

  before(async () => {
    let env;
    ({ home, workspace, env } = makeConfiguredHome());
    driver = await startDriver({ env });
  });

  after(async () => {
    await driver?.stop();
    await home?.cleanup();
  });

  test("a new workflow saved with Ctrl+S is listed and opened clean after a restart", async () => {
    let session = await Session.create(driver, { binary: appBinary });
    try {
      await textOf(session, "h1", "Untitled workflow", 20000);
      await textOf(session, ".health-word", "Ready", 20000);
      await click(session, "//*[@role='radio' and @title='Pro mode']");
      await applyGraphJson(session, graph);
      await textOf(session, "h1", "Window Save");

      await chord(session, [CONTROL], "s");
      const path = await find(session, "//*[@role='dialog']//label[span='Project path']/input");
      assert.equal(await session.send("GET", `/element/${path}/property/value`), "workflows/window-save");
      await click(session, "//*[@role='dialog']//button[normalize-space()='Save']");
      await toast(session, "Workflow saved");
      await textOf(session, ".save-state", "No changes");
      const saved = JSON.parse(readFileSync(join(workspace, "workflows/window-save.workflow.json"), "utf8"));
      assert.deepEqual(saved.nodes, graph.nodes);
    } finally {
      await session.end();
    }

    // Saved and clean, the document leaves no recovery copy: the restart opens a new one.
    session = await Session.create(driver, { binary: appBinary });
    try {
      await textOf(session, "h1", "Untitled workflow", 20000);
      await textOf(session, ".health-word", "Ready", 20000);
      await click(session, "//button[@title='Open workflow']");
      await click(session, "//*[@role='dialog']//button[.//*[normalize-space()='workflows/window-save']]");
      await toast(session, "Workflow opened");
      await textOf(session, "h1", "Window Save");
      await textOf(session, ".save-state", "No changes");
      assert.equal(await session.execute("return document.querySelector('h1').title"), "workflows/window-save");
      assert.equal(await session.execute("return document.querySelector('.context-line span')?.textContent"), "1 node · 1 connection");
    } finally {
      await session.end();
    }
  });
});
