// Projects, project packages, templates, Comfy import and program compilation in Chromium,
// served by ostrel-harness with the fake runtime and the fake workflow tools, used as a new user
// would: the first save, opening, export and import, templates, a Comfy workflow, a compilation,
// and what remains without workflow tools.
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { binDir, jsonViewText, launchChromium, startHarness, stopHarness } from "./support.mjs";

const GRAPH_KIND = "vorn.run/workflow-graph";
const PACKAGE_CONTRACT = "vorn.run/graph-ostrel-project.v1";

const myFlow = {
  schema_version: 1,
  kind: GRAPH_KIND,
  name: "My Flow!",
  inputs: { greeting: { type: "string", required: true } },
  execution: { max_parallel_nodes: 1 },
  nodes: [{ id: "hello", kind: "text.template", arguments: { template: "{g}, world", values: { g: { $ref: "inputs.greeting" } } } }],
  outputs: { text: { $ref: "nodes.hello.outputs.text" } },
  metadata: {},
};

// A program of two steps over one module: it compiles into two nodes.
const greetingProgram = {
  schema_version: 1,
  kind: "vorn.run/workflow-program",
  name: "Greetings",
  inputs: {},
  modules: {
    greet: {
      parameters: ["name"],
      nodes: [{ id: "say", kind: "text.template", arguments: { template: "Hello {name}", values: { name: { $param: "name" } } } }],
      outputs: { text: { $ref: "nodes.say.outputs.text" } },
    },
  },
  steps: [
    { id: "first", module: "greet", arguments: { name: "Ada" } },
    { id: "second", module: "greet", arguments: { name: "Lin" } },
  ],
  outputs: { first: { $ref: "steps.first.outputs.text" }, second: { $ref: "steps.second.outputs.text" } },
};

// The default text-to-image workflow as the ComfyUI editor saves it.
const comfyWorkflow = {
  last_node_id: 9,
  last_link_id: 9,
  nodes: [
    { id: 4, type: "CheckpointLoaderSimple", pos: [26, 474], size: [315, 98], outputs: [{ name: "MODEL", type: "MODEL", links: [1] }], widgets_values: ["sd_xl_base_1.0.safetensors"] },
    { id: 6, type: "CLIPTextEncode", pos: [415, 186], size: [422, 164], widgets_values: ["a lighthouse at dusk, oil painting"] },
    { id: 7, type: "CLIPTextEncode", pos: [413, 389], size: [425, 180], widgets_values: ["blurry, low quality"] },
    { id: 5, type: "EmptyLatentImage", pos: [473, 609], size: [315, 106], widgets_values: [256, 192, 1] },
    { id: 3, type: "KSampler", pos: [863, 186], size: [315, 262], widgets_values: [156680208, "randomize", 20, 8, "euler", "normal", 1] },
    { id: 8, type: "VAEDecode", pos: [1209, 188], size: [210, 46] },
    { id: 9, type: "SaveImage", pos: [1451, 189], size: [210, 58], widgets_values: ["ComfyUI"] },
  ],
  links: [
    [1, 4, 0, 3, 0, "MODEL"],
    [4, 6, 0, 3, 1, "CONDITIONING"],
    [6, 7, 0, 3, 2, "CONDITIONING"],
    [2, 5, 0, 3, 3, "LATENT"],
    [7, 3, 0, 8, 0, "LATENT"],
    [9, 8, 0, 9, 0, "IMAGE"],
  ],
  groups: [],
  config: {},
  extra: {},
  version: 0.4,
};

const jsonFile = (name, value) => ({ name, mimeType: "application/json", buffer: Buffer.from(typeof value === "string" ? value : JSON.stringify(value)) });

describe("projects, packages, templates and imports in the browser", () => {
  let home, workspace, runtime, tools, harness, browser, context, page;
  const problems = [];

  async function newPage() {
    await context?.close();
    context = await browser.newContext({ viewport: { width: 1400, height: 900 }, acceptDownloads: true });
    page = await context.newPage();
    page.setDefaultTimeout(15000);
    page.on("pageerror", (error) => problems.push(String(error)));
    page.on("dialog", (dialog) => void (dialog.type() === "beforeunload" ? dialog.accept() : dialog.dismiss()));
  }

  // A clean start in Pro mode: nothing else in browser storage.
  async function fresh() {
    if (!page.url().startsWith(harness.url)) await page.goto(harness.url);
    await page.evaluate(() => {
      // A copy the last page still owed is written now, not over this one on the reload.
      window.dispatchEvent(new Event("pagehide"));
      localStorage.clear();
      localStorage.setItem("vorn-ostrel-mode", "pro");
    });
    await page.reload();
    await health("Ready");
  }

  const health = (word) => page.locator(".health-chip").getByText(word, { exact: true }).waitFor();
  const button = (name, options = {}) => page.getByRole("button", { name, exact: true, ...options });
  const toolbar = () => page.getByRole("toolbar", { name: "Workflow commands" });
  const tab = (name) => page.getByRole("tab", { name, exact: true });
  // The library has an Inputs tab too.
  const jsonTab = (name) => page.getByRole("tablist", { name: "JSON document" }).getByRole("tab", { name, exact: true });
  const drawer = () => page.getByRole("region", { name: "Diagnostics" });
  const drawerTitle = () => drawer().locator(".drawer-title").textContent();
  // Not every operation opens the drawer; the person opens it to read the entries.
  async function drawerRows() {
    const show = drawer().getByRole("button", { name: "Show diagnostics" });
    if ((await show.count()) > 0) await show.click();
    return drawer()
      .locator(".drawer-row div")
      .evaluateAll((rows) => rows.map((row) => [row.querySelector("strong").textContent, row.querySelector("p").textContent]));
  }
  const toast = (title) => page.getByRole("region", { name: "Notifications" }).locator(".toast").filter({ has: page.locator("strong", { hasText: title }) }).last();
  const toastMessage = async (title) => (await toast(title).locator("p").textContent()).trim();
  const heading = () => page.getByRole("heading", { level: 1 });
  const saveState = async () => (await page.locator(".save-state").textContent()).trim();
  const comfyPicker = () => page.locator('input[type="file"][aria-label="Import ComfyUI workflow"]');

  async function applyWorkflow(graph, inputs) {
    await tab("JSON").click();
    await jsonTab("Workflow").click();
    await page.getByRole("textbox", { name: "Workflow JSON" }).fill(JSON.stringify(graph, null, 2));
    await button("Apply").click();
    await page.getByRole("region", { name: "Canvas" }).waitFor();
    if (inputs) {
      await tab("JSON").click();
      await jsonTab("Inputs").click();
      await page.getByRole("textbox", { name: "Inputs JSON" }).fill(JSON.stringify(inputs));
      await button("Apply").click();
      await page.getByRole("region", { name: "Canvas" }).waitFor();
    }
  }

  // What the JSON view shows of the present document.
  async function shown(tabName) {
    await tab("JSON").click();
    await jsonTab(tabName).click();
    const text = await jsonViewText(page);
    await tab("Canvas").click();
    return JSON.parse(text);
  }

  async function exportPackage() {
    const download = page.waitForEvent("download");
    await toolbar().getByRole("button", { name: "Export project file" }).click();
    const file = await download;
    return { name: file.suggestedFilename(), text: readFileSync(await file.path(), "utf8") };
  }

  async function importPackage(file) {
    const chooser = page.waitForEvent("filechooser");
    await toolbar().getByRole("button", { name: "Import project file" }).click();
    await (await chooser).setFiles(file);
  }

  async function paletteRun(query) {
    await page.keyboard.press("Control+k");
    await page.getByRole("combobox", { name: "Search commands" }).fill(query);
    await page.keyboard.press("Enter");
  }

  const projectFile = (path, suffix) => join(workspace, `${path}.${suffix}.json`);
  const readProjectFile = (path, suffix) => JSON.parse(readFileSync(projectFile(path, suffix), "utf8"));

  async function configure(request) {
    const reply = await page.evaluate((configuration) => window.__OSTREL__.invoke("ostrel_configure", { request: configuration }), request);
    assert.equal(reply.onboarding_complete, true);
  }

  before(async () => {
    home = mkdtempSync(join(tmpdir(), "ostrel-projects-e2e-"));
    const appData = join(home, "app-data");
    workspace = join(home, "workspace");
    mkdirSync(appData, { recursive: true });
    runtime = join(binDir, "fake-vorn-run");
    tools = join(binDir, "fake-vorn-dataset-tools");
    writeFileSync(
      join(appData, "config.json"),
      JSON.stringify({ schema_version: 1, onboarding_complete: true, workspace, vorn_run_command: runtime, workflow_tools_command: tools }),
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

  test("the first save asks for a path from the name, saves the sibling files, and Open lists and opens it clean", async () => {
    await fresh();
    await toolbar().getByRole("button", { name: "Open workflow" }).click();
    await page.getByRole("dialog", { name: "Open workflow" }).getByText("No saved projects").waitFor();
    await button("Close open dialog").click();

    await applyWorkflow(myFlow, { greeting: "Hello" });
    assert.equal(await saveState(), "Unsaved changes");
    await page.keyboard.press("Control+s");
    const dialog = page.getByRole("dialog", { name: "Save workflow" });
    const path = dialog.getByRole("textbox", { name: "Project path" });
    assert.equal(await path.inputValue(), "workflows/my-flow");
    await dialog.getByRole("button", { name: "Save", exact: true }).click();
    await toast("Workflow saved").waitFor();
    assert.equal(await toastMessage("Workflow saved"), "workflows/my-flow");
    assert.equal(await dialog.count(), 0);
    assert.equal(await drawerTitle(), "Saved");
    assert.deepEqual(await drawerRows(), [["Project saved", "workflows/my-flow"]]);
    assert.equal(await saveState(), "No changes");
    assert.equal(await heading().getAttribute("title"), "workflows/my-flow");

    // The files hold what the page showed; a document without a program writes no program file.
    assert.deepEqual(readProjectFile("workflows/my-flow", "workflow"), await shown("Workflow"));
    assert.deepEqual(readProjectFile("workflows/my-flow", "inputs"), await shown("Inputs"));
    assert.deepEqual(readProjectFile("workflows/my-flow", "ostrel"), JSON.parse((await exportPackage()).text).sidecar);
    assert.equal(existsSync(projectFile("workflows/my-flow", "program")), false);

    // Later saves go to the same path without asking.
    await applyWorkflow({ ...myFlow, metadata: { revision: 2 } });
    await button("Unsaved changes").click();
    await page.locator(".save-state").getByText("No changes").waitFor();
    assert.deepEqual(readProjectFile("workflows/my-flow", "workflow").metadata, { revision: 2 });

    await toolbar().getByRole("button", { name: "New workflow" }).click();
    await heading().getByText("Untitled workflow").waitFor();
    await toolbar().getByRole("button", { name: "Open workflow" }).click();
    const open = page.getByRole("dialog", { name: "Open workflow" });
    const row = open.getByRole("button", { name: /my-flow/ });
    assert.match(await row.textContent(), /^my-flowworkflows\/my-flow\S+/);
    await row.click();
    await toast("Workflow opened").waitFor();
    assert.equal(await toastMessage("Workflow opened"), "workflows/my-flow");
    assert.equal(await open.count(), 0);
    assert.equal(await heading().textContent(), "My Flow!");
    assert.equal(await saveState(), "No changes");
    // Opening is one step back to the new workflow it replaced, which had nothing unsaved to offer.
    assert.equal(await toolbar().getByRole("button", { name: "Undo (Ctrl+Z)" }).isEnabled(), true);
    assert.equal(await toast("Workflow replaced").count(), 0);
    assert.deepEqual(await shown("Inputs"), { greeting: "Hello" });
    assert.deepEqual(problems, []);
  });

  test("New on an unsaved project replaces it at once; the toast's Undo and Ctrl+Z bring it back with its path and unsaved mark", async () => {
    await fresh();
    await applyWorkflow(myFlow, { greeting: "Hello" });
    await page.keyboard.press("Control+s");
    const dialog = page.getByRole("dialog", { name: "Save workflow" });
    await dialog.getByRole("textbox", { name: "Project path" }).fill("workflows/replaced");
    await dialog.getByRole("button", { name: "Save", exact: true }).click();
    await toast("Workflow saved").waitFor();
    await applyWorkflow({ ...myFlow, name: "My Flow, edited" }, { greeting: "Hi" });
    const restored = async () => {
      await heading().getByText("My Flow, edited").waitFor();
      assert.equal(await saveState(), "Unsaved changes");
      assert.equal(await heading().getAttribute("title"), "workflows/replaced");
    };
    const replaced = async () => {
      await heading().getByText("Untitled workflow").waitFor();
      assert.equal(await saveState(), "No changes");
    };

    await toolbar().getByRole("button", { name: "New workflow" }).click();
    await replaced();
    assert.equal(await toastMessage("Workflow replaced"), "The previous workflow had unsaved changes. Undo brings it back.");
    await toast("Workflow replaced").getByRole("button", { name: "Undo" }).click();
    await restored();
    await page.keyboard.press("Control+Shift+Z");
    await replaced();
    await page.keyboard.press("Control+z");
    await restored();
    assert.deepEqual(await shown("Inputs"), { greeting: "Hi" });

    // A save goes to its path without asking.
    await page.keyboard.press("Control+s");
    await page.locator(".save-state").getByText("No changes").waitFor();
    assert.equal(await toastMessage("Workflow saved"), "workflows/replaced");
    assert.equal(readProjectFile("workflows/replaced", "workflow").name, "My Flow, edited");
    assert.deepEqual(problems, []);
  });

  test("a package exports as <slug>.vorngraph.json and imports back equal; a damaged file changes nothing", async () => {
    await fresh();
    await applyWorkflow({ ...myFlow, name: "Portrait Batch" }, { greeting: "Hi" });
    const exported = await exportPackage();
    assert.equal(exported.name, "portrait-batch.vorngraph.json");
    assert.match(exported.text, /^\{\n {2}"contract_version": "vorn\.run\/graph-ostrel-project\.v1",\n {2}"graph": \{\n/);
    assert.ok(exported.text.endsWith("}\n") && !exported.text.endsWith("\n\n"));
    assert.equal(await drawerTitle(), "Exported");
    assert.deepEqual(await drawerRows(), [["Project exported", "portrait-batch.vorngraph.json"]]);
    assert.equal(await toastMessage("Project exported"), "portrait-batch.vorngraph.json");
    assert.equal(await saveState(), "Unsaved changes", "an export is no save");

    await toolbar().getByRole("button", { name: "New workflow" }).click();
    await importPackage({ name: exported.name, mimeType: "application/json", buffer: Buffer.from(exported.text) });
    await toast("Project imported").waitFor();
    assert.equal(await toastMessage("Project imported"), "portrait-batch.vorngraph.json");
    assert.equal(await heading().textContent(), "Portrait Batch");
    assert.equal(await saveState(), "Unsaved changes");
    assert.equal(await drawerTitle(), "Imported");
    // The cards the package had no places for got theirs; all else comes back as it was.
    const placed = JSON.parse((await exportPackage()).text);
    const sent = JSON.parse(exported.text);
    assert.deepEqual([Object.keys(placed.sidecar.nodes), Object.keys(placed.sidecar.inputs), Object.keys(placed.sidecar.outputs)], [["hello"], ["greeting"], ["text"]]);
    assert.deepEqual({ ...placed, sidecar: { ...placed.sidecar, nodes: {}, inputs: {}, outputs: {} } }, sent);
    const placedText = `${JSON.stringify(placed, null, 2)}\n`;
    await toolbar().getByRole("button", { name: "New workflow" }).click();
    await heading().getByText("Untitled workflow").waitFor();
    await importPackage({ name: exported.name, mimeType: "application/json", buffer: Buffer.from(placedText) });
    await heading().getByText("Portrait Batch").waitFor();
    assert.equal((await exportPackage()).text, placedText, "a package whose cards all have places comes back the same file");

    const before = await shown("Workflow");
    for (const [file, message] of [
      [jsonFile("broken.vorngraph.json", '{ "graph": '), /^Invalid broken\.vorngraph\.json: /],
      [jsonFile("future.vorngraph.json", { ...JSON.parse(exported.text), contract_version: "vorn.run/graph-ostrel-project.v2" }), /^project package must use vorn\.run\/graph-ostrel-project\.v1$/],
    ]) {
      await importPackage(file);
      await drawer().locator(".drawer-row p").filter({ hasText: message }).waitFor();
      assert.equal(await drawerTitle(), "Import failed");
      assert.equal(await toastMessage("Import failed"), (await drawerRows())[0][1]);
      assert.deepEqual(await shown("Workflow"), before);
      assert.equal(await saveState(), "Unsaved changes");
    }
  });

  test("an imported package keeps its program, warns of models not installed, and its first save writes all four files", async () => {
    await fresh();
    const graph = {
      ...myFlow,
      name: "Needs Models",
      nodes: [
        ...myFlow.nodes,
        { id: "licensed", kind: "image.generate", arguments: { prompt: "a", model: "image-xl-licensed" } },
        { id: "unsupported", kind: "image.generate", arguments: { prompt: "b", model: "mlx-only-model" } },
        { id: "installed", kind: "image.generate", arguments: { prompt: "c", model: "image-krea2-turbo" } },
      ],
    };
    const projectPackage = { contract_version: PACKAGE_CONTRACT, graph, inputs: { greeting: "Hey" }, program: greetingProgram };
    await importPackage(jsonFile("needs-models.json", projectPackage));
    await toast("This graph needs 2 models you haven’t installed").waitFor();
    assert.equal(
      await toastMessage("This graph needs 2 models you haven’t installed"),
      "image-xl-licensed, mlx-only-model. Choose another model on the node or use an executor with the required model.",
    );
    assert.equal(await heading().textContent(), "Needs Models");

    await toolbar().getByRole("button", { name: "Save workflow (Ctrl+S)" }).click();
    const path = page.getByRole("dialog", { name: "Save workflow" }).getByRole("textbox", { name: "Project path" });
    assert.equal(await path.inputValue(), "workflows/needs-models");
    await path.fill("imported/needs-models");
    await page.keyboard.press("Enter");
    await toast("Workflow saved").waitFor();
    assert.deepEqual(readProjectFile("imported/needs-models", "workflow"), graph);
    assert.deepEqual(readProjectFile("imported/needs-models", "inputs"), { greeting: "Hey" });
    assert.equal(readProjectFile("imported/needs-models", "ostrel").kind, "vorn.run/workflow-editor");
    assert.deepEqual(readProjectFile("imported/needs-models", "program"), greetingProgram);
  });

  test("a template is prepared in its dialog and becomes a new unsaved workflow with the values given there", async () => {
    await fresh();
    await applyWorkflow(myFlow);
    await paletteRun("tone demo");
    const dialog = page.getByRole("dialog", { name: "Tone demo" });
    const frequency = dialog.getByRole("group", { name: "frequency" });
    assert.equal(await frequency.locator(".template-field-head").textContent(), "frequencynumber");
    const box = frequency.getByRole("spinbutton", { name: "frequency" });
    assert.equal(await box.inputValue(), "440");
    await box.fill("880");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    assert.equal(await heading().textContent(), "My Flow!", "Cancel keeps the document");

    await paletteRun("tone demo");
    await box.fill("880");
    await dialog.getByRole("button", { name: "Create workflow" }).click();
    await toast("Template loaded").waitFor();
    assert.equal(await toastMessage("Template loaded"), "Tone demo");
    assert.equal(await heading().textContent(), "Tone demo");
    assert.equal(await saveState(), "Unsaved changes");
    assert.equal(await heading().getAttribute("title"), "Tone demo", "no project path");
    assert.equal(await drawerTitle(), "Template loaded");
    assert.deepEqual(await drawerRows(), [["Template loaded", "tone-demo"]]);
    assert.deepEqual(await shown("Inputs"), { frequency: 880 });
    // The workflow it replaced, unsaved, is one undo away.
    await toolbar().getByRole("button", { name: "Undo (Ctrl+Z)" }).click();
    await heading().getByText("My Flow!").waitFor();
    assert.equal(await saveState(), "Unsaved changes");
  });

  test("a template's cards, which come without places, are laid out so that none covers another", async () => {
    await fresh();
    await paletteRun("text greeting");
    await page.getByRole("dialog", { name: "Text greeting" }).getByRole("button", { name: "Create workflow" }).click();
    await toast("Template loaded").waitFor();
    for (const id of ["graph-input:name", "greeting", "graph-output:greeting"]) await page.locator(`.react-flow__node[data-id='${id}']`).waitFor();
    const covering = await page.evaluate(() => {
      const cards = [...document.querySelectorAll(".react-flow__node")].map((card) => [card.dataset.id, card.getBoundingClientRect()]);
      const over = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
      return cards.flatMap(([id, box], i) => cards.slice(i + 1).filter(([, other]) => over(box, other)).map(([other]) => `${id} over ${other}`));
    });
    assert.deepEqual(covering, []);
  });

  test("publishing the current graph as a template with its defaults and tags", async () => {
    await fresh();
    await applyWorkflow({ ...myFlow, name: "Portrait Batch" }, { greeting: "Hi" });
    // The library's Templates tab offers the publish button (Pro mode).
    await page.getByRole("complementary", { name: "Library" }).getByRole("tab", { name: "Templates" }).click();
    await page.getByRole("button", { name: "Publish workflow template" }).click();
    const dialog = page.getByRole("dialog", { name: "Publish workflow template" });
    const field = (name) => dialog.getByRole("textbox", { name, exact: true });
    assert.deepEqual(
      [await field("Template ID").inputValue(), await field("Title").inputValue(), await field("Description").inputValue(), await field("Tags").inputValue()],
      ["portrait-batch", "Portrait Batch", "Reusable Portrait Batch workflow.", ""],
    );
    await field("Tags").fill(" portrait , ,video");
    await dialog.getByRole("button", { name: "Publish", exact: true }).click();
    await toast("Template published").waitFor();
    assert.equal(await toastMessage("Template published"), "Portrait Batch");
    assert.equal(await dialog.count(), 0);
    assert.deepEqual(await drawerRows(), [["Template published", "portrait-batch"]]);
    const published = JSON.parse(readFileSync(join(workspace, ".vorn-graph-ostrel/templates/portrait-batch.template.json"), "utf8"));
    assert.deepEqual([published.title, published.tags], ["Portrait Batch", ["portrait", "video"]]);

    // The refreshed catalog lists the local template first, in place of the tools' own of that id.
    await page.keyboard.press("Control+k");
    await page.getByRole("combobox", { name: "Search commands" }).fill("portrait");
    const items = page.getByRole("group", { name: "Templates" }).getByRole("option");
    assert.deepEqual(await items.locator(".palette-item-title").allTextContents(), ["Portrait Batch"]);
    await page.keyboard.press("Escape");
  });

  test("a Comfy workflow file is inspected, its report shown, and imported with the managed model typed", async () => {
    await fresh();
    await applyWorkflow(myFlow);
    // The library's Templates tab opens the picker.
    const library = page.getByRole("complementary", { name: "Library" });
    await library.getByRole("tab", { name: "Templates" }).click();
    const [chooser] = await Promise.all([page.waitForEvent("filechooser"), library.getByRole("button", { name: "Import ComfyUI workflow", exact: true }).click()]);
    await chooser.setFiles(jsonFile("lighthouse.json", comfyWorkflow));
    const dialog = page.getByRole("dialog", { name: "Import ComfyUI workflow" });
    const model = dialog.getByRole("textbox", { name: "Managed model ID" });
    assert.equal(await model.inputValue(), "image-krea2-turbo");
    const report = JSON.parse(await dialog.getByLabel("Inspection report").textContent());
    assert.deepEqual([report.status, report.format, report.node_count, report.models], ["ok", "ui", 7, ["sd_xl_base_1.0.safetensors"]]);
    assert.match(await dialog.getByLabel("Inspection report").textContent(), /^\{\n {2}"diagnostics": \[/);

    await model.fill("video-lite-v1");
    await dialog.getByRole("button", { name: "Import", exact: true }).click();
    await toast("ComfyUI workflow imported").waitFor();
    assert.equal(await toastMessage("ComfyUI workflow imported"), "Review the import report in diagnostics.");
    assert.equal(await dialog.count(), 0);
    assert.equal(await drawerTitle(), "Comfy import");
    assert.deepEqual(await drawerRows(), [
      ["Negative prompt dropped", "The negative prompt has no counterpart in image.generate and is left out."],
      ["Checkpoint replaced", "The checkpoint sd_xl_base_1.0.safetensors is replaced by a managed model."],
    ]);
    assert.equal(await heading().textContent(), "Imported comfy-workflow");
    assert.equal(await saveState(), "Unsaved changes");
    const graph = await shown("Workflow");
    assert.equal(graph.nodes.find((node) => node.id === "image").arguments.model, "video-lite-v1");
    assert.deepEqual(await shown("Inputs"), { prompt: "a lighthouse at dusk, oil painting", seed: 156680208, width: 256, height: 192 });

    // A document that is no Comfy workflow still shows what the inspection said; the model typed last stays.
    await comfyPicker().setInputFiles(jsonFile("notes.json", { notes: [] }));
    assert.equal(await model.inputValue(), "video-lite-v1");
    assert.equal(JSON.parse(await dialog.getByLabel("Inspection report").textContent()).status, "invalid");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await heading().textContent(), "Imported comfy-workflow");
  });

  test("the program view compiles the document's program into its graph, undone in one step", async () => {
    await fresh();
    await importPackage(jsonFile("program.vorngraph.json", { contract_version: PACKAGE_CONTRACT, graph: myFlow, inputs: { greeting: "Hi" }, program: greetingProgram }));
    await toast("Project imported").waitFor();
    await tab("Program").click();
    await page.getByRole("button", { name: "Compile workflow" }).click();
    await drawer().locator(".drawer-title").getByText("Program compiled").waitFor();
    const [[title, message]] = await drawerRows();
    assert.equal(title, "Program compiled");
    assert.equal(JSON.parse(message).status, "compiled");
    assert.equal(await tab("Canvas").getAttribute("aria-selected"), "true");
    const compiled = await shown("Workflow");
    assert.deepEqual(compiled.nodes.map((node) => node.id), ["first-say", "second-say"]);
    assert.deepEqual(await shown("Inputs"), { greeting: "Hi" });
    await page.keyboard.press("Control+z");
    assert.deepEqual((await shown("Workflow")).nodes.map((node) => node.id), ["hello"]);
  });

  test("without workflow tools: templates and Comfy import are unavailable, local templates still load", async () => {
    const bare = join(home, "bare-workspace");
    await page.goto(harness.url);
    await configure({ workspace: bare, vorn_run_command: runtime, workflow_tools_command: "", onboarding_complete: true });
    try {
      await fresh();
      const libraryTab = page.getByRole("complementary", { name: "Library" }).getByRole("tab", { name: "Templates" });
      if ((await libraryTab.count()) > 0) {
        await libraryTab.click();
        await page.getByText("Templates and ComfyUI import are unavailable in this environment.").waitFor();
        assert.equal(await page.getByRole("button", { name: "Import ComfyUI workflow" }).isDisabled(), true);
      }
      await page.keyboard.press("Control+k");
      assert.equal(await page.getByRole("group", { name: "Templates" }).count(), 0);
      await page.keyboard.press("Escape");

      await comfyPicker().setInputFiles(jsonFile("lighthouse.json", comfyWorkflow));
      await toast("ComfyUI inspection failed").waitFor();
      assert.equal(await toastMessage("ComfyUI inspection failed"), "workflow tools are unavailable");
      assert.equal(await page.getByRole("dialog").count(), 0);

      // A template package kept in the workspace is listed and loads without the tools.
      const templates = join(bare, ".vorn-graph-ostrel/templates");
      const graph = { ...myFlow, name: "Local greeting" };
      writeFileSync(join(templates, "local-greeting.workflow.json"), JSON.stringify(graph));
      writeFileSync(join(templates, "local-greeting.inputs.json"), JSON.stringify({ greeting: "Hoi" }));
      writeFileSync(
        join(templates, "local-greeting.template.json"),
        JSON.stringify({
          contract_version: "vorn.run/graph-template-package.v1",
          id: "local-greeting",
          title: "Local greeting",
          description: "Kept in the workspace.",
          tags: ["text"],
          graph: "local-greeting.workflow.json",
          inputs: "local-greeting.inputs.json",
        }),
      );
      await fresh();
      await paletteRun("local greeting");
      const dialog = page.getByRole("dialog", { name: "Local greeting" });
      assert.equal(await dialog.getByRole("textbox", { name: "greeting" }).inputValue(), "Hoi");
      await dialog.getByRole("button", { name: "Create workflow" }).click();
      await toast("Template loaded").waitFor();
      assert.deepEqual(await shown("Inputs"), { greeting: "Hoi" });
    } finally {
      await configure({ workspace, vorn_run_command: runtime, workflow_tools_command: tools, onboarding_complete: true });
    }
  });
});
