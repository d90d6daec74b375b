// Projects in the real application window under WebKitWebDriver: a new workflow saved through the
// desktop carrier with the keyboard, and opened again after the application was restarted; a
// package exported twice into the download folder.
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { appBinary, makeConfiguredHome, until } from "./support.mjs";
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

  // The shell saves each download into the download folder under a name of its own and tells the
  // page where it went, or why it did not; the toast says so.
  test("a package exported twice keeps its suffix whole, numbered, and the toast names the folder; a failed save says so", async () => {
    const session = await Session.create(driver, { binary: appBinary });
    const folder = join(home.home, "Downloads");
    const saved = () => (existsSync(folder) ? readdirSync(folder).filter((name) => !name.endsWith(".wkdownload")).sort() : []);
    try {
      await textOf(session, "h1", "Untitled workflow", 20000);
      await textOf(session, ".health-word", "Ready", 20000);
      // Every "Project exported" toast's message, as it comes: toasts go after a few seconds.
      await session.execute(`window.exportToasts = [];
        new MutationObserver(() => {
          for (const toast of document.querySelectorAll(".toast:not([data-seen])")) {
            toast.dataset.seen = "";
            if (toast.querySelector("strong")?.textContent === "Project exported") exportToasts.push(toast.querySelector("p")?.textContent);
          }
        }).observe(document.body, { childList: true, subtree: true });`);
      for (const count of [1, 2]) {
        await click(session, "//button[@title='Export project file']");
        await session.waitFor("return exportToasts.length === arguments[0]", { args: [count] });
      }
      await until(() => saved().length === 2, "both files");
      assert.deepEqual(saved(), ["untitled-workflow (1).vorngraph.json", "untitled-workflow.vorngraph.json"]);
      assert.deepEqual(await session.execute("return exportToasts"), [`untitled-workflow.vorngraph.json in ${folder}`, `untitled-workflow (1).vorngraph.json in ${folder}`]);
      for (const name of saved()) assert.equal(JSON.parse(readFileSync(join(folder, name), "utf8")).graph.name, "Untitled workflow");

      // A download folder that is a file takes nothing: the export says it failed, and why.
      renameSync(folder, `${folder}.kept`);
      writeFileSync(folder, "");
      await click(session, "//button[@title='Export project file']");
      const failure = await session.waitFor(
        "const row = [...document.querySelectorAll('li.drawer-row')].find((node) => node.querySelector('strong')?.textContent === 'Export failed'); return row?.querySelector('p')?.textContent",
      );
      assert.ok(failure.startsWith(`the download folder ${folder} cannot be used: `), failure);
      assert.equal(await session.execute("return exportToasts.length"), 2);
    } finally {
      await session.end();
    }
  });
});
