// The App view, the comparison board and the program view in Chromium, served by ostrel-harness
// with the fake runtime and workflow tools, used as a new user would: an app with no inputs, a
// sweep of variations and its runs, two saved outputs compared side by side, and a program made
// from the workflow and compiled, one undo reverting it.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { binDir, jsonViewText, launchChromium, openPage, startHarness, startWorkspace, stopHarness } from "./support.mjs";

const sweep = {
  schema_version: 1,
  kind: "vorn.run/workflow-graph",
  name: "Tiny portraits",
  inputs: { prompt: { type: "string", required: true }, seed: { type: "integer" }, steps: { type: "integer", minimum: 1, maximum: 4 } },
  execution: { max_parallel_nodes: 1 },
  nodes: [{ id: "gen", kind: "image.generate", arguments: { prompt: { $ref: "inputs.prompt" }, seed: { $ref: "inputs.seed" }, width: 8, height: 8 } }],
  outputs: { image: { $ref: "nodes.gen.outputs.image" } },
};

const sidecar = (extra = {}) => ({ schema_version: 1, kind: "vorn.run/workflow-editor", viewport: { x: 0, y: 0, zoom: 1 }, nodes: { gen: { x: 0, y: 0 } }, ...extra });

describe("the App view, board and program view in the browser", () => {
  let home, harness, browser, page;
  const problems = [];

  before(async () => {
    home = mkdtempSync(join(tmpdir(), "ostrel-app-e2e-"));
    const appData = join(home, "app-data");
    mkdirSync(appData, { recursive: true });
    const config = {
      schema_version: 1,
      onboarding_complete: true,
      workspace: join(home, "workspace"),
      vorn_run_command: join(binDir, "fake-vorn-run"),
      workflow_tools_command: join(binDir, "fake-vorn-dataset-tools"),
    };
    writeFileSync(join(appData, "config.json"), JSON.stringify(config));
    harness = await startHarness(appData, { FAKE_VORN_STATE_DIR: join(home, "fake-state") });
    browser = await launchChromium();
    page = await openPage(browser, problems);
  });

  after(async () => {
    await browser?.close();
    await stopHarness(harness);
    if (home) rmSync(home, { recursive: true, force: true });
    assert.deepEqual(problems, []);
  });

  const button = (name, scope = page) => scope.getByRole("button", { name, exact: true });
  const tab = (name) => page.getByRole("tab", { name, exact: true });
  const toasts = () => page.getByRole("region", { name: "Notifications" });
  const app = () => page.getByRole("region", { name: "App" });
  const board = () => page.getByRole("region", { name: "Board" });
  const program = () => page.getByRole("region", { name: "Program" });

  const start = (document, mode) => startWorkspace(page, harness.url, document, mode);

  test("an app without inputs, then a sweep of six variations run side by side to the end", async () => {
    await start(null);
    await tab("App").click();
    await app().getByRole("heading", { name: "Your app" }).waitFor();
    await app().getByText("0 workflow inputs").waitFor();
    await app().getByText("This workflow has no inputs.").waitFor();
    await app().getByText("To generate results, review the workflow and select").waitFor();

    await start({ graph: sweep, inputs: { prompt: "a lighthouse", steps: 2 }, sidecar: sidecar() });
    await tab("App").click();
    await app().getByRole("heading", { name: "Tiny portraits" }).waitFor();
    await app().getByRole("textbox", { name: "Prompt" }).waitFor();
    const dimension = app().getByRole("combobox", { name: "Dimension to vary" });
    assert.deepEqual(await dimension.locator("option").allTextContents(), ["Seed", "Steps"]);
    assert.equal(await dimension.inputValue(), "seed");
    const count = app().getByRole("spinbutton", { name: "Number of variations" });
    await count.fill("40");
    await button("Run ×24", app()).waitFor();
    await count.fill("6");
    await dimension.selectOption("steps");
    await button("Run ×6", app()).click();

    await toasts().getByText("Running 6 variations").waitFor();
    await toasts().getByText("Varying Steps on local").waitFor();
    await app().getByRole("heading", { name: "Variations" }).waitFor();
    assert.deepEqual(await app().locator(".app-tile figcaption").allTextContents(), ["1", "2", "2", "3", "3", "4"]);
    await app().getByText("by Steps · 6/6 done", { exact: true }).waitFor();
    await app().locator(".app-tile img").nth(5).waitFor();
    // Variations belong to the workspace: they stay across views, and Clear empties them.
    await tab("Canvas").click();
    await tab("App").click();
    await app().getByText("by Steps · 6/6 done", { exact: true }).waitFor();
    await button("Clear", app()).click();
    // A variation run with the document's own inputs (steps 2) is the document's latest run.
    await app().getByRole("heading", { name: "Results" }).waitFor();
    await app().locator(".app-card").getByRole("button", { name: /^Open / }).click();
    const preview = page.getByRole("dialog", { name: "Result preview" });
    await preview.getByRole("img").waitFor();
    await button("Close preview", preview).click();
    await preview.waitFor({ state: "detached" });
  });

  test("the board compares two saved outputs side by side; removing one is undone in one step", async () => {
    // An image a run of this workspace made, saved to the board beside two outputs of runs that are gone.
    const { runs } = await page.evaluate(() => window.__OSTREL__.invoke("ostrel_list_runs"));
    const made = runs.find((run) => run.state === "finished");
    assert.ok(made, "a finished run from the sweep");
    const item = (id, name, extra = {}) => ({ id, node_id: "gen", run_id: "gone", path: `nodes/01-gen/${name}`, name, created_at: "2026-01-01T00:00:00+00:00", ...extra });
    const items = [
      item("a", "first.png"),
      item("b", "image.png", { run_id: made.id, content_type: "image/png", model: "image-krea2-turbo", seed: "7" }),
      item("c", "third.png"),
    ];
    await start({ graph: sweep, inputs: { prompt: "a lighthouse" }, sidecar: sidecar({ board: items }) });
    await tab("Board 3").click();
    await board().getByRole("heading", { name: "Comparison board" }).waitFor();
    const cards = board().locator(".board-card");
    assert.equal(await cards.count(), 3);
    await board().getByRole("img", { name: "image.png" }).waitFor();
    assert.equal(await board().getByText("This run artifact is unavailable on this executor.").count(), 2);
    assert.deepEqual(await cards.nth(0).locator("dd").allTextContents(), ["gen", "Not recorded", "Not recorded", "gone"]);

    // Two chosen cards are shown side by side, alone, until Show all.
    await button("Compare", cards.nth(1)).click();
    assert.equal(await cards.count(), 3);
    await button("Compare", cards.nth(2)).click();
    assert.deepEqual(await cards.locator("h3").allTextContents(), ["image.png", "third.png"]);
    assert.deepEqual(await cards.getByRole("button", { name: "Selected" }).count(), 2);
    await button("Show all", board()).click();
    assert.equal(await cards.count(), 3);
    assert.equal(await cards.getByRole("button", { name: "Compare" }).count(), 3);

    await button("Remove first.png from board", board()).click();
    assert.deepEqual(await cards.locator("h3").allTextContents(), ["image.png", "third.png"]);
    await tab("Board 2").waitFor();
    await page.keyboard.press("Control+z");
    assert.equal(await cards.count(), 3);
  });

  test("a program made from the workflow is compiled into its graph, and one undo reverts the compilation", async () => {
    await start(null, "pro");
    await tab("Program").click();
    await program().getByText("No workflow program").waitFor();
    assert.equal(await button("Create from workflow", program()).isDisabled(), true);

    const greeting = {
      ...sweep,
      name: "Greeting",
      inputs: { name: { type: "string", default: "Ada" } },
      nodes: [{ id: "say", kind: "text.template", arguments: { template: "Hello {name}", values: { name: { $ref: "inputs.name" } } } }],
      outputs: { text: { $ref: "nodes.say.outputs.text" } },
    };
    await start({ graph: greeting, inputs: {}, sidecar: sidecar({ nodes: { say: { x: 0, y: 0 } } }) }, "pro");
    await tab("Program").click();
    await button("Create from workflow", program()).click();
    await program().getByRole("textbox", { name: "Program name" }).waitFor();
    const step = program().getByRole("group", { name: "Step workflow", exact: true });
    // A second step of the module, its argument typed as JSON: bad text is kept but not applied.
    await button("Add step", program()).click();
    const second = program().getByRole("group", { name: "Step workflow-2", exact: true });
    const argument = second.getByRole("textbox", { name: "name" });
    await argument.fill('"Lin');
    assert.equal(await argument.getAttribute("aria-invalid"), "true");
    await argument.fill('"Lin"');
    assert.equal(await argument.getAttribute("aria-invalid"), "false");
    await step.waitFor();

    await button("Compile workflow", program()).click();
    await page.getByRole("region", { name: "Diagnostics" }).locator(".drawer-title").getByText("Program compiled").waitFor();
    assert.equal(await tab("Canvas").getAttribute("aria-selected"), "true");
    await page.keyboard.press("3");
    const shown = async () => JSON.parse(await jsonViewText(page));
    assert.deepEqual((await shown()).nodes.map((node) => node.id), ["workflow-say", "workflow-2-say"]);
    assert.deepEqual((await shown()).nodes[1].arguments.values, { name: "Lin" });
    await page.keyboard.press("Control+z");
    assert.deepEqual((await shown()).nodes.map((node) => node.id), ["say"]);
  });
});
