// Runs in Chromium through ostrel-harness with the fake runtime, used as a new user would: a small
// graph started with the button and the shortcut, the run bar through a run's states, the canvas
// run after an edit, an undo and a reload, and the Runs view's cancel, resume, retry and download.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { launchChromium, startScenarioHarness, stopHarness } from "./support.mjs";

const GRAPH_KIND = "vorn.run/workflow-graph";
const graphOf = (name, nodes, outputs) => ({ schema_version: 1, kind: GRAPH_KIND, name, inputs: {}, execution: { max_parallel_nodes: 1 }, nodes, outputs, metadata: {} });
const hello = (value = "Hello") => ({ id: "hello", kind: "text.value", arguments: { value } });

const greeting = (value) =>
  graphOf(
    "Greeting",
    [hello(value), { id: "shout", kind: "text.template", arguments: { template: "{x}!", values: { x: { $ref: "nodes.hello.outputs.text" } } } }],
    { text: { $ref: "nodes.shout.outputs.text" } },
  );

const pictures = graphOf(
  "Pictures",
  [
    hello("a lighthouse"),
    { id: "gen", kind: "image.generate", arguments: { prompt: { $ref: "nodes.hello.outputs.text" }, width: 32, height: 32 } },
    { id: "up", kind: "image.upscale", arguments: { image: { $ref: "nodes.gen.outputs.image" }, factor: 2 } },
  ],
  { image: { $ref: "nodes.up.outputs.image" } },
);

describe("runs in the browser", () => {
  let env, browser, context, page;
  const problems = [];
  const ipc = [];

  async function newPage() {
    await context?.close();
    context = await browser.newContext({ viewport: { width: 1280, height: 860 }, acceptDownloads: true });
    page = await context.newPage();
    page.setDefaultTimeout(15000);
    page.on("pageerror", (error) => problems.push(String(error)));
    page.on("dialog", (dialog) => void (dialog.type() === "beforeunload" ? dialog.accept() : dialog.dismiss()));
    page.on("request", (request) => {
      const match = /\/ipc\/([^/?]+)/.exec(request.url());
      if (match) ipc.push(match[1]);
    });
  }

  // A clean start in Pro mode (the JSON view builds the graphs), with the given runtime scenario.
  async function fresh(scenario = {}) {
    env.setScenario(scenario);
    if (!page.url().startsWith(env.harness.url)) await page.goto(env.harness.url);
    await page.evaluate(() => {
      // A copy the last page still owed is written now, not over this one on the reload.
      window.dispatchEvent(new Event("pagehide"));
      localStorage.clear();
      localStorage.setItem("vorn-ostrel-mode", "pro");
    });
    await page.reload();
    await page.locator(".health-chip").getByText("Ready", { exact: true }).waitFor();
  }

  const button = (name, options = {}) => page.getByRole("button", { name, exact: true, ...options });
  const toolbar = () => page.getByRole("toolbar", { name: "Workflow commands" });
  const bar = () => page.getByRole("status", { name: "Canvas run" });
  const barState = (label) => bar().locator(".run-bar-state").getByText(label, { exact: true }).waitFor();
  const toasts = () => page.getByRole("region", { name: "Notifications" });
  const runsView = () => page.getByRole("region", { name: "Runs" });
  const pill = (state) => runsView().locator(".state-pill").getByText(state, { exact: true }).waitFor({ timeout: 20000 });
  const card = (id) => page.locator(`.react-flow__node[data-id="${id}"]`);
  const cardState = (id, label) => card(id).locator(".node-execution-state").getByText(label, { exact: true }).waitFor();
  const calls = (command) => ipc.filter((name) => name === command).length;
  const runtimeCalls = (...words) =>
    readFileSync(env.argsLog, "utf8")
      .split("\n")
      .filter((line) => line !== "" && words.every((word, i) => JSON.parse(line).argv[i] === word)).length;

  async function applyWorkflow(graph) {
    await page.keyboard.press("3");
    await page.getByRole("tab", { name: "Workflow", exact: true }).click();
    await page.getByRole("textbox", { name: "Workflow JSON" }).fill(JSON.stringify(graph, null, 2));
    await button("Apply").click();
    await page.getByRole("region", { name: "Canvas" }).waitFor();
  }

  // Every state label the run bar shows from now on, in order.
  const recordBarStates = () =>
    page.evaluate(() => {
      window.__barStates = [];
      const note = () => {
        const text = document.querySelector(".run-bar-state")?.textContent;
        if (text && window.__barStates.at(-1) !== text) window.__barStates.push(text);
      };
      new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
    });

  before(async () => {
    // A remote cancel or retry gets 3 s instead of 30 for its answer: the cancel that gets none
    // waits that long.
    env = await startScenarioHarness("ostrel-runs-e2e-", ["--remote-request-time-limit-ms", "3000"]);
    browser = await launchChromium();
    await newPage();
  });

  after(async () => {
    await browser?.close();
    await stopHarness(env?.harness);
    await env?.stop();
  });

  test("Run starts the graph: a toast, then the bar through Starting, Running and Completed with its time", async () => {
    await fresh({ FAKE_VORN_RUN_DELAY_MS: "1200" });
    await applyWorkflow(greeting());
    await recordBarStates();
    await toolbar().getByRole("button", { name: "Run" }).click();
    await toasts().getByText("Greeting on local").waitFor();
    await barState("Running");
    await bar().locator(".elapsed-time").getByText("1 s", { exact: true }).waitFor();
    assert.equal(await button("Cancel run").count(), 1);
    await barState("Completed");
    assert.deepEqual(await page.evaluate(() => window.__barStates), ["Starting", "Running", "Completed"]);
    assert.match(await bar().locator(".elapsed-time").textContent(), /^[2-9] s$/);
    assert.equal(await button("Cancel run").count(), 0);
    assert.equal(await bar().getByText("Previous run · inputs changed").count(), 0);
    assert.deepEqual(problems, []);
  });

  test("the shortcut starts one run, however often it or the palette asks while the start is under way", async () => {
    await fresh();
    await applyWorkflow(greeting("Shortcut"));
    // The start command answers late, so the presses below all fall while it is under way.
    await page.route("**/ipc/ostrel_start_run", async (route) => {
      await new Promise((resolve) => setTimeout(resolve, 1200));
      await route.continue();
    });
    const before = calls("ostrel_start_run");
    await page.keyboard.press("Control+Enter");
    await page.locator(".health-chip").getByText("Submitting", { exact: true }).waitFor();
    assert.equal(await toolbar().getByRole("button", { name: "Run" }).isDisabled(), true);
    await page.keyboard.press("Control+Enter");
    await page.keyboard.press("Control+k");
    await page.getByRole("option", { name: /^Run workflow/ }).click();
    await barState("Completed");
    await page.unroute("**/ipc/ostrel_start_run");
    assert.equal(calls("ostrel_start_run") - before, 1);
    await page.getByRole("tab", { name: "Runs", exact: true }).click();
    await pill("finished");
    assert.equal(await runsView().locator(".runs-row").count(), 2);
    // The runtime's standard error of a run that completed is its log, not an error.
    await runsView().getByLabel("Run log").getByText(/node shout \(text\.template\) finished/).waitFor();
    assert.equal(await runsView().getByLabel("Run errors").count(), 0);
    // Ctrl+A in the log takes the log's text, and no more.
    const log = runsView().getByLabel("Run log");
    await log.click();
    await page.keyboard.press("Control+a");
    // (A selection's text leaves out the block's last line end.)
    assert.equal(await page.evaluate(() => getSelection().toString()), (await log.textContent()).trimEnd());
  });

  test("an edit makes the canvas run the previous run, undo makes it the document's again, and a reload finds it", async () => {
    await fresh();
    await applyWorkflow(greeting("Undo me"));
    await toolbar().getByRole("button", { name: "Run" }).click();
    await barState("Completed");
    await cardState("shout", "Completed");
    await applyWorkflow(greeting("Edited"));
    await bar().getByText("Previous run · inputs changed").waitFor();
    await card("shout").getByText("Previous run", { exact: true }).waitFor();
    assert.equal(await card("shout").locator(".node-execution").count(), 0);
    assert.equal(await card("shout").locator(".output-value").textContent(), "Undo me!");
    await page.keyboard.press("Control+z");
    await bar().getByText("Previous run · inputs changed").waitFor({ state: "detached" });
    await cardState("shout", "Completed");
    await card("shout").getByText("Run output", { exact: true }).waitFor();

    const asked = page.waitForEvent("dialog");
    await page.reload();
    await asked;
    await page.getByRole("heading", { level: 1, name: "Greeting" }).waitFor();
    await barState("Completed");
    assert.equal(await bar().getByText("Previous run · inputs changed").count(), 0);
    await button("Run details").click();
    await runsView().locator(".runs-row.selected").waitFor();
    await pill("finished");
  });

  test("while no run matches, the search waits for the edits to pause and asks once about a run still going", async () => {
    // A remote run that stays queued: each inspection of it starts the runtime.
    await fresh({ FAKE_VORN_REMOTE_STATES: "queued" });
    await applyWorkflow(greeting("Remote"));
    await page.getByRole("combobox", { name: "Executor" }).selectOption("ssh:gpu-box");
    await toolbar().getByRole("button", { name: "Run" }).click();
    await barState("Queued");

    await page.reload();
    await page.getByRole("heading", { level: 1, name: "Greeting" }).waitFor();
    await barState("Queued");
    // A new document leaves the canvas without a run; none of the edits below matches one.
    await toolbar().getByRole("button", { name: "New workflow" }).click();
    await bar().waitFor({ state: "detached" });
    await applyWorkflow(greeting("Nothing ran this"));
    await applyWorkflow(greeting("Nor this"));
    await page.waitForTimeout(1000);
    assert.equal(await bar().count(), 0);

    const inspections = calls("ostrel_inspect_run");
    const children = runtimeCalls("run", "inspect");
    for (let i = 0; i < 24; i += 1) await page.keyboard.press(i % 2 === 0 ? "Control+z" : "Control+Shift+Z");
    await page.waitForTimeout(1200);
    assert.equal(await bar().count(), 0);
    assert.ok(calls("ostrel_inspect_run") - inspections <= 2, `${calls("ostrel_inspect_run") - inspections} inspections`);
    assert.ok(runtimeCalls("run", "inspect") - children <= 2, `${runtimeCalls("run", "inspect") - children} runtime inspections`);
  });

  test("the cards show each node's state and output; an image is pinned, compared, saved to the board and used as an input", async () => {
    await fresh();
    // Room for the three cards side by side at a readable zoom.
    await page.setViewportSize({ width: 1680, height: 1000 });
    await applyWorkflow(pictures);
    const fit = () => page.locator(".react-flow__controls-fitview").click();
    // Easy mode: the image cards show their output in their media stage, without the badge.
    const easy = async () => {
      await page.locator('[role="radio"][title="Easy mode"]').click();
      await fit();
    };
    await fit();
    const artifactCalls = calls("ostrel_artifact");
    await toolbar().getByRole("button", { name: "Run" }).click();
    await barState("Completed");
    for (const id of ["hello", "gen", "up"]) await cardState(id, "Completed");
    await easy();
    assert.equal(await card("up").locator(".node-execution").count(), 0);
    assert.equal(await card("hello").locator(".output-value").textContent(), "a lighthouse");
    const image = card("up").locator(".card-media-stage .node-output").getByRole("img", { name: "image" });
    await image.waitFor();
    assert.ok((await image.evaluate((element) => element.decode().then(() => element.naturalWidth))) > 0);
    assert.ok(calls("ostrel_artifact") > artifactCalls);
    // The generator's final image comes first, beside the preview it showed while it ran; both
    // finished nodes' outputs can be kept and reused.
    await card("gen").getByText("Run output", { exact: true }).waitFor();
    assert.equal(await card("gen").locator(".output-count").textContent(), "1 / 2");
    for (const id of ["gen", "up"]) {
      for (const name of ["Pin output", "Save to board", "Use as input"]) assert.equal(await card(id).getByRole("button", { name }).count(), 1, `${id} ${name}`);
    }

    await card("up").getByRole("button", { name: "Pin output" }).click();
    await card("up").getByRole("button", { name: "Replace pin" }).waitFor();
    await page.locator('[role="radio"][title="Pro mode"]').click();
    await applyWorkflow({ ...pictures, nodes: [hello("a harbour"), ...pictures.nodes.slice(1)] });
    await easy();
    await toolbar().getByRole("button", { name: "Run" }).click();
    await barState("Completed");
    await card("up").getByText("Run output", { exact: true }).waitFor();
    await card("up").getByRole("button", { name: "Compare outputs" }).click();
    const comparison = page.getByRole("dialog", { name: "Compare outputs" });
    for (const side of ["Pinned output", "Current output"]) await comparison.getByRole("region", { name: side }).getByRole("img").waitFor();
    assert.notEqual(
      await comparison.getByRole("region", { name: "Pinned output" }).locator(".output-settings dd").last().textContent(),
      await comparison.getByRole("region", { name: "Current output" }).locator(".output-settings dd").last().textContent(),
    );
    await page.keyboard.press("Escape");

    await card("up").getByRole("button", { name: "Save to board" }).click();
    await toasts().getByText("Saved to comparison board").waitFor();
    await card("up").getByRole("button", { name: "Use as input" }).click();
    await page.locator(".react-flow__node .graph-input-node").getByText("image", { exact: true }).waitFor();
    await page.setViewportSize({ width: 1280, height: 860 });
    assert.deepEqual(problems, []);
  });

  test("the Runs view cancels a slow run; the canvas follows", async () => {
    await fresh({ FAKE_VORN_RUN_DELAY_MS: "60000" });
    await applyWorkflow(greeting("Slow"));
    await toolbar().getByRole("button", { name: "Run" }).click();
    await barState("Running");
    await cardState("hello", "Running");
    await cardState("shout", "Waiting");
    await page.keyboard.press("5");
    await pill("running");
    await runsView().getByRole("button", { name: "Cancel", exact: true }).click();
    await pill("cancelled");
    // The worker closes the record a moment after the cancel's reply; the details follow without a refresh.
    await runsView().getByText("Run process ended in state cancelled").waitFor();
    await page.keyboard.press("1");
    await barState("Cancelled");
    await cardState("hello", "Cancelled");
    await cardState("shout", "Not run");
    await page.keyboard.press("5");
    await runsView().getByText("Cancellation requested").waitFor();
    assert.equal(await runsView().getByRole("button", { name: "Resume", exact: true }).count(), 1);
    // The node the run was on when cancelled reads as on the canvas, in its tile and its detail.
    const tile = runsView().getByRole("toolbar", { name: "Nodes" }).getByRole("button", { name: /hello/ });
    assert.equal(await tile.locator(".state-dot").getAttribute("class"), "state-dot run-cancelled");
    assert.equal(await runsView().locator(".node-inspection dd").first().textContent(), "cancelled");
    assert.equal(await runsView().getByLabel("Run errors").count(), 0);
  });

  test("Run details right after a cancel on the run bar shows the logs and outputs the run folder holds", async () => {
    await fresh({ FAKE_VORN_RUN_DELAY_MS: "1500" });
    await applyWorkflow(pictures);
    await toolbar().getByRole("button", { name: "Run" }).click();
    // The generator has written its log and its image when the run is cancelled.
    await cardState("gen", "Completed");
    await button("Cancel run").click();
    await barState("Cancelled");
    await button("Run details").click();
    await pill("cancelled");
    const view = runsView();
    await view.getByLabel("Log of hello").getByText("text: 12 characters").waitFor();
    await view.locator(".run-artifacts").getByRole("button", { name: "image", exact: true }).first().waitFor();
    await view.getByRole("toolbar", { name: "Nodes" }).getByRole("button", { name: /gen/ }).click();
    await view.getByLabel("Log of gen").getByText(/generated 32x32 image/).waitFor();
    // The worker closes the record a moment after the cancel's reply; the details follow without a refresh.
    await view.getByText("Run process ended in state cancelled").waitFor();
  });

  test("a failed local run shows its error and resumes to completion from the Runs view", async () => {
    await fresh({ FAKE_VORN_FAIL_NODE: "shout", FAKE_VORN_FAIL_NODE_ONCE: "1" });
    await applyWorkflow(greeting("Once"));
    await toolbar().getByRole("button", { name: "Run" }).click();
    await barState("Failed");
    await button("Run details").click();
    await pill("failed");
    assert.match(await runsView().getByLabel("Run errors").textContent(), /node shout failed: forced failure/);
    await runsView().getByRole("toolbar", { name: "Nodes" }).getByRole("button", { name: /shout/ }).click();
    assert.match(await runsView().getByLabel("Log of shout").textContent(), /forced failure asked for by the test/);
    for (const name of ["Retry", "Cancel"]) assert.equal(await runsView().getByRole("button", { name, exact: true }).count(), 0);
    await runsView().getByRole("button", { name: "Resume", exact: true }).click();
    await pill("finished");
    await page.keyboard.press("1");
    await barState("Completed");
  });

  test("a remote run whose executor does not answer the cancel request says so in its details", async () => {
    await fresh({ FAKE_VORN_REMOTE_STATES: "queued", FAKE_VORN_HANG_RUN_CANCEL: "1" });
    await applyWorkflow(greeting("Unanswered"));
    await page.getByRole("combobox", { name: "Executor" }).selectOption("ssh:gpu-box");
    await toolbar().getByRole("button", { name: "Run" }).click();
    await barState("Queued");
    await button("Run details").click();
    await pill("queued");
    const cancels = runtimeCalls("run", "cancel");
    await runsView().getByRole("button", { name: "Cancel", exact: true }).click();
    await pill("cancelled");
    const view = runsView();
    await view.getByRole("region", { name: "Operations" }).getByText("Cancellation requested; the executor did not answer the cancel request", { exact: true }).waitFor();
    assert.equal(
      await view.getByLabel("Run log").textContent(),
      "the executor did not answer the cancel request within 3 s; the run may still be active there",
    );
    assert.equal(runtimeCalls("run", "cancel") - cancels, 1);
  });

  test("a remote run: download its outputs, tick artifacts for a second download, preview an image, retry", async () => {
    await fresh();
    await applyWorkflow(pictures);
    await page.getByRole("combobox", { name: "Executor" }).selectOption("ssh:gpu-box");
    await toolbar().getByRole("button", { name: "Run" }).click();
    await barState("Completed");
    await button("Run details").click();
    await pill("finished");
    const view = runsView();
    assert.match(await view.locator(".run-facts").textContent(), /Remote referencessh:\/\/gpu-box\/runs\//);
    for (const name of ["Cancel", "Resume"]) assert.equal(await view.getByRole("button", { name, exact: true }).count(), 0);

    await view.getByRole("button", { name: "Download outputs", exact: true }).click();
    await toasts().getByText("Selected outputs downloaded.").waitFor();
    await view.getByRole("checkbox", { name: "Select preview" }).first().waitFor();
    await view.getByRole("checkbox", { name: "Select preview" }).first().check();
    await view.getByRole("checkbox", { name: "Select image" }).first().check();
    await view.getByRole("button", { name: "Download 2", exact: true }).click();
    await toasts().getByText("Artifacts downloaded").first().waitFor();
    await view.getByText("Artifact fetch verified").first().waitFor();

    // Image bytes come through the artifact command.
    const artifactCalls = calls("ostrel_artifact");
    await view.locator(".run-artifacts").getByRole("button", { name: "preview", exact: true }).click();
    const image = view.getByLabel("Artifact preview").getByRole("img", { name: "preview" });
    await image.waitFor();
    assert.ok((await image.evaluate((element) => element.decode().then(() => element.naturalWidth))) > 0);
    assert.equal(calls("ostrel_artifact") - artifactCalls, 1);

    await view.getByRole("button", { name: "Retry", exact: true }).click();
    await view.getByText("Remote retry requested").waitFor();
    await page.keyboard.press("1");
    await bar().waitFor();
    await barState("Completed");
  });
});
