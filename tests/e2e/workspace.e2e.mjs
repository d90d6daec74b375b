// The workspace frame in Chromium, served by ostrel-harness with the fake runtime, used as a new
// user would: the empty start, the recovery copy, toolbar, modes, views, the JSON view, palette,
// shortcuts, help, toasts, the environment load and the checks shown in the drawer and Prepare.
import assert from "node:assert/strict";
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import {
  RECOVERY_KEY,
  TAB_STRIP_PROBLEMS,
  TARGET_CUT,
  accessibilityProblems,
  binDir,
  drawnEditorText,
  jsonViewText,
  launchChromium,
  startHarness,
  startWorkspace,
  stopHarness,
} from "./support.mjs";

const GRAPH_KIND = "vorn.run/workflow-graph";

// Two connected nodes and one graph output: three connections.
const greeting = {
  schema_version: 1,
  kind: GRAPH_KIND,
  name: "Greeting",
  inputs: {},
  execution: { max_parallel_nodes: 1 },
  nodes: [
    { id: "hello", kind: "text.value", arguments: { value: "Hello" } },
    { id: "joined", kind: "text.join", arguments: { parts: ["a", "b"], separator: { $ref: "nodes.hello.outputs.text" } }, depends_on: ["hello"] },
  ],
  outputs: { text: { $ref: "nodes.joined.outputs.text" } },
  metadata: {},
};

describe("the workspace in the browser", () => {
  let home, harness, browser, context, page, scenarioFile;
  const problems = [];

  // The runtime the workspace uses reads its scenario from a file at every call, so a test can
  // change what the runtime answers without restarting the harness.
  const setScenario = (variables = {}) =>
    writeFileSync(scenarioFile, Object.entries(variables).map(([name, value]) => `export ${name}='${value}'\n`).join(""));

  async function newPage() {
    await context?.close();
    context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    page = await context.newPage();
    page.setDefaultTimeout(15000);
    page.on("pageerror", (error) => problems.push(String(error)));
    // A reload with unsaved changes asks first; the person confirms leaving.
    page.on("dialog", (dialog) => void (dialog.type() === "beforeunload" ? dialog.accept() : dialog.dismiss()));
    return page;
  }

  // A clean start: nothing in browser storage, optionally a stored mode and a recovery copy (a
  // text, as the last session left it), the default runtime.
  async function fresh({ mode, scenario, copy, wait = "Ready" } = {}) {
    setScenario(scenario);
    if (!page.url().startsWith(harness.url)) await page.goto(harness.url);
    await page.evaluate(([stored, text, key]) => {
      // A copy the last page still owed is written now, not over this one on the reload.
      window.dispatchEvent(new Event("pagehide"));
      localStorage.clear();
      if (stored) localStorage.setItem("vorn-ostrel-mode", stored);
      if (text) localStorage.setItem(key, text);
    }, [mode, copy, RECOVERY_KEY]);
    await page.reload();
    await page.getByRole("main", { name: "Workspace" }).waitFor();
    if (wait) await health(wait);
  }

  const health = (word) => page.locator(".health-chip").getByText(word, { exact: true }).waitFor();
  const button = (name, options = {}) => page.getByRole("button", { name, exact: true, ...options });
  const toolbar = () => page.getByRole("toolbar", { name: "Workflow commands" });
  const tab = (name) => page.getByRole("tab", { name, exact: true });
  // The library has an Inputs tab of its own.
  const jsonTab = (name) => page.getByRole("region", { name: "Graph JSON" }).getByRole("tab", { name, exact: true });
  const drawer = () => page.getByRole("region", { name: "Diagnostics" });
  const toasts = () => page.getByRole("region", { name: "Notifications" });

  async function applyWorkflow(graph) {
    await page.keyboard.press("3");
    await tab("Workflow").click();
    await page.getByRole("textbox", { name: "Workflow JSON" }).fill(JSON.stringify(graph, null, 2));
    await button("Apply").click();
    await page.getByRole("region", { name: "Canvas" }).waitFor();
  }

  before(async () => {
    home = mkdtempSync(join(tmpdir(), "ostrel-workspace-e2e-"));
    const appData = join(home, "app-data");
    mkdirSync(appData, { recursive: true });
    scenarioFile = join(home, "scenario.env");
    setScenario();
    const runtime = join(home, "vorn.run");
    // Only the workspace's own calls take the scenario (they run in the workspace folder): the
    // start-up probes of the runtime stay as they are, so the runtime stays usable.
    const workspace = join(home, "workspace");
    writeFileSync(
      runtime,
      `#!/bin/sh\n[ "$PWD" = '${workspace}' ] && . '${scenarioFile}'\nexec '${join(binDir, "fake-vorn-run")}' "$@"\n`,
    );
    chmodSync(runtime, 0o755);
    writeFileSync(
      join(appData, "config.json"),
      JSON.stringify({ schema_version: 1, onboarding_complete: true, workspace, vorn_run_command: runtime }),
    );
    harness = await startHarness(appData, { FAKE_VORN_STATE_DIR: join(home, "fake-state") });
    browser = await launchChromium();
    await newPage();
  });

  after(async () => {
    await browser?.close();
    await stopHarness(harness);
    if (home) rmSync(home, { recursive: true, force: true });
  });

  test("a new user starts on an empty, clean document with the catalog loaded", async () => {
    await fresh();
    assert.equal(await page.getByRole("heading", { level: 1 }).textContent(), "Untitled workflow");
    assert.equal((await page.locator(".save-state").textContent()).trim(), "No changes");
    assert.equal(await page.locator(".save-state").getAttribute("title"), "Save workflow (Ctrl+S)");
    for (const name of ["Undo (Ctrl+Z)", "Redo (Shift+Ctrl+Z)"]) assert.equal(await toolbar().getByRole("button", { name }).isDisabled(), true);
    assert.equal(await toolbar().getByRole("button", { name: "Check" }).isEnabled(), true);
    assert.equal(await toolbar().getByRole("button", { name: "Preflight" }).count(), 0);
    await page.getByRole("heading", { name: "Create a workflow" }).waitFor();
    await page.getByText("0 nodes · 0 connections").waitFor();
    assert.equal(await tab("Canvas").getAttribute("aria-selected"), "true");
    assert.deepEqual(await page.getByRole("combobox", { name: "Executor" }).locator("option").allTextContents(), ["local", "ssh:gpu-box", "relay:studio"]);
    assert.equal(await page.locator(".app-shell").getAttribute("class"), "app-shell mode-easy canvas-focused");
    // The catalog arrived: its nodes are in the palette.
    await button("Add node").first().click();
    await page.getByRole("option", { name: /^Generate image/ }).waitFor();
    await page.keyboard.press("Escape");
    assert.deepEqual(problems, []);
  });

  test("both modes, their stored key, and the views each offers", async () => {
    await fresh();
    const easyTabs = await page.getByRole("tab").allTextContents();
    assert.deepEqual(easyTabs, ["App", "Canvas", "Board", "Runs"]);
    await page.getByRole("radio", { name: "Easy" }).click();
    assert.equal(await toasts().getByText("Easy mode").count(), 0, "switching to the mode in use says nothing");

    await page.getByRole("radio", { name: "Pro" }).click();
    await toasts().getByText("The editor shows all workflow and execution settings.").waitFor();
    assert.equal(await page.getByRole("radio", { name: "Pro" }).getAttribute("aria-checked"), "true");
    assert.equal(await page.evaluate(() => localStorage.getItem("vorn-ostrel-mode")), "pro");
    assert.deepEqual(await page.getByRole("tablist", { name: "Views" }).getByRole("tab").allTextContents(), ["App", "Canvas", "Board", "Program", "JSON", "Prepare", "Runs"]);
    assert.equal(await toolbar().getByRole("button", { name: "Validate" }).count(), 1);
    assert.equal(await toolbar().getByRole("button", { name: "Preflight" }).count(), 1);
    await page.getByRole("toolbar", { name: "Canvas layout" }).waitFor();
    await page.getByRole("heading", { name: "Build your workflow" }).waitFor();

    await page.reload();
    await page.getByRole("radio", { name: "Pro", checked: true }).waitFor();
    await tab("JSON").click();
    await page.getByRole("radio", { name: "Easy" }).click();
    await toasts().getByText("The editor shows essential settings. Your workflow stays the same.").waitFor();
    assert.equal(await tab("Canvas").getAttribute("aria-selected"), "true");
    assert.equal(await page.evaluate(() => localStorage.getItem("vorn-ostrel-mode")), "easy");
  });

  test("every view tab shows its view; the narrow windows add Library and Inspect", async () => {
    await fresh({ mode: "pro" });
    const titles = { App: "Run as app", Canvas: "Canvas (1)", Board: "Comparison board", Program: "Program (2)", JSON: "Graph JSON (3)", Prepare: "Prepare (4)", Runs: "Runs (5)" };
    const regions = { App: "App", Canvas: "Canvas", Board: "Board", Program: "Program", JSON: "Graph JSON", Prepare: "Prepare", Runs: "Runs" };
    for (const [name, title] of Object.entries(titles)) {
      await tab(name).click();
      assert.equal(await tab(name).getAttribute("aria-selected"), "true");
      assert.equal(await tab(name).getAttribute("title"), title);
      await page.getByRole("region", { name: regions[name], exact: true }).waitFor();
    }
    await page.setViewportSize({ width: 900, height: 800 });
    await tab("Inspect").click();
    await page.getByRole("region", { name: "Inspector" }).waitFor();
    assert.equal(await tab("Library").count(), 0);
    assert.equal(await page.getByRole("complementary", { name: "Inspector" }).isVisible(), false);
    await page.setViewportSize({ width: 600, height: 800 });
    await tab("Library").click();
    await page.getByRole("region", { name: "Library" }).waitFor();
    assert.equal(await page.getByRole("complementary", { name: "Library" }).isVisible(), false);
    // Widened again past the width where the view's tab goes, the window shows the canvas; the
    // Inspect view stays while its tab does.
    const marked = (name) => page.getByRole("tablist", { name: "Views" }).getByRole("tab", { name, exact: true, selected: true });
    await page.setViewportSize({ width: 900, height: 800 });
    await tab("Library").waitFor({ state: "detached" });
    await marked("Canvas").waitFor();
    await tab("Inspect").click();
    await page.setViewportSize({ width: 600, height: 800 });
    await marked("Inspect").waitFor();
    await page.setViewportSize({ width: 1280, height: 800 });
    await tab("Inspect").waitFor({ state: "detached" });
    await marked("Canvas").waitFor();
    assert.equal(await page.getByRole("region", { name: "Inspector" }).count(), 0);
    assert.equal(await page.getByRole("complementary", { name: "Inspector" }).isVisible(), true);
  });

  test("the side panels collapse to their rails and remember it", async () => {
    await fresh({ mode: "pro" });
    await button("Collapse library").click();
    await button("Collapse inspector").click();
    assert.equal(await page.locator(".app-shell").getAttribute("class"), "app-shell mode-pro left-collapsed right-collapsed");
    assert.equal(await page.locator(".library-column").evaluate((node) => node.getBoundingClientRect().width), 48);
    assert.equal(await page.locator(".inspector-column").evaluate((node) => node.getBoundingClientRect().width), 44);
    await page.reload();
    await button("Expand library").click();
    assert.deepEqual(
      await page.evaluate(() => ["vorn-ostrel-left-collapsed", "vorn-ostrel-right-collapsed"].map((key) => localStorage.getItem(key))),
      ["0", "1"],
    );
    assert.equal(await page.locator(".library-column").evaluate((node) => node.getBoundingClientRect().width), 272);
  });

  // Every shown control of the top bar, by name, with what covers or clips it: a control must lie
  // whole inside the bar and the window, and a click at its middle or near its ends must reach it.
  const topBarControls = () =>
    page.locator(".topbar").evaluate((bar) => {
      const edge = bar.getBoundingClientRect();
      return [...bar.querySelectorAll("button, select")]
        .filter((control) => control.checkVisibility())
        .map((control) => {
          const box = control.getBoundingClientRect();
          const name = control.getAttribute("aria-label") ?? control.getAttribute("title") ?? control.textContent.trim();
          const problems = [];
          if (box.left < edge.left || box.right > Math.min(edge.right, window.innerWidth) || box.top < edge.top || box.bottom > edge.bottom) problems.push("clipped");
          for (const x of [0.15, 0.5, 0.85]) {
            const hit = document.elementFromPoint(box.left + box.width * x, box.top + box.height / 2);
            if (!control.contains(hit)) problems.push(`covered at ${x} by ${hit?.className || hit?.tagName}`);
          }
          return { name, problems };
        });
    });

  // Windows of 1250 px and narrower show the health chip without its word.
  async function narrowFresh(mode) {
    await fresh({ mode, wait: null });
    await page.locator(".health-chip.health-ready").waitFor();
  }

  test("every top-bar control stays whole and reachable at the window sizes the window allows", async () => {
    const always = ["New workflow", "Open workflow", "Save workflow (Ctrl+S)"];
    const history = ["Undo (Ctrl+Z)", "Redo (Shift+Ctrl+Z)"];
    const files = ["Import project file", "Export project file"];
    const side = ["Desktop settings", "Easy mode", "Pro mode"];
    const cases = [
      { width: 900, mode: "pro", shown: [...always, ...history, "Validate", "Preflight", "Executor", "Run", ...side] },
      { width: 900, mode: "easy", shown: [...always, ...history, "Check", "Executor", "Run", ...side] },
      { width: 1000, mode: "pro", shown: [...always, ...history, "Validate", "Preflight", "Executor", "Run", ...side] },
      { width: 1440, mode: "pro", shown: [...always, ...files, ...history, "Validate", "Preflight", "Executor", "Run", ...side] },
      { width: 1440, mode: "easy", shown: [...always, ...files, ...history, "Check", "Executor", "Run", ...side] },
    ];
    for (const { width, mode, shown } of cases) {
      await page.setViewportSize({ width, height: 650 });
      await narrowFresh(mode);
      const controls = await topBarControls();
      assert.deepEqual(controls.map((control) => control.name), shown, `${width} wide, ${mode}`);
      assert.deepEqual(controls.filter((control) => control.problems.length > 0), [], `${width} wide, ${mode}`);
    }
    // Each of them still does its work at the narrowest size: the mode switch and Run.
    await page.setViewportSize({ width: 900, height: 650 });
    await page.getByRole("radio", { name: "Easy" }).click();
    await toolbar().getByRole("button", { name: "Check" }).waitFor();
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  // A click anywhere on a library tab's label picks it: near its top, its middle and its bottom.
  test("the library's tabs fit their panel and take a click anywhere on their label", async () => {
    const cases = [
      { width: 1440, mode: "pro", panel: 272 },
      { width: 1440, mode: "easy", panel: 272 },
      { width: 1000, mode: "pro", panel: 224 },
      { width: 600, mode: "pro", panel: 600 },
    ];
    for (const { width, mode, panel } of cases) {
      await page.setViewportSize({ width, height: 800 });
      await narrowFresh(mode);
      if (mode === "easy") await button("Show panels").click();
      if (width <= 680) await tab("Library").click();
      const library = width <= 680 ? page.getByRole("region", { name: "Library" }) : page.getByRole("complementary", { name: "Library" });
      assert.equal(await library.evaluate((node) => Math.round(node.getBoundingClientRect().width)), panel);
      const strip = library.getByRole("tablist", { name: "Library sections" });
      assert.equal(await strip.evaluate((node) => node.scrollWidth <= node.clientWidth && node.scrollHeight <= node.clientHeight), true, `${width} wide: the strip does not scroll`);
      for (const label of ["Nodes", "Inputs", "Templates", "Saved"]) {
        const each = strip.getByRole("tab", { name: label, exact: true });
        const box = await each.boundingBox();
        const edge = await library.boundingBox();
        assert.ok(box.x >= edge.x && box.x + box.width <= edge.x + edge.width, `${label} lies inside the panel at ${width}`);
        for (const y of [0.25, 0.5, 0.75]) {
          // Away from the tab first, so that every click is a change.
          const other = label === "Nodes" ? "Saved" : "Nodes";
          const away = strip.getByRole("tab", { name: other, exact: true });
          const awayBox = await away.boundingBox();
          await page.mouse.click(awayBox.x + awayBox.width / 2, awayBox.y + awayBox.height / 2);
          assert.equal(await away.getAttribute("aria-selected"), "true", `${other} at its middle, ${width} wide, ${mode}`);
          await page.mouse.click(box.x + box.width / 2, box.y + box.height * y);
          assert.equal(await each.getAttribute("aria-selected"), "true", `${label} at ${y} of its height, ${width} wide, ${mode}`);
        }
      }
    }
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  // The window's first size, its minimum, a larger one and the narrowest with both side columns
  // (and one a little wider): every view and library tab whole, inside its strip, and none alone
  // on a row; the target picker shows the widest target whole.
  test("every tab label and the target are whole and visible at the window's sizes", async () => {
    for (const [width, height] of [[1440, 900], [1600, 1000], [1081, 800], [1140, 800], [900, 650]]) {
      for (const mode of ["pro", "easy"]) {
        await page.setViewportSize({ width, height });
        await narrowFresh(mode);
        if (width > 1080 && mode === "easy") await button("Show panels").click();
        const strips = await page.getByRole("tablist").evaluateAll((lists) => lists.filter((list) => list.checkVisibility()).map((list) => list.getAttribute("aria-label")));
        assert.deepEqual(strips, ["Library sections", "Views"], `${width} × ${height}, ${mode}`);
        assert.deepEqual(await page.evaluate(TAB_STRIP_PROBLEMS), [], `${width} × ${height}, ${mode}`);
        assert.equal(await page.evaluate(TARGET_CUT), 0, `${width} × ${height}, ${mode}: pixels of the target cut`);
      }
    }
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  test("canvas focus in Easy mode gives the canvas the whole width", async () => {
    await fresh();
    assert.equal(await page.locator(".library-column").isVisible(), false);
    await button("Show panels").click();
    assert.equal(await button("Focus canvas").getAttribute("aria-pressed"), "false");
    assert.equal(await page.locator(".library-column").evaluate((node) => node.getBoundingClientRect().width), 272);
    assert.equal(await page.evaluate(() => localStorage.getItem("vorn-ostrel-canvas-focus")), "0");
  });

  test("the JSON view applies a workflow and input values, and refuses text that does not decode", async () => {
    await fresh({ mode: "pro" });
    await applyWorkflow(greeting);
    await toasts().getByText("Workflow updated.").waitFor();
    assert.equal(await page.getByRole("heading", { level: 1 }).textContent(), "Greeting");
    await page.getByText("2 nodes · 3 connections").first().waitFor();
    assert.equal((await page.locator(".save-state").textContent()).trim(), "Unsaved changes");
    assert.equal(await toolbar().getByRole("button", { name: "Undo (Ctrl+Z)" }).isEnabled(), true);
    assert.equal(await page.getByRole("heading", { name: "Build your workflow" }).count(), 0);

    await tab("JSON").click();
    const text = page.getByRole("textbox", { name: "Workflow JSON" });
    assert.deepEqual(JSON.parse(await jsonViewText(page)).nodes.map((node) => node.id), ["hello", "joined"]);
    await text.fill('{"schema_version": 1, "kind": "vorn.run/workflow-editor"}');
    await button("Apply").click();
    assert.equal(await page.getByRole("alert").textContent(), "Invalid workflow graph.kind: expected vorn.run/workflow-graph");
    await text.fill("{ not json");
    await button("Format").click();
    assert.match(await page.getByRole("alert").textContent(), /^Invalid workflow JSON: /);
    assert.equal(await page.getByRole("heading", { level: 1 }).textContent(), "Greeting");

    await jsonTab("Inputs").click();
    assert.equal(await page.getByRole("alert").count(), 0);
    const inputs = page.getByRole("textbox", { name: "Inputs JSON" });
    await inputs.fill('{"prompt":"a fox","seed":7}');
    await button("Format").click();
    assert.equal(await jsonViewText(page), '{\n  "prompt": "a fox",\n  "seed": 7\n}');
    await button("Apply").click();
    await toasts().getByText("Input values updated.").waitFor();
    await tab("JSON").click();
    assert.equal(await jsonTab("Inputs").getAttribute("aria-selected"), "true");
    assert.equal(await jsonViewText(page), '{\n  "prompt": "a fox",\n  "seed": 7\n}');
    // What a double would change, or what no UTF-8 text can hold, is refused at Apply, with its place.
    for (const [typed, said] of [
      ['{"seed": 12345678901234567890}', "the integer 12345678901234567890 at line 1, column 10 cannot be kept exactly: it would become 12345678901234567000"],
      ['{"seed": 1e400}', "the number 1e400 at line 1, column 10 is out of range (numbers must be finite)"],
      ['{"prompt": "\\ud800"}', "the text at line 1, column 13 holds a lone surrogate \\ud800 (half of a character)"],
    ]) {
      await inputs.fill(typed);
      await button("Apply").click();
      assert.ok((await page.getByRole("alert").textContent()).includes(said), `${typed}: ${await page.getByRole("alert").textContent()}`);
    }

    const download = page.waitForEvent("download");
    await button("Download").click();
    assert.equal((await download).suggestedFilename(), "greeting.inputs.json");
  });

  test("the recovery copy brings an unsaved document back after a reload; a copy it cannot read is kept and reported", async () => {
    await fresh({ mode: "pro" });
    await applyWorkflow(greeting);
    const asked = page.waitForEvent("dialog");
    await page.reload();
    assert.equal((await asked).type(), "beforeunload");
    await page.getByRole("heading", { level: 1, name: "Greeting" }).waitFor();
    assert.equal((await page.locator(".save-state").textContent()).trim(), "Unsaved changes");
    assert.equal(await toolbar().getByRole("button", { name: "Undo (Ctrl+Z)" }).isDisabled(), true);

    // The copy of an earlier version, which took a lone surrogate, and a damaged one.
    const backup = `${RECOVERY_KEY}.backup`;
    const stored = () => page.evaluate((keys) => keys.map((key) => localStorage.getItem(key)), [RECOVERY_KEY, backup]);
    const [valid] = await stored();
    assert.ok(valid.includes('"name":"Greeting"'));
    for (const copy of [valid.replace('"name":"Greeting"', '"name":"Greeting \\ud83d"'), '{"graph": {"name": 3}}']) {
      await fresh({ mode: "pro", copy });
      await page.getByRole("heading", { level: 1, name: "Untitled workflow" }).waitFor();
      assert.equal((await page.locator(".save-state").textContent()).trim(), "No changes");
      const told = toasts().locator(".toast").filter({ hasText: "The last session's unsaved workflow could not be opened" });
      assert.equal(await told.locator("p").textContent(), "Its recovery copy is kept in browser storage as it was.");
      assert.deepEqual(await stored(), [null, copy]);
      // This session's copy comes and goes beside it.
      await applyWorkflow(greeting);
      await page.reload();
      await page.getByRole("heading", { level: 1, name: "Greeting" }).waitFor();
      assert.equal((await stored())[1], copy);
    }
  });

  test("undo and redo from the keyboard and the toolbar; in a text field the keys stay with the field", async () => {
    await fresh({ mode: "pro" });
    await applyWorkflow(greeting);
    await page.keyboard.press("Control+z");
    await page.getByRole("heading", { level: 1, name: "Untitled workflow" }).waitFor();
    assert.equal((await page.locator(".save-state").textContent()).trim(), "No changes");
    await page.keyboard.press("Control+Shift+Z");
    await page.getByRole("heading", { level: 1, name: "Greeting" }).waitFor();
    await toolbar().getByRole("button", { name: "Undo (Ctrl+Z)" }).click();
    await page.getByRole("heading", { level: 1, name: "Untitled workflow" }).waitFor();
    await toolbar().getByRole("button", { name: "Redo (Shift+Ctrl+Z)" }).click();
    await page.getByRole("heading", { level: 1, name: "Greeting" }).waitFor();
    // An enabled button is drawn as good as opaque, a disabled one dimmed.
    const opacity = (name) => toolbar().getByRole("button", { name }).evaluate((element) => Number(getComputedStyle(element).opacity));
    assert.ok((await opacity("Undo (Ctrl+Z)")) > 0.999);
    assert.equal(await opacity("Redo (Shift+Ctrl+Z)"), 0.4);

    // In the JSON view the keys undo and redo its own text, Format included, and the document's
    // history stays as it was.
    await page.keyboard.press("3");
    await jsonTab("Inputs").click();
    const text = page.getByRole("textbox", { name: "Inputs JSON" });
    await text.click();
    await page.keyboard.press("Control+a");
    await page.keyboard.insertText('{"a":1}');
    await button("Format").click();
    await text.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.press("x");
    const steps = [];
    for (const chord of ["Control+z", "Control+z", "Control+z", "Control+Shift+Z", "Control+Shift+Z", "Control+Shift+Z"]) {
      await page.keyboard.press(chord);
      steps.push(await page.evaluate(drawnEditorText, "Inputs JSON"));
    }
    const formatted = '{\n  "a": 1\n}';
    assert.deepEqual(steps, [formatted, '{"a":1}', "{}", '{"a":1}', formatted, `${formatted}x`]);
    assert.equal(await page.getByRole("heading", { level: 1 }).textContent(), "Greeting");
    assert.equal(await toolbar().getByRole("button", { name: "Undo (Ctrl+Z)" }).isEnabled(), true);
    assert.equal(await toolbar().getByRole("button", { name: "Redo (Shift+Ctrl+Z)" }).isDisabled(), true);
  });

  test("the keys typed into a field are one undo step: a whole prompt comes back in one press, and the deletion before it stays in reach", async () => {
    const nodes = [
      { id: "g", kind: "image.generate", arguments: { prompt: "a cat" } },
      { id: "u", kind: "image.generate", arguments: { prompt: "a fox" } },
    ];
    const copy = {
      graph: { schema_version: 1, kind: GRAPH_KIND, name: "Typing", inputs: {}, execution: { max_parallel_nodes: 1 }, nodes, outputs: {}, metadata: {} },
      inputs: {},
      sidecar: { schema_version: 1, kind: "vorn.run/workflow-editor", viewport: { x: 0, y: 0, zoom: 1 }, nodes: { g: { x: 32, y: 32 }, u: { x: 32, y: 420 } } },
    };
    await fresh({ mode: "pro", copy: JSON.stringify(copy) });
    const card = (id) => page.locator(`.react-flow__node[data-id='${id}']`);
    const prompt = card("g").getByRole("textbox", { name: "Prompt for g" });
    const canvas = await page.getByRole("region", { name: "Canvas" }).boundingBox();
    // A click on the empty canvas, right of the cards, leaves the field.
    const leave = () => page.mouse.click(canvas.x + 480, canvas.y + 300);
    const typeAtEnd = async (text) => {
      await prompt.click();
      await prompt.press("End");
      await page.keyboard.type(text);
    };
    const undoButton = toolbar().getByRole("button", { name: "Undo (Ctrl+Z)" });

    await typeAtEnd(" in the snow");
    await leave();
    await page.keyboard.press("Control+z");
    assert.equal(await prompt.inputValue(), "a cat");
    assert.equal(await undoButton.isDisabled(), true, "the typing was one step");
    await page.keyboard.press("Control+Shift+Z");
    assert.equal(await prompt.inputValue(), "a cat in the snow");

    // More keys than the history has steps, after a deletion.
    await card("u").locator(".card-title").click();
    await page.keyboard.press("Delete");
    await card("u").waitFor({ state: "detached" });
    await typeAtEnd(` ${"abcdefghij".repeat(12)}`);
    await leave();
    await page.keyboard.press("Control+z");
    assert.equal(await prompt.inputValue(), "a cat in the snow");
    await page.keyboard.press("Control+z");
    await card("u").waitFor();
    assert.equal(await prompt.inputValue(), "a cat in the snow");
  });

  // One text box, text area or number box of each part of the workspace: Ctrl+Z there takes back
  // the field's own last edit and Shift+Ctrl+Z brings it again, while the document's history is
  // left alone (a document undo would leave a step to redo). One key each: Blink ends its typing
  // step whenever a text area's text is written, as React does to the one being typed in (its
  // default text) and to the inspector's copy of a card's prompt, so it undoes a typed run key by
  // key; the window's engine takes back the whole run, as the window's own test shows.
  test("Ctrl+Z and Shift+Ctrl+Z in every kind of field undo and redo that field's own text", async () => {
    const fields = {
      schema_version: 1,
      kind: GRAPH_KIND,
      name: "Fields",
      inputs: { subject: { type: "string", default: "a cat" } },
      execution: { max_parallel_nodes: 1 },
      nodes: [{ id: "gen", kind: "image.generate", arguments: { prompt: "a lighthouse", width: 16, height: 16 }, execution: { timeout_seconds: 30 } }],
      outputs: {},
      metadata: {},
    };
    await fresh({ mode: "pro" });
    await applyWorkflow(fields);
    // Laid out, so that the input's card covers no part of the node's.
    await page.getByRole("toolbar", { name: "Canvas layout" }).getByRole("button", { name: "Auto layout" }).click();
    const inspector = page.getByRole("complementary", { name: "Inspector" });
    const card = page.locator(".react-flow__node[data-id='gen']");
    const view = async (name) => {
      await tab(name).click();
      await tab(name, { selected: true }).waitFor();
    };
    const rows = [
      { field: "graph name (inspector)", reach: async () => inspector.getByRole("textbox", { name: "Name", exact: true }) },
      { field: "card prompt", reach: async () => card.getByRole("textbox", { name: "Prompt for gen" }) },
      {
        field: "Timeout (seconds) (inspector)",
        reach: async () => {
          await card.locator(".card-title").click();
          await inspector.getByRole("button", { name: "Execution" }).click();
          return inspector.getByRole("spinbutton", { name: "Timeout (seconds)" });
        },
      },
      {
        field: "App title (App view)",
        reach: async () => {
          await view("App");
          await button("App settings").click();
          return page.getByRole("textbox", { name: "App title" });
        },
      },
      { field: "Subject (App form)", reach: async () => page.getByRole("region", { name: "App", exact: true }).getByRole("textbox", { name: "Subject", exact: true }) },
      {
        field: "Project path (save dialog)",
        reach: async () => {
          await toolbar().getByRole("button", { name: "Save workflow (Ctrl+S)" }).click();
          return page.getByRole("dialog", { name: "Save workflow" }).getByRole("textbox", { name: "Project path" });
        },
      },
    ];
    const redo = toolbar().getByRole("button", { name: "Redo (Shift+Ctrl+Z)" });
    for (const { field, reach } of rows) {
      const box = await reach();
      await box.focus();
      await page.keyboard.press("End");
      const before = await box.inputValue();
      await page.keyboard.type("9");
      assert.equal(await box.inputValue(), `${before}9`, field);
      await page.keyboard.press("Control+z");
      assert.equal(await box.inputValue(), before, `${field}: Ctrl+Z`);
      assert.equal(await redo.isDisabled(), true, `${field}: the document has no step to redo`);
      await page.keyboard.press("Control+Shift+Z");
      assert.equal(await box.inputValue(), `${before}9`, `${field}: Shift+Ctrl+Z`);
    }
    // The graph's name kept the one key typed and retyped there.
    assert.equal(await page.getByRole("heading", { level: 1 }).textContent(), "Fields9");
    await page.keyboard.press("Escape");
  });

  test("view keys by mode, and none of them while a dialog is open", async () => {
    await fresh({ mode: "pro" });
    const selected = () => page.getByRole("tablist", { name: "Views" }).getByRole("tab", { selected: true }).textContent();
    for (const [key, name] of [["2", "Program"], ["3", "JSON"], ["4", "Prepare"], ["5", "Runs"], ["1", "Canvas"]]) {
      await page.keyboard.press(key);
      assert.equal(await selected(), name, `key ${key}`);
    }
    await page.keyboard.press("Control+4");
    assert.equal(await selected(), "Prepare");
    await page.keyboard.press("3");
    await page.getByRole("textbox", { name: "Workflow JSON" }).focus();
    await page.keyboard.press("1");
    assert.equal(await selected(), "JSON");

    await applyWorkflow(greeting);
    await button("Select all nodes").click();
    await page.locator(".app-shell.canvas-has-selection").waitFor();
    await button("Save preset").click();
    const dialog = page.getByRole("dialog", { name: "Save reusable preset" });
    assert.equal(await dialog.getByRole("textbox", { name: "Name" }).inputValue(), "Saved group");
    await dialog.getByRole("button", { name: "Close preset dialog" }).waitFor();
    for (const key of ["2", "5", "?"]) await page.keyboard.press(key);
    await page.locator("body").click({ position: { x: 5, y: 5 } });
    await page.keyboard.press("4");
    assert.equal(await selected(), "Canvas");
    assert.equal(await page.getByRole("dialog", { name: "Keyboard shortcuts" }).count(), 0);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await tab("Canvas").getAttribute("aria-selected"), "true");

    await page.getByRole("radio", { name: "Easy" }).click();
    for (const key of ["2", "3", "4"]) {
      await page.keyboard.press(key);
      assert.equal(await selected(), "Canvas", `key ${key} in Easy mode`);
    }
  });

  // axe-core over one walk through the workspace: the canvas in both modes with a node selected,
  // each view (the Runs view with a finished run), the palette, help and the save dialog.
  test("no serious or critical accessibility finding on any view, the palette, help or the save dialog", async () => {
    const findings = {};
    const look = async (where) => {
      const problems = await accessibilityProblems(page);
      if (problems.length > 0) findings[where] = problems;
    };
    const select = async () => {
      await page.locator(".react-flow__node[data-id='hello'] .card-title").click();
      await page.locator(".app-shell.canvas-has-selection").waitFor();
    };
    await fresh({ mode: "pro" });
    await applyWorkflow(greeting);
    await page.getByRole("toolbar", { name: "Canvas layout" }).getByRole("button", { name: "Auto layout" }).click();
    await select();
    await look("canvas, Pro mode");
    await toolbar().getByRole("button", { name: "Run", exact: true }).click();
    for (const [name, region] of [["App", "App"], ["Board", "Board"], ["Runs", "Runs"], ["JSON", "Graph JSON"], ["Prepare", "Prepare"], ["Program", "Program"]]) {
      await tab(name).click();
      await page.getByRole("region", { name: region, exact: true }).waitFor();
      if (name === "Runs") await page.getByRole("region", { name: "Runs", exact: true }).locator(".state-pill").getByText("finished", { exact: true }).waitFor();
      await look(`${name} view`);
    }
    await tab("Canvas").click();
    await button(/^Command palette, /).click();
    await page.getByRole("dialog").getByRole("textbox", { name: "Search commands" }).or(page.getByRole("combobox", { name: "Search commands" })).waitFor();
    await look("palette");
    await page.keyboard.press("Escape");
    await page.keyboard.press("?");
    await page.getByRole("dialog", { name: "Keyboard shortcuts" }).waitFor();
    await look("help");
    await page.keyboard.press("Escape");
    await toolbar().getByRole("button", { name: "Save workflow (Ctrl+S)" }).click();
    await page.getByRole("dialog", { name: "Save workflow" }).waitFor();
    await look("save dialog");
    await page.keyboard.press("Escape");
    await page.getByRole("radio", { name: "Easy" }).click();
    await select();
    await look("canvas, Easy mode");
    assert.deepEqual(findings, {});
  });

  // Tab after Tab through the whole page, a card of each kind, a group, a note and wires on the
  // canvas: each element that takes the focus looks different while it has it.
  test("every element the keyboard focus reaches shows that it has it, cards, groups, notes and wires included", async () => {
    const document = {
      graph: {
        ...greeting,
        inputs: { topic: { type: "string" } },
        nodes: [{ ...greeting.nodes[0], arguments: { value: { $ref: "inputs.topic" } } }, greeting.nodes[1]],
      },
      inputs: { topic: "waves" },
      sidecar: {
        schema_version: 1,
        kind: "vorn.run/workflow-editor",
        viewport: { x: 0, y: 0, zoom: 0.8 },
        nodes: { hello: { x: 300, y: 20 }, joined: { x: 700, y: 20 } },
        inputs: { topic: { x: 0, y: 20 } },
        outputs: { text: { x: 1100, y: 20 } },
        groups: { frame: { x: 0, y: 420, width: 300, height: 160, title: "Frame", node_ids: [] } },
        notes: { note: { x: 400, y: 420, width: 220, height: 120, text: "A note" } },
        selection_sets: {},
        promotions: {},
      },
    };
    // Without transitions, so that each look is read as it ends.
    await page.emulateMedia({ reducedMotion: "reduce" });
    const unseen = {};
    for (const mode of ["pro", "easy"]) {
      setScenario();
      await startWorkspace(page, harness.url, document, mode);
      await page.locator(".react-flow__node[data-id='joined']").waitFor();
      await page.evaluate(() => {
        window.focusWalk = [];
        window.focusLook = (element) => {
          const style = getComputedStyle(element);
          const path = element.matches(".react-flow__edge") ? getComputedStyle(element.querySelector(".react-flow__edge-path")) : null;
          const outline = style.outlineStyle === "none" || parseFloat(style.outlineWidth) === 0 ? "none" : `${style.outlineStyle} ${style.outlineWidth} ${style.outlineColor}`;
          return JSON.stringify([outline, style.boxShadow, style.borderColor, style.backgroundColor, style.color, path && [path.stroke, path.strokeWidth]]);
        };
      });
      const kinds = new Set();
      for (let presses = 0; presses < 300; presses++) {
        await page.keyboard.press("Tab");
        // Two frames later: an SVG element's style may follow its focus only at the next frame.
        const reached = await page.evaluate(async () => {
          await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
          const element = document.activeElement;
          if (!element || element === document.body) return null;
          if (window.focusWalk.some((seen) => seen.element === element)) return "again";
          window.focusWalk.push({ element, look: window.focusLook(element) });
          return element.matches(".react-flow__edge") ? "edge" : element.className;
        });
        if (reached === "again") break;
        if (reached) kinds.add(String(reached).match(/^edge$|react-flow__node-[a-z-]+/)?.[0]);
      }
      assert.deepEqual(
        [...kinds].filter(Boolean).sort(),
        ["edge", "react-flow__node-editor-group", "react-flow__node-editor-note", "react-flow__node-graph-input", "react-flow__node-graph-output", "react-flow__node-workflow"],
        `${mode}: the walk reached every kind of card and a wire`,
      );
      const same = await page.evaluate(() => {
        document.activeElement?.blur();
        const name = (element) => element.getAttribute("aria-label") ?? element.getAttribute("title") ?? `${element.tagName.toLowerCase()} ${element.textContent.trim().slice(0, 40)}`;
        return window.focusWalk.filter(({ element, look }) => window.focusLook(element) === look).map(({ element }) => name(element));
      });
      if (same.length > 0) unseen[mode] = same;
    }
    await page.emulateMedia({ reducedMotion: null });
    assert.deepEqual(unseen, {});
  });

  test("the palette searches actions and nodes, tells when nothing matches, and runs the picked item", async () => {
    await fresh({ mode: "pro" });
    await page.keyboard.press("Control+k");
    const search = page.getByRole("combobox", { name: "Search commands" });
    assert.equal(await search.getAttribute("placeholder"), "Search actions, nodes, and templates");
    assert.deepEqual(await page.getByRole("listbox").getByRole("group").evaluateAll((groups) => groups.map((group) => group.getAttribute("aria-label"))), [
      "Actions",
      "Add node",
    ]);
    const run = page.getByRole("option", { name: /^Run workflow/ });
    assert.match(await run.textContent(), /^Run workflowon localCtrl\+Enter$/);
    assert.equal(await run.getAttribute("aria-selected"), "true");

    await search.fill("generate image");
    assert.deepEqual(await page.getByRole("listbox").getByRole("option").allTextContents(), ["Generate imageimage.generate"]);
    await search.fill("image upscale zebra");
    await page.getByText('No results for "image upscale zebra". Try another search.').waitFor();
    await search.fill("json");
    await page.keyboard.press("Enter");
    await page.getByRole("textbox", { name: "Workflow JSON" }).waitFor();
    assert.equal(await search.count(), 0);

    await page.keyboard.press("Control+k");
    await search.fill("switch");
    await page.keyboard.press("Enter");
    await toasts().getByText("The editor shows essential settings. Your workflow stays the same.").waitFor();
    assert.equal(await tab("Canvas").getAttribute("aria-selected"), "true");

    await button("Add node").first().click();
    assert.equal(await search.getAttribute("placeholder"), "Search nodes");
    assert.deepEqual(await page.getByRole("listbox").getByRole("group").evaluateAll((groups) => groups.map((group) => group.getAttribute("aria-label"))), ["Add node"]);
    await search.fill("undo");
    await page.getByText('No results for "undo". Try another search.').waitFor();
    await page.mouse.click(5, 400);
    assert.equal(await search.count(), 0, "a press outside closes it");
  });

  test("the help overlay opens from ?, the palette and the drawer, and lists the keys of this platform", async () => {
    await fresh({ mode: "pro" });
    const help = page.getByRole("dialog", { name: "Keyboard shortcuts" });
    await page.keyboard.press("?");
    await help.getByRole("heading", { name: "Shortcuts and tips" }).waitFor();
    assert.deepEqual(await help.locator(".help-keys li").first().locator("kbd").allTextContents(), ["Ctrl", "K"]);
    assert.equal(await help.locator(".help-keys li").count(), 12);
    await help.getByText("Pro mode adds Program, Prepare, and JSON views, layout tools, cache settings, references, and secret references.").waitFor();
    await page.keyboard.press("?");
    await help.waitFor({ state: "detached" });

    await drawer().getByRole("button", { name: "Shortcuts and tips" }).click();
    await help.waitFor();
    await page.mouse.click(10, 10);
    await help.waitFor({ state: "detached" });

    await page.getByRole("radio", { name: "Easy" }).click();
    await page.keyboard.press("Control+k");
    await page.getByRole("combobox", { name: "Search commands" }).fill("shortcuts");
    await page.keyboard.press("Enter");
    assert.equal(await help.locator(".help-keys li").count(), 9);
    await button("Close help").click();
    await help.waitFor({ state: "detached" });
  });

  test("the environment's failures: Catalog unavailable, CLI unavailable, and Reconnect", async () => {
    await fresh({ scenario: { FAKE_VORN_EXIT_GRAPH_CATALOG: "1", FAKE_VORN_STDERR_GRAPH_CATALOG: "catalog is locked" }, wait: "Error" });
    await toasts().getByText("Catalog unavailable").waitFor();
    assert.equal(await drawer().locator(".drawer-title").textContent(), "Catalog unavailable");
    await drawer().getByText("catalog is locked").waitFor();
    assert.equal(await page.locator(".health-chip").getAttribute("title"), "error");
    const reconnect = page.getByRole("button", { name: "Reconnect" });
    assert.equal(await reconnect.getAttribute("title"), "Reconnect and reload the catalog");

    setScenario({ FAKE_VORN_CATALOG: "bad-entry" });
    await reconnect.click();
    await toasts().getByText("CLI unavailable").waitFor();
    assert.match(await drawer().locator(".drawer-rows p").first().textContent(), /^Invalid IPC ostrel_catalog\./);
    await health("Error");

    setScenario();
    await reconnect.click();
    await health("Ready");
    assert.equal(await reconnect.count(), 0);
  });

  test("Check shows the findings in the drawer; its filters, counts and node links", async () => {
    await fresh({ scenario: { FAKE_VORN_DIAGNOSTICS: "warning,info" } });
    await toolbar().getByRole("button", { name: "Check" }).click();
    await drawer().getByText("Fake warning").waitFor();
    assert.equal(await drawer().locator(".drawer-title").textContent(), "Validation");
    await drawer().getByRole("button", { name: "1 warning" }).waitFor();
    assert.deepEqual(await drawer().getByRole("group", { name: "Filter diagnostics" }).getByRole("button").allTextContents(), [
      "All (2)",
      "Blockers (0)",
      "Warnings (1)",
      "Info (1)",
    ]);
    await button("Blockers (0)").click();
    await drawer().getByText("No diagnostics match this filter.").waitFor();
    await button(/^Hide diagnostics, /).click();
    await button(/^Show diagnostics, /).click();
    assert.equal(await button("Blockers (0)").getAttribute("aria-pressed"), "true", "the filter survives closing the drawer");
    await button("All (2)").click();

    setScenario();
    await page.getByRole("radio", { name: "Pro" }).click();
    await applyWorkflow({ ...greeting, nodes: [...greeting.nodes, { id: "odd", kind: "no.such-kind", arguments: {} }] });
    await toolbar().getByRole("button", { name: "Validate" }).click();
    await drawer().getByRole("button", { name: /blocker/ }).waitFor();
    assert.equal(await drawer().locator(".drawer-dot").getAttribute("data-state"), "blocker");
    await page.keyboard.press("3");
    await drawer().getByRole("button", { name: "odd", exact: true }).click();
    assert.equal(await tab("Canvas").getAttribute("aria-selected"), "true");
    await page.locator(".app-shell.canvas-has-selection").waitFor();
  });

  test("Preflight fills the Prepare view; a comparison covers every target; validation leaves both", async () => {
    await fresh({ mode: "pro" });
    await tab("Prepare").click();
    await page.getByText("Not checked").waitFor();
    await page.getByText("Run preflight to compare readiness").waitFor();
    await page.getByText("No proposed actions").waitFor();

    // A model that "local" does not have: a blocker and a proposed install.
    await applyWorkflow({
      ...greeting,
      nodes: [{ id: "picture", kind: "image.generate", arguments: { prompt: "a fox", model: "video-lite-v1" } }],
      outputs: {},
    });
    await toolbar().getByRole("button", { name: "Preflight" }).click();
    await page.getByRole("heading", { name: "Prepare a run" }).waitFor();
    const prepare = page.getByRole("region", { name: "Prepare" });
    await prepare.locator(".readiness-mark").getByText("Blocked").waitFor();
    assert.equal(await drawer().locator(".drawer-title").textContent(), "Preflight");
    const lanes = prepare.getByRole("region", { name: "Executor comparison" });
    assert.equal(await lanes.getByText("1 checked").count(), 1);
    assert.deepEqual(await lanes.locator(".prepare-lane").allTextContents(), ["localBlockedvideo-lite-v1 is not installed on local.exit 1"]);
    const actions = prepare.getByRole("region", { name: "Proposed actions" });
    assert.deepEqual(await actions.locator("li").allTextContents(), ["Actionmodel.pullmodel.pull"]);

    await button("Compare executors").click();
    await lanes.getByText("3 checked").waitFor();
    assert.deepEqual(await lanes.locator(".prepare-lane").allTextContents(), [
      "localBlockedvideo-lite-v1 is not installed on local.exit 1",
      "ssh:gpu-boxReadyexit 0",
      "relay:studioBlockedvideo-lite-v1 is not installed on relay:studio.exit 1",
    ]);

    await toolbar().getByRole("button", { name: "Validate" }).click();
    await drawer().locator(".drawer-title").getByText("Validation").waitFor();
    await tab("Prepare").click();
    await lanes.getByText("3 checked").waitFor();

    await page.getByRole("combobox", { name: "Executor" }).selectOption("ssh:gpu-box");
    await toolbar().getByRole("button", { name: "Preflight" }).click();
    await prepare.locator(".readiness-mark").getByText("Ready").waitFor();
    assert.deepEqual(await lanes.locator(".prepare-lane").allTextContents(), ["ssh:gpu-boxReadyexit 0"]);
    await prepare.getByText("No diagnostics returned.").waitFor();
  });

  test("while a check runs the busy label replaces the health word and the checks and Run are disabled", async () => {
    await fresh({ mode: "pro", scenario: { FAKE_VORN_DELAY_MS_GRAPH_VALIDATE: "1500" } });
    await toolbar().getByRole("button", { name: "Validate" }).click();
    await health("Validating");
    assert.equal(await page.locator(".busy-bar").count(), 1);
    for (const name of ["Validate", "Preflight", "Run"]) assert.equal(await toolbar().getByRole("button", { name }).isDisabled(), true, name);
    await health("Ready");
    assert.equal(await page.locator(".busy-bar").count(), 0);
    assert.equal(await toolbar().getByRole("button", { name: "Validate" }).isEnabled(), true);
  });

  test("toasts: at most four, newest last, each gone after its time", async () => {
    await newPage();
    await page.clock.install();
    await fresh({ scenario: { FAKE_VORN_CATALOG: "bad-entry" }, wait: "Error" });
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    await page.clock.runFor(6000);
    const titles = () => toasts().locator(".toast strong").allTextContents();
    assert.deepEqual(await titles(), []);

    for (const mode of ["Pro", "Easy", "Pro", "Easy", "Pro"]) await page.getByRole("radio", { name: mode }).click();
    assert.deepEqual(await titles(), ["Easy mode", "Pro mode", "Easy mode", "Pro mode"]);
    await toasts().getByRole("button", { name: "Dismiss notification" }).first().click();
    assert.deepEqual(await titles(), ["Pro mode", "Easy mode", "Pro mode"]);
    await page.clock.runFor(3599);
    assert.equal((await titles()).length, 3);
    await page.clock.runFor(1);
    assert.deepEqual(await titles(), []);

    // An error stays longer than the others.
    await page.getByRole("button", { name: "Reconnect" }).click();
    await toasts().getByText("CLI unavailable").waitFor();
    await page.getByRole("radio", { name: "Easy" }).click();
    assert.deepEqual(await titles(), ["CLI unavailable", "Easy mode"]);
    await page.clock.runFor(3600);
    assert.deepEqual(await titles(), ["CLI unavailable"]);
    await page.clock.runFor(2399);
    assert.deepEqual(await titles(), ["CLI unavailable"]);
    await page.clock.runFor(1);
    assert.deepEqual(await titles(), []);
    await newPage();
  });
});
