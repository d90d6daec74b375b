// The workspace in the real application window under WebKitWebDriver: an edit, undo and redo
// from the keyboard, the unsaved document coming back after the application is restarted,
// closing the window with and without unsaved changes, words typed into the fields and Ctrl+Z
// pressed there on the real keyboard (the JSON view's editor undoing its own text), the view a
// resized window shows, the tab strips in this engine's type, and the page's own menu and text
// selection under the real pointer and keyboard.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, describe, test } from "node:test";
import {
  TAB_STRIP_PROBLEMS,
  TARGET_CUT,
  appBinary,
  binDir,
  drawnEditorText,
  keyChordBinary,
  keysInto,
  makeConfiguredHome,
  pasteText,
  pointerDragBinary,
  runApp,
  until,
  windowsNamed,
  xWindow,
} from "./support.mjs";
import { CONTROL, ELEMENT, SHIFT, Session, applyGraphJson, chord, click, find, startDriver } from "./webdriver.mjs";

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

const WINDOW = "Vorn Graph Ostrel";
const QUESTION = "Unsaved changes";

/**
 * The application started as a user starts it, without the driver, once the window of the one
 * before has gone (it has the same title) and the workspace has opened: the health dot at the top
 * bar's right turned the accent colour of "Ready" (25 px of menu bar lie above the page); then a
 * click on the top bar's empty middle, which changes nothing, as a user's first touch. `exited`
 * resolves with the application's end.
 */
async function startUndriven(env) {
  await until(() => windowsNamed(WINDOW).length === 0, "the last window to go");
  const exited = runApp(env, { timeout: 60000 });
  xWindow("shows", WINDOW, "1345", "40", "35", "30", "b9f279");
  xWindow("click", WINDOW, "1050", "55");
  return { exited };
}

describe("the workspace in the application window", () => {
  let home, env, driver, menus;

  before(async () => {
    ({ home, env } = makeConfiguredHome());
    // Every menu the window opens writes down what it offers.
    menus = join(home.home, "menus.log");
    env = { ...env, GTK3_MODULES: join(binDir, "libdialog-texts.so"), DIALOG_TEXTS_LOG: menus };
    driver = await startDriver({ env });
  });

  after(async () => {
    await driver?.stop();
    await home?.cleanup();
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
      // On the real keyboard, as the window passes on a key the page declines: the editor takes
      // these, so each press is one step of its own history and nothing else.
      const formatted = '{\n  "a": 1\n}';
      const shown = () => session.execute(`return (${drawnEditorText})(arguments[0])`, ["Inputs JSON"]);
      for (const [keys, text] of [
        ["Control+z", formatted],
        ["Control+z", '{"a":1}'],
        ["Control+z", "{}"],
        ["Shift+Control+z", '{"a":1}'],
        ["Shift+Control+z", formatted],
        ["Shift+Control+z", `${formatted}x`],
      ]) {
        execFileSync(keyChordBinary, [keys]);
        await session.waitFor(`return (${drawnEditorText})(arguments[0]).then((shown) => shown === arguments[1])`, { args: ["Inputs JSON", text] })
          .catch(async () => assert.fail(`${keys} left ${JSON.stringify(await shown())}, not ${JSON.stringify(text)}`));
      }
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

  // Continues from the unsaved document the test above left.
  test("closing with unsaved changes asks first: keeping them keeps the window, leaving closes it", async () => {
    const { exited } = await startUndriven(env);
    xWindow("close", WINDOW);
    await until(() => windowsNamed(QUESTION).length === 1, "the question");
    keysInto(QUESTION, "Alt_L+k");
    await until(() => windowsNamed(QUESTION).length === 0, "the question to go");
    assert.equal(windowsNamed(WINDOW).length, 1);

    // The menu's Quit takes the same way.
    keysInto(WINDOW, "Control+q");
    await until(() => windowsNamed(QUESTION).length === 1, "the question again");
    keysInto(QUESTION, "Alt_L+c");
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
      const { exited } = await startUndriven(fresh.env);
      let asked = false;
      const watch = setInterval(() => (asked ||= windowsNamed(QUESTION).length > 0), 25);
      xWindow("close", WINDOW);
      const { code, stderr } = await exited.finally(() => clearInterval(watch));
      assert.equal(code, 0, stderr);
      assert.equal(asked, false);
    } finally {
      await fresh.home.cleanup();
    }
  });

  // The driver's keys reach the page only, so the keys a field leaves to the window come from
  // the real keyboard, and so does the typing: a word typed key by key is one step of the
  // field's history, as in any text editor, so one Ctrl+Z takes all of it back.
  test("Ctrl+Z and Shift+Ctrl+Z on the keyboard undo and redo the text of the field that has the focus", async () => {
    const fields = {
      schema_version: 1,
      kind: "vorn.run/workflow-graph",
      name: "Fields",
      inputs: { subject: { type: "string", default: "a cat" } },
      nodes: [{ id: "gen", kind: "image.generate", arguments: { prompt: "a lighthouse", width: 16, height: 16 }, execution: { timeout_seconds: 30 } }],
      outputs: {},
    };
    const session = await Session.create(driver, { binary: appBinary });
    try {
      await session.waitFor("return document.querySelector('.health-word')?.textContent === 'Ready'", { timeout: 20000 });
      await click(session, "//*[@role='radio' and @title='Pro mode']");
      await applyGraphJson(session, fields);
      await heading(session, "Fields");
      await click(session, "//*[@role='toolbar' and @aria-label='Canvas layout']//button[@title='Auto layout']");
      const inspector = "//aside[@aria-label='Inspector']";
      const rows = [
        { field: "graph name (inspector)", box: `${inspector}//input[@aria-label='Name']`, typed: " a cat" },
        { field: "card prompt", box: "//textarea[@aria-label='Prompt for gen']", typed: " a cat" },
        {
          field: "Timeout (seconds) (inspector)",
          reach: ["//*[@data-id='gen']//*[contains(@class, 'card-title')]", `${inspector}//button[normalize-space()='Execution']`],
          box: `${inspector}//input[@aria-label='Timeout (seconds)']`,
          typed: "125",
        },
        {
          field: "App title (App view)",
          reach: ["//*[@role='tab' and @title='Run as app']", "//button[@title='App settings']"],
          box: "//label[span='App title']/input",
          typed: " a cat",
        },
        { field: "Subject (App form)", box: "//*[@role='region' and @aria-label='App']//input[@aria-label='Subject']", typed: " a cat" },
        { field: "Project path (save dialog)", reach: ["//button[@title='Save workflow (Ctrl+S)']"], box: "//*[@role='dialog']//label[span='Project path']/input", typed: " a cat" },
      ];
      const valueOf = (xpath) =>
        session.execute("return document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.value", [xpath]);
      const redoDisabled = () => session.execute("return document.querySelector(\"button[title='Redo (Shift+Ctrl+Z)']\").disabled");
      const before = {};
      for (const { field, reach = [], box, typed } of rows) {
        for (const step of reach) {
          // By script: the driver's own click refuses a card title that another card's edge overlaps.
          await find(session, step);
          await session.execute("document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.click()", [step]);
        }
        await find(session, box);
        await session.execute("document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.focus()", [box]);
        before[field] = await valueOf(box);
        // At the end of the text, then typed on the keyboard.
        await session.send("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: END }, { type: "keyUp", value: END }] }] });
        await session.send("DELETE", "/actions");
        keysInto(WINDOW, ...[...typed].map((character) => (character === " " ? "space" : character)));
        await session.waitFor("return document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.value === arguments[1]", {
          args: [box, before[field] + typed],
        }).catch(async () => assert.fail(`${field}: typing left ${JSON.stringify(await valueOf(box))}`));
        execFileSync(keyChordBinary, ["Control+z"]);
        await session.waitFor("return document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.value === arguments[1]", {
          args: [box, before[field]],
        }).catch(async () => assert.fail(`${field}: Ctrl+Z left ${JSON.stringify(await valueOf(box))}`));
        assert.equal(await redoDisabled(), true, `${field}: the document has no step to redo`);
        execFileSync(keyChordBinary, ["Shift+Control+z"]);
        await session.waitFor("return document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.value === arguments[1]", {
          args: [box, before[field] + typed],
        }).catch(async () => assert.fail(`${field}: Shift+Ctrl+Z left ${JSON.stringify(await valueOf(box))}`));
      }
      await heading(session, "Fields a cat");
      // For the document, the keys typed into a field, taken back and typed again there, are one
      // step: the toolbar's Undo takes all of the last field's back at once, and the next one
      // goes on to the field before.
      const [title, subject] = ["App title (App view)", "Subject (App form)"].map((name) => rows.find(({ field }) => field === name));
      await session.execute("document.querySelector(\"button[title='Close save dialog']\").click()");
      const undone = [];
      for (let press = 0; press < 2; press += 1) {
        await session.execute("document.querySelector(\"button[title='Undo (Ctrl+Z)']\").click()");
        undone.push([await valueOf(subject.box), await valueOf(title.box)]);
      }
      assert.deepEqual(undone, [
        [before[subject.field], before[title.field] + title.typed],
        [before[subject.field], before[title.field]],
      ]);
    } finally {
      await session.end();
    }
  });

  // The Inspect tab stands in for the inspector's column while the window is too narrow for it:
  // widened past that, the window shows the column and moves to the canvas, whose tab is marked.
  test("a window widened while the Inspect view is shown moves to the canvas and shows the inspector once", async () => {
    const session = await Session.create(driver, { binary: appBinary });
    const resize = async (width, height) => {
      await session.setWindowRect({ width, height });
      await session.waitFor("return innerWidth === arguments[0]", { args: [width] });
    };
    // The view tabs, the marked ones, and the inspectors that take up room on the page.
    const shown = () =>
      session.execute(`
        const views = document.querySelector("[role=tablist][aria-label=Views]");
        const tabs = [...views.querySelectorAll("[role=tab]")];
        const inspectors = [...document.querySelectorAll("[aria-label=Inspector]")].filter((node) => node.getClientRects().length > 0);
        return {
          inspect: tabs.some((tab) => tab.textContent === "Inspect"),
          marked: tabs.filter((tab) => tab.getAttribute("aria-selected") === "true").map((tab) => tab.textContent),
          inspectors: inspectors.map((node) => node.tagName.toLowerCase()),
        };`);
    try {
      await session.waitFor("return document.querySelector('.health-chip.health-ready')", { timeout: 20000 });
      await click(session, "//*[@role='radio' and @title='Pro mode']");
      await resize(900, 650);
      await click(session, "//*[@role='tablist' and @aria-label='Views']/*[@role='tab' and normalize-space()='Inspect']");
      await session.waitFor("return document.querySelector('.view-area [aria-label=Inspector]')");
      assert.deepEqual(await shown(), { inspect: true, marked: ["Inspect"], inspectors: ["section"] });
      await resize(1440, 900);
      await session.waitFor("return !document.querySelector('.view-area [aria-label=Inspector]')").catch(() => {});
      assert.deepEqual(await shown(), { inspect: false, marked: ["Canvas"], inspectors: ["aside"] });
      assert.equal(await session.execute("return !!document.querySelector('.view-area .react-flow')"), true);
    } finally {
      await session.end();
    }
  });

  // The window's first size, its minimum, a larger one and the narrowest with both side columns
  // (and one a little wider), in both modes; the target picker shows the widest target whole.
  test("every tab label and the target are whole and visible at the window's sizes", async () => {
    const session = await Session.create(driver, { binary: appBinary });
    try {
      await session.waitFor("return document.querySelector('.health-chip.health-ready')", { timeout: 20000 });
      for (const mode of ["Pro", "Easy"]) {
        await click(session, `//*[@role='radio' and @title='${mode} mode']`);
        for (const [width, height] of [[1440, 900], [1600, 1000], [1081, 800], [1140, 800], [900, 650]]) {
          await session.setWindowRect({ width, height });
          await session.waitFor("return innerWidth === arguments[0]", { args: [width] });
          // Easy mode's wide window shows the library once the canvas stops taking the whole width.
          const panels = await session.execute("return [...document.querySelectorAll('button')].find((node) => node.textContent.trim() === 'Show panels') ?? null");
          if (panels) await session.send("POST", `/element/${panels[ELEMENT]}/click`, {});
          await session.waitFor("return document.querySelectorAll('[role=tablist]').length === 2");
          assert.deepEqual(await session.execute(`return ${TAB_STRIP_PROBLEMS}`), [], `${width} × ${height}, ${mode}`);
          assert.equal(await session.execute(`return ${TARGET_CUT}`), 0, `${width} × ${height}, ${mode}: pixels of the target cut`);
        }
      }
    } finally {
      await session.end();
    }
  });

  /** The page's points as the window's (below its menu bar) and the screen's, for the real pointer. */
  async function pointer(session) {
    const rect = await session.windowRect();
    const [outer, inner] = await session.execute("return [window.outerHeight, window.innerHeight]");
    const toWindow = ({ x, y }) => [Math.round(x), Math.round(outer - inner + y)];
    return {
      toWindow,
      click: (point, button = "1") => xWindow("click", WINDOW, ...toWindow(point).map(String), button),
      drag: (...points) => execFileSync(pointerDragBinary, points.flatMap((point) => toWindow(point).map((value, axis) => value + (axis ? rect.y : rect.x))).map(String)),
    };
  }

  // The middle of the element at an XPath, once there, in page points.
  const centre = async (session, xpath) => {
    await find(session, xpath);
    return session.execute(
      `const node = document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
       const box = node.getBoundingClientRect();
       return { x: box.x + box.width / 2, y: box.y + box.height / 2 };`,
      [xpath],
    );
  };

  // A point of the canvas with nothing on it: the widget's own pane takes a click there.
  const emptyCanvas = (session) =>
    session.execute(`
      const box = document.querySelector("[role=region][aria-label=Canvas]").getBoundingClientRect();
      for (let y = box.bottom - 60; y > box.top + 20; y -= 24) {
        for (let x = box.left + 80; x < box.right - 80; x += 24) {
          if (document.elementFromPoint(x, y)?.classList.contains("react-flow__pane")) return { x, y };
        }
      }
      return null;`);

  const threeCards = {
    schema_version: 1,
    kind: "vorn.run/workflow-graph",
    name: "Three cards",
    inputs: {},
    nodes: ["one", "two", "three"].map((id) => ({ id, kind: "text.value", arguments: { value: id } })),
    outputs: {},
  };

  /** A new session on the three cards in Pro mode, in a window of its first size, every card drawn. */
  async function openThreeCards() {
    const session = await Session.create(driver, { binary: appBinary });
    await session.setWindowRect({ width: 1440, height: 900 });
    await session.waitFor("return document.querySelector('.health-word')?.textContent === 'Ready'", { timeout: 20000 });
    await click(session, "//*[@role='radio' and @title='Pro mode']");
    await applyGraphJson(session, threeCards);
    await heading(session, "Three cards");
    await session.waitFor("return document.querySelectorAll('.react-flow__node-workflow').length === 3");
    return session;
  }

  // The web view's own menu (Back, Forward, Stop, Reload; its Reload throws the page's state
  // away) is not the window's: a right-click away from text opens none, a text field keeps its
  // editing menu and selected text its Copy. Menus are mapped in the order of the clicks, so any
  // menu the first clicks opened would be written down before the one selected text opens.
  test("a right-click opens no browser menu; a text field keeps its editing menu and selected text its Copy", async () => {
    const session = await openThreeCards();
    try {
      const { click: press } = await pointer(session);
      const said = () => (existsSync(menus) ? readFileSync(menus, "utf8").split("\n").filter(Boolean) : []);
      writeFileSync(menus, "");
      for (const place of [
        "//*[@data-id='one']//*[contains(@class, 'card-title')]",
        "//h1",
        "//img[contains(@class, 'brand-mark')]",
        "//button[normalize-space()='Validate']",
        "//*[@role='tab' and normalize-space()='Runs']",
        "//*[@role='toolbar' and @aria-label='Canvas layout']",
      ]) {
        press(await centre(session, place), "3");
      }
      press(await emptyCanvas(session), "3");
      // The node inspector's kind is text to copy.
      await session.execute("document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.click()", ["//*[@data-id='one']//*[contains(@class, 'card-title')]"]);
      const kind = "//aside[@aria-label='Inspector']//code[normalize-space()='text.value']";
      await find(session, kind);
      await session.execute(
        "const range = document.createRange(); range.selectNodeContents(document.evaluate(arguments[0], document, null, 9, null).singleNodeValue); getSelection().removeAllRanges(); getSelection().addRange(range);",
        [kind],
      );
      press(await centre(session, kind), "3");
      await until(() => said().length > 0, "the Copy menu");
      execFileSync(keyChordBinary, ["Escape"]);
      press(await centre(session, "//input[@aria-label='Search nodes']"), "3");
      await until(() => said().length > 1, "the field's menu");
      execFileSync(keyChordBinary, ["Escape"]);
      const [copy, field] = said().map((line) => line.split("\t"));
      assert.deepEqual(copy, ["(menu)", "Copy"]);
      assert.equal(field[0], "(menu)");
      for (const entry of ["Cut", "Copy", "Paste", "Select All"]) assert.ok(field.includes(entry), `${entry} in ${field.join(", ")}`);
      for (const entry of ["Back", "Forward", "Stop", "Reload"]) assert.ok(!field.includes(entry), `no ${entry} in ${field.join(", ")}`);
      assert.equal(said().length, 2);
    } finally {
      await session.end();
    }
  });

  test("Ctrl+A on the canvas selects every card and no page text, in a field the field's text; dragging over labels selects nothing", async () => {
    const session = await openThreeCards();
    const selected = () => session.execute("return document.querySelectorAll('.react-flow__node.selected').length");
    const pageText = () => session.execute("return getSelection().toString()");
    try {
      const { click: press, drag } = await pointer(session);
      press(await emptyCanvas(session));
      await session.waitFor("return document.querySelectorAll('.react-flow__node.selected').length === 0");
      keysInto(WINDOW, "Control+a");
      await session.waitFor("return document.querySelectorAll('.react-flow__node.selected').length === 3").catch(async () => assert.fail(`${await selected()} cards selected`));
      assert.equal(await pageText(), "");

      const search = "//input[@aria-label='Search nodes']";
      press(await centre(session, search));
      execFileSync(keyChordBinary, ["t", "e", "x", "t", "Control+a"]);
      await session.waitFor("const field = document.activeElement; return field.value === 'text' && field.selectionStart === 0 && field.selectionEnd === 4");
      assert.equal(await selected(), 3);

      // From the eyebrow to past the end of the heading, and along the view tabs.
      const eyebrow = await session.execute("const box = document.querySelector('.workspace-eyebrow').getBoundingClientRect(); return { x: box.left + 2, y: box.top + box.height / 2 };");
      const name = await session.execute("const box = document.querySelector('h1').getBoundingClientRect(); return { x: box.right + 4, y: box.top + box.height / 2 };");
      drag(eyebrow, { x: (eyebrow.x + name.x) / 2, y: name.y }, name);
      assert.equal(await pageText(), "");
      const tabs = await session.execute("const box = document.querySelector('[role=tablist][aria-label=Views]').getBoundingClientRect(); return [{ x: box.left + 2, y: box.top + box.height / 2 }, { x: box.right - 2, y: box.top + box.height / 2 }];");
      drag(...tabs);
      assert.equal(await pageText(), "");
    } finally {
      await session.end();
    }
  });
});
