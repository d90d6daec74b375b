// The inspectors in Chromium, served by ostrel-harness with the fake runtime (its catalog with
// every kind of field), used as a new user would: a node's fields edited one by one with the JSON
// view following and one undo reverting each, a value promoted into a value node and inlined
// back, refused renames, execution settings, groups, notes, several nodes and the graph itself.
import assert from "node:assert/strict";
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { binDir, jsonViewText, launchChromium, startHarness, stopHarness } from "./support.mjs";

// words → caption (a reference), resize and template apart.
const portraits = {
  schema_version: 1,
  kind: "vorn.run/workflow-graph",
  name: "Portraits",
  inputs: { subject: { type: "string", required: true } },
  execution: { max_parallel_nodes: 1 },
  nodes: [
    { id: "words", kind: "text.value", arguments: { value: "a cat" } },
    { id: "resize", kind: "image.resize", arguments: { image: "assets/a.png", width: 512, keep_aspect: true, fit: "contain", quality: 8 } },
    { id: "caption", kind: "text.caption", arguments: { source: { $ref: "nodes.words.outputs.text" }, api_key: { $secret: "" }, negative_prompt: "", strength: 50 } },
    { id: "template", kind: "text.template", arguments: { template: "Hello {name}", values: {} } },
  ],
  outputs: { caption: { $ref: "nodes.caption.outputs.caption" } },
  metadata: {},
};

describe("the inspectors in the browser", () => {
  let home, harness, browser, page;
  const problems = [];

  before(async () => {
    home = mkdtempSync(join(tmpdir(), "ostrel-inspectors-e2e-"));
    const appData = join(home, "app-data");
    mkdirSync(appData, { recursive: true });
    const workspace = join(home, "workspace");
    // The workspace's own catalog call (in the workspace folder) gets the entries with every field
    // kind; the start-up probes see the default catalog.
    const runtime = join(home, "vorn.run");
    writeFileSync(
      runtime,
      `#!/bin/sh\n[ "$PWD" = '${workspace}' ] && export FAKE_VORN_CATALOG=fields\nexec '${join(binDir, "fake-vorn-run")}' "$@"\n`,
    );
    chmodSync(runtime, 0o755);
    writeFileSync(join(appData, "config.json"), JSON.stringify({ schema_version: 1, onboarding_complete: true, workspace, vorn_run_command: runtime }));
    harness = await startHarness(appData, { FAKE_VORN_STATE_DIR: join(home, "fake-state") });
    browser = await launchChromium();
    const context = await browser.newContext({ viewport: { width: 1600, height: 2000 } });
    page = await context.newPage();
    page.setDefaultTimeout(15000);
    page.on("pageerror", (error) => problems.push(String(error)));
    page.on("dialog", (dialog) => void (dialog.type() === "beforeunload" ? dialog.accept() : dialog.dismiss()));
  });

  after(async () => {
    await browser?.close();
    await stopHarness(harness);
    if (home) rmSync(home, { recursive: true, force: true });
  });

  const button = (name, scope = page) => scope.getByRole("button", { name, exact: true });
  const inspector = () => page.getByRole("complementary", { name: "Inspector" });
  const heading = () => inspector().getByRole("heading", { level: 2 });
  const toasts = () => page.getByRole("region", { name: "Notifications" });
  const undo = () => page.getByRole("toolbar", { name: "Workflow commands" }).getByRole("button", { name: "Undo (Ctrl+Z)" }).click();
  const redo = () => page.getByRole("toolbar", { name: "Workflow commands" }).getByRole("button", { name: "Redo (Shift+Ctrl+Z)" }).click();
  const argument = (name) => inspector().locator(".argument-field").filter({ has: page.locator(".argument-label", { hasText: new RegExp(`^${name}\\*?$`) }) });

  // A clean start in Pro mode with the workflow applied through the JSON view, which stays open
  // in the middle while the inspector edits at the side.
  async function start(graph = portraits) {
    if (!page.url().startsWith(harness.url)) await page.goto(harness.url);
    await page.evaluate(() => {
      // A copy the last page still owed is written now, not over this one on the reload.
      window.dispatchEvent(new Event("pagehide"));
      localStorage.clear();
      localStorage.setItem("vorn-ostrel-mode", "pro");
    });
    await page.reload();
    await page.locator(".health-chip").getByText("Ready", { exact: true }).waitFor();
    await page.keyboard.press("3");
    await page.getByRole("tab", { name: "Workflow", exact: true }).click();
    // On one line: typed in pretty-printed, a graph of hundreds of nodes took the editor over 15 s under load.
    await page.getByRole("textbox", { name: "Workflow JSON" }).fill(JSON.stringify(graph));
    await button("Apply").click();
    // Laid out once, so that no card covers another; the window is tall enough to show them all.
    await page.keyboard.press("1");
    await button("Auto layout", page.getByRole("toolbar", { name: "Canvas layout" })).click();
    await page.keyboard.press("3");
  }

  const document = async () => JSON.parse(await jsonViewText(page));
  const nodeIn = async (id) => (await document()).nodes.find((node) => node.id === id);
  const argumentOf = async (id, name) => (await nodeIn(id))?.arguments[name];

  // A node is selected by a click on its card's title; the JSON view is then shown again.
  const view = (name) => page.getByRole("tablist", { name: "Views" }).getByRole("tab", { name, exact: true });
  async function selectCard(id) {
    await view("Canvas").click();
    await page.getByRole("group", { name: `Workflow node ${id}`, exact: true }).locator(".card-title").click();
    assert.equal(await inspector().locator(".inspector-heading-text p").textContent(), id);
    await view("JSON").click();
  }

  // The description Chromium's accessibility tree gives an element.
  async function accessibleDescription(locator) {
    await locator.evaluate((node) => node.setAttribute("data-described", ""));
    const cdp = await page.context().newCDPSession(page);
    try {
      const { result } = await cdp.send("Runtime.evaluate", { expression: 'document.querySelector("[data-described]")' });
      const { nodes } = await cdp.send("Accessibility.getPartialAXTree", { objectId: result.objectId, fetchRelatives: false });
      return nodes[0]?.description?.value ?? null;
    } finally {
      await cdp.detach();
      await locator.evaluate((node) => node.removeAttribute("data-described"));
    }
  }

  // One edit: the JSON view shows it, one undo takes it back, redo brings it again.
  async function editAndUndo(id, name, edit, expected) {
    const before = await argumentOf(id, name);
    await edit();
    assert.deepEqual(await argumentOf(id, name), expected, `${name} after the edit`);
    await undo();
    assert.deepEqual(await argumentOf(id, name), before, `${name} after one undo`);
    await redo();
    assert.deepEqual(await argumentOf(id, name), expected, `${name} after redo`);
  }

  test("every kind of field of a node is edited, followed by the JSON view, and undone in one step each", async () => {
    await start();
    await selectCard("resize");
    assert.equal(await heading().textContent(), "Resize image");
    const quality = argument("quality").getByRole("combobox", { name: "quality" });
    assert.deepEqual(await quality.locator("option").allTextContents(), ["Use default", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"]);
    await editAndUndo("resize", "quality", () => quality.selectOption("3"), 3);
    await editAndUndo("resize", "keep_aspect", () => argument("keep_aspect").getByRole("switch").click(), false);
    await editAndUndo("resize", "fit", () => argument("fit").getByRole("combobox").selectOption({ label: "cover" }), "cover");
    const resample = argument("resample").getByRole("combobox");
    assert.equal(await resample.isDisabled(), true);
    assert.equal(await resample.textContent(), "No choices available");

    const width = argument("width").getByRole("combobox", { name: "Width" });
    await editAndUndo("resize", "width", () => width.selectOption("1024"), 1024);
    await width.selectOption({ label: "Custom…" });
    await editAndUndo("resize", "width", () => argument("width").getByRole("spinbutton", { name: "Custom width" }).fill("640"), 640);

    await editAndUndo("resize", "image", () => argument("image").getByRole("textbox", { name: "image" }).fill("assets/b.png"), "assets/b.png");

    await selectCard("caption");
    await editAndUndo("caption", "strength", () => argument("strength").getByRole("spinbutton", { name: "strength" }).fill("75"), 75);
    assert.equal(await argument("strength").getByRole("slider", { name: "strength" }).inputValue(), "75");
    const negative = argument("negative_prompt").getByRole("textbox", { name: "negative_prompt" });
    assert.equal(await negative.getAttribute("rows"), "4");
    await editAndUndo("caption", "negative_prompt", () => negative.fill("blurry"), "blurry");
    await editAndUndo("caption", "api_key", () => argument("api_key").getByRole("textbox", { name: "Secret reference name" }).fill("hosted-key"), {
      $secret: "hosted-key",
    });

    await selectCard("template");
    await editAndUndo("template", "values", () => button("Add property", argument("values")).click(), { value_1: "" });
    await button("Add property", argument("values")).click();
    assert.deepEqual(await argumentOf("template", "values"), { value_1: "", value_2: "" });
    const key = argument("values").getByRole("textbox", { name: "Variable name" }).first();
    await key.fill("value_2");
    await key.press("Enter");
    assert.deepEqual(Object.keys(await argumentOf("template", "values")), ["value_1", "value_2"]);
    await key.fill("mood");
    await key.press("Enter");
    assert.deepEqual(Object.keys(await argumentOf("template", "values")), ["mood", "value_2"]);
    assert.deepEqual(problems, []);
  });

  test("references: only compatible sources, never one closing a cycle, and no empty reference", async () => {
    await start();
    await selectCard("words");
    // caption depends on words, so words may not refer to it.
    assert.equal(await button("Reference", inspector().getByRole("group", { name: "value source" })).getAttribute("title"), null);
    await button("Reference", inspector().getByRole("group", { name: "value source" })).click();
    assert.deepEqual(await argumentOf("words", "value"), { $ref: "inputs.subject" });
    assert.deepEqual(await argument("value").getByRole("combobox", { name: "value" }).locator("option").allTextContents(), [
      "Input / subject",
      "template / text",
    ]);
    await argument("value").getByRole("combobox").selectOption({ label: "template / text" });
    assert.deepEqual(await argumentOf("words", "value"), { $ref: "nodes.template.outputs.text" });

    await selectCard("resize");
    const reference = button("Reference", inspector().getByRole("group", { name: "quality source" }));
    assert.equal(await reference.isDisabled(), true);
    // The reason is the tooltip and what assistive technology reads after the name.
    assert.equal(await reference.getAttribute("title"), "No compatible references");
    assert.equal(await accessibleDescription(reference), "No compatible references");
    assert.equal(await argumentOf("resize", "quality"), 8);

    await start({ ...portraits, nodes: [{ ...portraits.nodes[1], arguments: { quality: { $ref: "" } } }] });
    await selectCard("resize");
    const select = argument("quality").getByRole("combobox");
    assert.equal(await select.textContent(), "No compatible references");
    assert.equal(await select.isDisabled(), true);
  });

  test("a reference select of hundreds of sources holds them all once reached for; a key and a choice move through them", async () => {
    const texts = Array.from({ length: 240 }, (_, i) => ({ id: `w${i}`, kind: "text.value", arguments: { value: `line ${i}` } }));
    const caption = { ...portraits.nodes[2], arguments: { ...portraits.nodes[2].arguments, source: { $ref: "nodes.w5.outputs.text" } } };
    await start({ ...portraits, nodes: [caption, ...texts], outputs: {} });
    // Picked in the graph's outline, as the canvas holds far more cards than the window shows.
    await view("Canvas").click();
    await page.locator(".graph-outline button").filter({ has: page.locator("code", { hasText: /^caption$/ }) }).click();
    assert.equal(await inspector().locator(".inspector-heading-text p").textContent(), "caption");
    const select = argument("source").getByRole("combobox", { name: "source" });
    assert.equal(await select.inputValue(), "nodes.w5.outputs.text");

    await select.focus();
    const values = await select.locator("option").evaluateAll((options) => options.map((option) => option.value));
    for (let i = 0; i < 240; i += 1) assert.ok(values.includes(`nodes.w${i}.outputs.text`), `w${i} listed`);
    assert.equal(new Set(values).size, values.length, "each source once");
    const next = values[values.indexOf("nodes.w5.outputs.text") + 1];
    await page.keyboard.press("ArrowDown");
    await view("JSON").click();
    assert.deepEqual(await argumentOf("caption", "source"), { $ref: next });

    await view("Canvas").click();
    await select.selectOption({ label: "w239 / text" });
    await view("JSON").click();
    assert.deepEqual(await argumentOf("caption", "source"), { $ref: "nodes.w239.outputs.text" });
    await undo();
    assert.deepEqual(await argumentOf("caption", "source"), { $ref: next });
    await view("Canvas").click();
    assert.equal(await select.inputValue(), next);
  });

  test("a constant becomes a reusable value node and is inlined back, each in one undo step", async () => {
    await start();
    await selectCard("template");
    await button("Create a reusable value for template", inspector()).click();
    assert.equal(await heading().textContent(), "Text");
    assert.equal(await inspector().locator(".inspector-heading-text p").textContent(), "template-template");
    let graph = await document();
    assert.deepEqual(graph.nodes.map((node) => node.id), ["words", "resize", "caption", "template-template", "template"]);
    assert.deepEqual(await argumentOf("template-template", "value"), "Hello {name}");
    assert.deepEqual(await argumentOf("template", "template"), { $ref: "nodes.template-template.outputs.text" });

    const reusable = inspector().getByRole("region", { name: "Reusable value" });
    assert.equal(await reusable.locator(".inspector-count").textContent(), "1");
    await button("Use value in template", reusable).click();
    assert.equal(await heading().textContent(), "Text template");
    assert.equal(await argumentOf("template", "template"), "Hello {name}");
    assert.equal(await nodeIn("template-template"), undefined);
    await undo();
    assert.deepEqual(await argumentOf("template", "template"), { $ref: "nodes.template-template.outputs.text" });
    await undo();
    graph = await document();
    assert.deepEqual(graph.nodes.map((node) => node.id), ["words", "resize", "caption", "template"]);
    assert.equal(await argumentOf("template", "template"), "Hello {name}");
  });

  test("renames are refused with the reason and the typed text stays; execution settings", async () => {
    await start();
    await selectCard("resize");
    const id = inspector().getByRole("textbox", { name: "Node ID" });
    await id.fill("Resize");
    await id.press("Enter");
    await toasts().getByText("Use a lowercase ID with letters, numbers, and hyphens.").waitFor();
    assert.equal(await id.inputValue(), "Resize");
    await id.fill("words");
    await id.press("Enter");
    await toasts().getByText("That node ID is already in use.").waitFor();
    assert.equal(await id.inputValue(), "words");
    await id.fill("scale");
    await id.press("Enter");
    assert.equal(await inspector().locator(".inspector-heading-text p").textContent(), "scale");
    assert.ok(await nodeIn("scale"));

    await button("Execution", inspector()).click();
    await inspector().getByRole("combobox", { name: "Cache" }).selectOption({ label: "Never cache" });
    const attempts = inspector().getByRole("spinbutton", { name: "Attempts" });
    assert.equal(await attempts.inputValue(), "1");
    await attempts.fill("3");
    await inspector().getByRole("spinbutton", { name: "Timeout (seconds)" }).fill("30");
    assert.deepEqual((await nodeIn("scale")).execution, { cache: "never", max_attempts: 3, timeout_seconds: 30 });
    await attempts.fill("");
    await inspector().getByRole("spinbutton", { name: "Timeout (seconds)" }).fill("");
    assert.deepEqual((await nodeIn("scale")).execution, { cache: "never" });
    // A number typed, left and undone: the box shows the document's value again, and typing the
    // same number once more is an edit again.
    for (const [name, typed, member, undone] of [
      ["Attempts", "3", "max_attempts", "1"],
      ["Timeout (seconds)", "30", "timeout_seconds", ""],
    ]) {
      const box = inspector().getByRole("spinbutton", { name });
      await box.fill(typed);
      await box.press("Tab");
      assert.equal((await nodeIn("scale")).execution[member], Number(typed), `${name} typed`);
      await undo();
      assert.equal((await nodeIn("scale")).execution[member], undefined, `${name} undone`);
      assert.equal(await box.inputValue(), undone, `${name} shown after undo`);
      await box.fill(typed);
      assert.equal((await nodeIn("scale")).execution[member], Number(typed), `${name} typed again`);
    }

    await button("Outputs", inspector()).click();
    await button("Add image as a workflow output", inspector()).click();
    assert.equal(await heading().textContent(), "image");
    assert.deepEqual((await document()).outputs.image, { $ref: "nodes.scale.outputs.image" });
    const outputId = inspector().getByRole("textbox", { name: "Output ID" });
    await outputId.fill("caption");
    await outputId.press("Enter");
    await toasts().getByText("That output ID is already in use.").waitFor();
    await inspector().getByRole("combobox", { name: "Source" }).selectOption({ label: "words / text" });
    assert.deepEqual((await document()).outputs.image, { $ref: "nodes.words.outputs.text" });
  });

  // Whether an element's text runs past its box, and whether the element runs past the panel.
  const cut = (locator) => locator.evaluate((node) => node.scrollWidth > node.clientWidth);
  const pastPanel = (locator) =>
    locator.evaluate((node) => node.getBoundingClientRect().right > node.closest(".inspector-column").getBoundingClientRect().right);

  test("long texts wrap inside the panel, or are cut and keep their whole value as tooltip", async () => {
    const long = "a-node-with-a-long-identifier-name";
    await start({
      ...portraits,
      name: "Portraits with a rather long workflow name for the heading",
      nodes: [...portraits.nodes, { id: long, kind: "text.template", arguments: { template: { $ref: "nodes.words.outputs.text" }, values: {} } }],
      outputs: { image: { $ref: "nodes.resize.outputs.image" }, "a-rather-long-output-name-here": { $ref: "nodes.resize.outputs.image" } },
    });
    await view("Canvas").click();
    const outputs = inspector().getByRole("region", { name: "Graph outputs" });
    const image = outputs.locator(".inspector-line").filter({ hasText: /^image/ }).locator("span").first();
    assert.deepEqual([await image.textContent(), await cut(image)], ["image", false]);
    const longOutput = outputs.locator(".inspector-line").filter({ hasText: /^a-rather/ }).locator("span").first();
    assert.equal(await longOutput.getAttribute("title"), "a-rather-long-output-name-here");
    for (const reference of await outputs.locator(".inspector-reference").all()) assert.equal(await cut(reference), false);
    // The outline keeps room for every node's title beside a long id, which keeps its tooltip.
    const outline = inspector().getByRole("region", { name: "Workflow outline" });
    for (const title of await outline.locator(".outline-title").all()) assert.equal(await cut(title), false, await title.textContent());
    assert.equal(await outline.locator(".outline-id", { hasText: long }).getAttribute("title"), long);
    assert.equal(await inspector().locator(".inspector-heading-text p").getAttribute("title"), "Portraits with a rather long workflow name for the heading");

    await selectCard("words");
    const reusable = inspector().getByRole("region", { name: "Reusable value" });
    for (const name of [`Use value in ${long}`, "Replace all connections with this value"]) {
      const each = button(name, reusable);
      assert.deepEqual([await cut(each), await pastPanel(each)], [false, false], name);
    }

    // At the medium width the workspace heading cuts the name before the save-state button.
    await page.setViewportSize({ width: 1000, height: 900 });
    const save = page.locator(".save-state");
    assert.ok((await save.boundingBox()).x + (await save.boundingBox()).width <= 1000, "the save-state button stays in the window");
    await page.setViewportSize({ width: 1600, height: 2000 });
  });

  test("groups, notes, several nodes and the graph have their own inspectors", async () => {
    await start();
    const layout = page.getByRole("toolbar", { name: "Canvas layout" });
    await page.keyboard.press("1");
    await button("Auto layout", layout).click();
    await button("Select all nodes", layout).click();
    assert.equal(await heading().textContent(), "4 selected");
    assert.equal(await inspector().getByRole("heading", { name: "4 selected nodes" }).count(), 1);
    assert.deepEqual(await inspector().getByRole("listitem").allTextContents(), ["words", "resize", "caption", "template"]);
    await button("Save selection", layout).click();

    await button("Group selection", layout).click();
    assert.equal(await heading().textContent(), "Group");
    await inspector().getByRole("textbox", { name: "Title" }).fill("Inputs");
    await inspector().getByRole("spinbutton", { name: "Width" }).fill("900");
    assert.deepEqual(await inspector().getByRole("listitem").allTextContents(), ["words", "resize", "caption", "template"]);
    await button("Delete group", inspector()).click();
    assert.equal(await heading().textContent(), "Workflow");

    await button("Add note", layout).click();
    assert.equal(await heading().textContent(), "Note");
    const note = inspector().getByRole("textbox", { name: "Note" });
    assert.equal(await note.inputValue(), "Add context for this workflow.");
    await note.fill("Runs nightly.");
    assert.equal(await inspector().getByLabel("Color").inputValue(), "#d4a54e");
    await undo();
    assert.equal(await note.inputValue(), "Add context for this workflow.");
    await button("Delete note", inspector()).click();

    // The graph inspector: name, parallelism, summary, outline, outputs and saved selections.
    await inspector().getByRole("textbox", { name: "Name" }).fill("Portraits at night");
    assert.equal(await page.getByRole("heading", { level: 1 }).textContent(), "Portraits at night");
    await inspector().getByRole("spinbutton", { name: "Parallel nodes" }).fill("4");
    assert.deepEqual(await inspector().getByRole("group", { name: "Workflow summary" }).locator("span").allTextContents(), [
      "4 nodes",
      "1 connection",
      "1 inputs",
      "1 outputs",
    ]);
    await button("Remove output caption", inspector()).click();
    await inspector().getByText("No graph outputs").waitFor();
    await page.keyboard.press("3");
    const graph = await document();
    assert.deepEqual([graph.name, graph.execution, graph.outputs], ["Portraits at night", { max_parallel_nodes: 4 }, {}]);
    await inspector().getByRole("button", { name: "selection 4 nodes" }).click();
    assert.equal(await heading().textContent(), "4 selected");
  });
});
