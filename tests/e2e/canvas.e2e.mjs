// The graph canvas, its cards and the library in Chromium, served by ostrel-harness with the fake
// runtime, used as a new user would: drops from the library and from the desktop, connections
// made and refused, moves, deletions, quick add, inline editors and previews.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { binDir, DASH_OFFSETS, PNG, RECOVERY_KEY, sourceDir, startHarness, stopHarness } from "./support.mjs";

const { chromium } = createRequire(join(sourceDir, "web/package.json"))("playwright-core");

const graph = (nodes, extra = {}) => ({
  schema_version: 1,
  kind: "vorn.run/workflow-graph",
  name: "Canvas",
  inputs: {},
  execution: { max_parallel_nodes: 1 },
  nodes,
  outputs: {},
  metadata: {},
  ...extra,
});

const sidecar = (nodes = {}, viewport = { x: 0, y: 0, zoom: 1 }) => ({
  schema_version: 1,
  kind: "vorn.run/workflow-editor",
  viewport,
  nodes,
  inputs: {},
  outputs: {},
  groups: {},
  notes: {},
  selection_sets: {},
  promotions: {},
});

describe("the canvas in the browser", () => {
  let home, workspace, harness, browser, context, page;
  const problems = [];

  const button = (name, options = {}) => page.getByRole("button", { name, exact: true, ...options });
  const card = (id) => page.locator(`.react-flow__node[data-id="${id}"]`);
  const handle = (id, handleId, type) => card(id).locator(`.react-flow__handle.${type}[data-handleid="${handleId}"]`);
  // The recovery copy as the page would leave it: a hidden page writes a copy still due at once.
  const stored = () =>
    page.evaluate((key) => {
      window.dispatchEvent(new Event("pagehide"));
      return JSON.parse(localStorage.getItem(key) ?? "null");
    }, RECOVERY_KEY);
  const canvasBox = () => page.getByRole("region", { name: "Canvas" }).boundingBox();

  // Opens the workspace on a document of our own (as the recovery copy), in a mode.
  async function open(document, mode = "pro") {
    if (!page.url().startsWith(harness.url)) await page.goto(harness.url);
    await page.evaluate(
      ([key, text, stored]) => {
        // A copy the last page still owed is written now, not over this one on the reload.
        window.dispatchEvent(new Event("pagehide"));
        localStorage.clear();
        localStorage.setItem("vorn-ostrel-mode", stored);
        if (text) localStorage.setItem(key, text);
      },
      [RECOVERY_KEY, document ? JSON.stringify(document) : null, mode],
    );
    await page.reload();
    await page.getByRole("main", { name: "Workspace" }).waitFor();
    await page.locator(".health-chip").getByText("Ready", { exact: true }).waitFor();
    await page.locator(".react-flow__viewport").waitFor();
  }

  // The canvas point under a page point, from the widget's own transform.
  async function toCanvas(x, y) {
    const box = await canvasBox();
    const [tx, ty, zoom] = await page
      .locator(".react-flow__viewport")
      .evaluate((node) => /translate\((-?[\d.]+)px, ?(-?[\d.]+)px\) scale\(([\d.]+)\)/.exec(node.style.transform).slice(1).map(Number));
    return { x: (x - box.x - tx) / zoom, y: (y - box.y - ty) / zoom };
  }

  async function centre(locator) {
    const box = await locator.boundingBox();
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  }

  async function drag(from, to) {
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2, { steps: 4 });
    await page.mouse.move(to.x, to.y, { steps: 4 });
    await page.mouse.up();
  }

  const connectPorts = async (source, target) => drag(await centre(handle(...source, "source")), await centre(handle(...target, "target")));

  // A double click at page point `at`, and the card "Seed" finds in quick add: it lands there.
  async function quickAddSeedAt(at) {
    const point = await toCanvas(at.x, at.y);
    await page.mouse.dblclick(at.x, at.y);
    await page.getByRole("dialog", { name: "Command palette" }).getByRole("combobox").fill("Seed");
    await page.keyboard.press("Enter");
    await card("value").waitFor();
    assert.deepEqual((await stored()).sidecar.nodes.value, { x: Math.round(point.x), y: Math.round(point.y) });
  }

  before(async () => {
    home = mkdtempSync(join(tmpdir(), "ostrel-canvas-e2e-"));
    const appData = join(home, "app-data");
    workspace = join(home, "workspace");
    mkdirSync(appData, { recursive: true });
    writeFileSync(
      join(appData, "config.json"),
      JSON.stringify({ schema_version: 1, onboarding_complete: true, workspace, vorn_run_command: join(binDir, "fake-vorn-run") }),
    );
    mkdirSync(join(home, "drops"));
    for (const name of ["photo.final.png", "shot.png"]) writeFileSync(join(home, "drops", name), PNG);
    harness = await startHarness(appData, { FAKE_VORN_STATE_DIR: join(home, "fake-state"), FAKE_VORN_CATALOG: "materials" });
    browser = await chromium.launch({
      executablePath: process.env.OSTREL_CHROMIUM ?? "/usr/bin/chromium",
      args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
    });
    context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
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

  test("a catalog entry dragged from the library lands at the rounded drop point, selected", async () => {
    await open({ graph: graph([]), inputs: {}, sidecar: sidecar({}, { x: 7, y: 3, zoom: 0.7 }) });
    const box = await canvasBox();
    // A whole page pixel, as pointer events report it.
    const at = { x: Math.round(box.x + 301), y: Math.round(box.y + 233) };
    await page.getByRole("button", { name: /^Generate image/ }).dragTo(page.getByRole("region", { name: "Canvas" }), {
      targetPosition: { x: at.x - box.x, y: at.y - box.y },
    });
    await card("generate").waitFor();
    const point = await toCanvas(at.x, at.y);
    const document = await stored();
    assert.deepEqual(document.sidecar.nodes.generate, { x: Math.round(point.x), y: Math.round(point.y) });
    assert.equal(await card("generate").locator(".workflow-node").getAttribute("class"), "workflow-node cat-image selected");
    assert.equal(await page.getByRole("group", { name: "Workflow node generate" }).count(), 1);
    assert.deepEqual(problems, []);
  });

  test("compatible ports connect; a mismatched type, a node to itself and a cycle are refused", async () => {
    const nodes = [
      { id: "t", kind: "text.value", arguments: { value: "Hi" } },
      { id: "j", kind: "text.join", arguments: { parts: ["a", "b"], separator: " " } },
      { id: "n", kind: "number.value", arguments: { value: 2 } },
      { id: "i", kind: "integer.value", arguments: { value: 3 } },
    ];
    // Small enough to keep every port clear of the minimap.
    const places = { t: { x: 16, y: 16 }, j: { x: 480, y: 16 }, n: { x: 16, y: 330 }, i: { x: 480, y: 330 } };
    await open({ graph: graph(nodes), inputs: {}, sidecar: sidecar(places, { x: 0, y: 0, zoom: 0.6 }) });
    const args = async (id) => (await stored())?.graph.nodes.find((node) => node.id === id).arguments;

    await connectPorts(["t", "text"], ["j", "separator"]);
    await page.getByText("4 nodes · 1 connection").waitFor();
    assert.deepEqual((await args("j")).separator, { $ref: "nodes.t.outputs.text" });
    await connectPorts(["t", "text"], ["j", "argument:/parts/1"]);
    await page.locator(`.react-flow__edge[data-id="t:text:j:argument:/parts/1"]`).waitFor();
    assert.deepEqual((await args("j")).parts, ["a", { $ref: "nodes.t.outputs.text" }]);
    await connectPorts(["i", "value"], ["n", "value"]);
    await page.getByText("4 nodes · 2 connections").waitFor();
    assert.deepEqual((await args("n")).value, { $ref: "nodes.i.outputs.value" });

    const before = JSON.stringify(await stored());
    await connectPorts(["n", "value"], ["i", "value"]); // a number into an integer
    await connectPorts(["t", "text"], ["t", "value"]); // itself
    await connectPorts(["j", "text"], ["t", "value"]); // t feeds j already
    await connectPorts(["j", "__order-out"], ["t", "__order-in"]); // the same cycle by ordering
    await page.waitForTimeout(200);
    assert.equal(JSON.stringify(await stored()), before);

    await connectPorts(["t", "__order-out"], ["i", "__order-in"]);
    await page.locator('.react-flow__edge[data-id="order:t:i"]').waitFor();
    assert.deepEqual((await stored()).graph.nodes.find((node) => node.id === "i").depends_on, ["t"]);
  });

  test("cards snap to the grid when dragged, a selection moves together, each move is one undo step", async () => {
    const nodes = ["a", "b", "c"].map((id) => ({ id, kind: "text.value", arguments: { value: id } }));
    await open({ graph: graph(nodes), inputs: {}, sidecar: sidecar({ a: { x: 16, y: 16 }, b: { x: 400, y: 16 }, c: { x: 16, y: 300 } }, { x: 0, y: 0, zoom: 0.8 }) });
    const title = (id) => card(id).locator(".card-title");
    const from = await centre(title("a"));
    await drag(from, { x: from.x + 37, y: from.y + 23 });
    await page.waitForFunction((key) => JSON.parse(localStorage.getItem(key)).sidecar.nodes.a.x !== 16, RECOVERY_KEY);
    // 37 / 0.8 = 46.25 and 23 / 0.8 = 28.75 canvas units, on the 16-unit grid (the pointer snaps too).
    const onGrid = (position, x, y) =>
      position.x % 16 === 0 && position.y % 16 === 0 && Math.abs(position.x - x) <= 16 && Math.abs(position.y - y) <= 16;
    const moved = (await stored()).sidecar.nodes.a;
    assert.ok(onGrid(moved, 16 + 46.25, 16 + 28.75), JSON.stringify(moved));

    await title("a").click();
    await title("b").click({ modifiers: ["Control"] });
    await title("c").click({ modifiers: ["Shift"] });
    assert.equal(await page.locator(".workflow-node.selected").count(), 3);
    const start = await centre(title("b"));
    await drag(start, { x: start.x + 64, y: start.y + 32 });
    await page.waitForFunction((key) => JSON.parse(localStorage.getItem(key)).sidecar.nodes.b.x !== 400, RECOVERY_KEY);
    // 64 / 0.8 = 80 and 32 / 0.8 = 40 canvas units for each of the three.
    const together = (await stored()).sidecar.nodes;
    assert.ok(onGrid(together.a, moved.x + 80, moved.y + 40), JSON.stringify(together));
    assert.ok(onGrid(together.b, 400 + 80, 16 + 40), JSON.stringify(together));
    assert.ok(onGrid(together.c, 16 + 80, 300 + 40), JSON.stringify(together));
    await page.keyboard.press("Control+z");
    await page.waitForFunction((key) => JSON.parse(localStorage.getItem(key)).sidecar.nodes.b.x === 400, RECOVERY_KEY);
    assert.deepEqual((await stored()).sidecar.nodes, { a: moved, b: { x: 400, y: 16 }, c: { x: 16, y: 300 } });
  });

  test("Delete and Backspace remove the selection, but not while typing", async () => {
    const nodes = [
      { id: "t", kind: "text.value", arguments: { value: "Hi" } },
      { id: "g", kind: "image.generate", arguments: { prompt: { $ref: "nodes.t.outputs.text" } } },
      { id: "u", kind: "image.generate", arguments: { prompt: "a fox" } },
    ];
    await open({ graph: graph(nodes), inputs: {}, sidecar: sidecar({ t: { x: 16, y: 16 }, g: { x: 420, y: 16 }, u: { x: 16, y: 320 } }, { x: 0, y: 0, zoom: 0.7 }) });
    const prompt = page.getByRole("textbox", { name: "Prompt for u" });
    await prompt.click();
    await prompt.press("End");
    await prompt.press("Backspace");
    await page.waitForFunction((key) => JSON.parse(localStorage.getItem(key)).graph.nodes[2].arguments.prompt === "a fo", RECOVERY_KEY);
    assert.equal((await stored()).graph.nodes.length, 3);

    await card("t").locator(".card-title").click();
    await page.keyboard.press("Delete");
    await card("t").waitFor({ state: "detached" });
    const afterDelete = await stored();
    assert.deepEqual(afterDelete.graph.nodes.map((node) => node.id), ["g", "u"]);
    assert.deepEqual(afterDelete.graph.nodes[0].arguments, {});
    await page.keyboard.press("Control+z");
    await card("t").waitFor();
    assert.deepEqual((await stored()).graph.nodes[1].arguments, { prompt: { $ref: "nodes.t.outputs.text" } });

    // An edge alone, clicked and removed with Backspace.
    await page.locator('.react-flow__edge[data-id="t:text:g:prompt"]').click({ force: true });
    await page.keyboard.press("Backspace");
    await page.locator('.react-flow__edge[data-id="t:text:g:prompt"]').waitFor({ state: "detached" });
    assert.deepEqual((await stored()).graph.nodes.map((node) => node.id), ["t", "g", "u"]);
    assert.deepEqual((await stored()).graph.nodes[1].arguments, {});
  });

  // Half-way along the curve of an edge between two sideways handles: half-way between them.
  const wireMiddle = async (source, target) => {
    const [from, to] = [await centre(handle(...source, "source")), await centre(handle(...target, "target"))];
    return { x: Math.round((from.x + to.x) / 2), y: Math.round((from.y + to.y) / 2) };
  };

  test("a wire inside a group frame is clicked and deleted alone; the frame is picked where no wire is, and a drag of it carries its cards", async () => {
    const nodes = [
      { id: "t", kind: "text.value", arguments: { value: "Hi" } },
      { id: "j", kind: "text.join", arguments: { parts: ["a"], separator: { $ref: "nodes.t.outputs.text" } } },
      { id: "x", kind: "text.value", arguments: { value: "out of the frame" } },
    ];
    const places = { t: { x: 48, y: 112 }, j: { x: 560, y: 112 }, x: { x: 48, y: 640 } };
    const group = { x: 16, y: 48, width: 920, height: 520, color: "#5F8F7B", title: "Group 1", node_ids: ["t", "j"] };
    await open({ graph: graph(nodes), inputs: {}, sidecar: { ...sidecar(places, { x: 0, y: 0, zoom: 0.6 }), groups: { group } } });
    const frame = card("editor-group:group");
    const wire = page.locator('.react-flow__edge[data-id="t:text:j:separator"]');
    const frameSelected = () => frame.locator(".editor-group-node.selected").count();

    await page.mouse.click(...Object.values(await wireMiddle(["t", "text"], ["j", "separator"])));
    await page.locator('.react-flow__edge.selected[data-id="t:text:j:separator"]').waitFor();
    assert.equal(await frameSelected(), 0);
    await page.keyboard.press("Backspace");
    await wire.waitFor({ state: "detached" });
    const afterDelete = await stored();
    assert.deepEqual(Object.keys(afterDelete.sidecar.groups), ["group"]);
    assert.deepEqual(afterDelete.graph.nodes[1].arguments, { parts: ["a"] });
    await page.keyboard.press("Control+z");
    await wire.waitFor();

    // The frame's title and its inside where no wire or card is still pick the frame.
    await frame.locator(".frame-title").click();
    await frame.locator(".editor-group-node.selected").waitFor();
    const box = await canvasBox();
    await page.mouse.click(Math.round(box.x + box.width - 20), Math.round(box.y + 20));
    await frame.locator(".editor-group-node.selected").waitFor({ state: "detached" });
    const inside = await frame.boundingBox();
    const empty = { x: Math.round(inside.x + 40), y: Math.round(inside.y + inside.height - 30) };
    await page.mouse.click(empty.x, empty.y);
    await frame.locator(".editor-group-node.selected").waitFor();

    // Dragged by its empty inside, the frame takes its member cards along, one undo step.
    await drag(empty, { x: empty.x + 48, y: empty.y + 30 });
    await page.waitForFunction((key) => JSON.parse(localStorage.getItem(key)).sidecar.groups.group.x !== 16, RECOVERY_KEY);
    const moved = (await stored()).sidecar;
    const [dx, dy] = [moved.groups.group.x - 16, moved.groups.group.y - 48];
    assert.ok(dx > 40 && dy > 20, JSON.stringify(moved.groups.group));
    assert.deepEqual(moved.nodes, { t: { x: 48 + dx, y: 112 + dy }, j: { x: 560 + dx, y: 112 + dy }, x: places.x });
    for (const [id, place] of Object.entries(moved.nodes)) {
      const drawn = await toCanvas((await card(id).boundingBox()).x, (await card(id).boundingBox()).y);
      assert.ok(Math.abs(drawn.x - place.x) < 1 && Math.abs(drawn.y - place.y) < 1, `${id} is drawn where it is stored`);
    }
    await page.keyboard.press("Control+z");
    await page.waitForFunction((key) => JSON.parse(localStorage.getItem(key)).sidecar.groups.group.x === 16, RECOVERY_KEY);
    assert.deepEqual((await stored()).sidecar.nodes, places);
  });

  test("zoomed out, a wire the layer paints over a group frame is clicked as a wire", async () => {
    const nodes = [
      { id: "t", kind: "text.value", arguments: { value: "Hi" } },
      { id: "j", kind: "text.join", arguments: { parts: ["a"], separator: { $ref: "nodes.t.outputs.text" } } },
    ];
    const group = { x: 16, y: 16, width: 1600, height: 900, color: "#5F8F7B", title: "Group 1", node_ids: ["t", "j"] };
    await open({ graph: graph(nodes), inputs: {}, sidecar: { ...sidecar({ t: { x: 64, y: 96 }, j: { x: 1100, y: 500 } }, { x: 0, y: 0, zoom: 0.4 }), groups: { group } } });
    await page.locator(".low-detail-layer").waitFor();
    await page.mouse.click(...Object.values(await wireMiddle(["t", "text"], ["j", "separator"])));
    await page.locator('.react-flow__edge.selected[data-id="t:text:j:separator"]').waitFor();
    assert.equal(await card("editor-group:group").locator(".editor-group-node.selected").count(), 0);
  });

  test("a wire's end dragged off its input comes off, dropped on another input moves there, on a refused one stays; one undo step each", async () => {
    const nodes = [
      { id: "t", kind: "text.value", arguments: { value: "Hi" } },
      { id: "j", kind: "text.join", arguments: { parts: ["a"], separator: { $ref: "nodes.t.outputs.text" } } },
      { id: "n", kind: "number.value", arguments: { value: 2 } },
      { id: "k", kind: "text.join", arguments: { parts: ["b"] } },
    ];
    const places = { t: { x: 16, y: 16 }, j: { x: 480, y: 16 }, n: { x: 16, y: 400 }, k: { x: 480, y: 400 } };
    await open({ graph: graph(nodes), inputs: {}, sidecar: sidecar(places, { x: 0, y: 0, zoom: 0.6 }) });
    const args = async (id) => (await stored()).graph.nodes.find((node) => node.id === id).arguments;
    // The wire's end: its arrow head, just before the input's port.
    const wireEnd = async (id, input) => {
      const port = await handle(id, input, "target").boundingBox();
      return { x: port.x - 3, y: port.y + port.height / 2 };
    };
    const box = await canvasBox();
    const nowhere = { x: Math.round(box.x + box.width - 60), y: Math.round(box.y + 40) };

    await drag(await wireEnd("j", "separator"), nowhere);
    await page.locator('.react-flow__edge[data-id="t:text:j:separator"]').waitFor({ state: "detached" });
    assert.deepEqual(await args("j"), { parts: ["a"] });
    await page.keyboard.press("Control+z");
    await page.locator('.react-flow__edge[data-id="t:text:j:separator"]').waitFor();
    assert.deepEqual(await args("j"), { parts: ["a"], separator: { $ref: "nodes.t.outputs.text" } });

    await drag(await wireEnd("j", "separator"), await centre(handle("k", "separator", "target")));
    await page.locator('.react-flow__edge[data-id="t:text:k:separator"]').waitFor();
    assert.equal(await page.locator('.react-flow__edge[data-id="t:text:j:separator"]').count(), 0);
    assert.deepEqual([await args("j"), await args("k")], [{ parts: ["a"] }, { parts: ["b"], separator: { $ref: "nodes.t.outputs.text" } }]);

    // A text into a number is refused: the wire stays where it was, as a refused connection does.
    const before = JSON.stringify(await stored());
    await drag(await wireEnd("k", "separator"), await centre(handle("n", "value", "target")));
    await page.waitForTimeout(200);
    assert.equal(JSON.stringify(await stored()), before);
    await page.locator('.react-flow__edge[data-id="t:text:k:separator"]').waitFor();

    await page.keyboard.press("Control+z");
    await page.locator('.react-flow__edge[data-id="t:text:j:separator"]').waitFor();
    assert.deepEqual([await args("j"), await args("k")], [{ parts: ["a"], separator: { $ref: "nodes.t.outputs.text" } }, { parts: ["b"] }]);
    assert.deepEqual(problems, []);
  });

  test("zoomed out, cards and edges painted on one layer still take clicks, drags and double clicks", async () => {
    const nodes = [
      { id: "t", kind: "text.value", arguments: { value: "a fox" } },
      { id: "g", kind: "image.generate", arguments: { prompt: { $ref: "nodes.t.outputs.text" } } },
    ];
    await open({ graph: graph(nodes), inputs: {}, sidecar: sidecar({ t: { x: 32, y: 32 }, g: { x: 800, y: 400 } }, { x: 0, y: 0, zoom: 0.4 }) });
    await page.locator(".low-detail-layer").waitFor();
    const edge = page.locator('.react-flow__edge[data-id="t:text:g:prompt"]');
    // The resting edge is the layer's; the cards keep their wrappers.
    assert.equal(await edge.count(), 0);
    assert.equal(await page.locator(".react-flow__node").count(), 2);

    // A click on a card selects it, and the edge it lights is the widget's while selected.
    await card("t").click();
    await card("t").locator(".workflow-node.selected").waitFor();
    await edge.waitFor();
    const box = await canvasBox();
    await page.mouse.click(Math.round(box.x + 20), Math.round(box.y + box.height - 200));
    await edge.waitFor({ state: "detached" });
    assert.equal(await page.locator(".workflow-node.selected").count(), 0);

    // A click on the layer's edge selects the edge: halfway along a curve between two sideways
    // handles lies halfway between them.
    const from = await centre(handle("t", "text", "source"));
    const to = await centre(handle("g", "prompt", "target"));
    await page.mouse.click(Math.round((from.x + to.x) / 2), Math.round((from.y + to.y) / 2));
    await page.locator('.react-flow__edge.selected[data-id="t:text:g:prompt"]').waitFor();
    await page.keyboard.press("Backspace");
    await edge.waitFor({ state: "detached" });
    assert.deepEqual((await stored()).graph.nodes[1].arguments, {});

    // A drag moves the card, onto the grid (the pointer snaps as well: two steps either way).
    const start = await centre(card("g"));
    await drag(start, { x: start.x + 40, y: start.y + 24 });
    await page.waitForFunction((key) => JSON.parse(localStorage.getItem(key)).sidecar.nodes.g.x !== 800, RECOVERY_KEY);
    const moved = (await stored()).sidecar.nodes.g;
    assert.ok(moved.x % 16 === 0 && moved.y % 16 === 0 && Math.abs(moved.x - 900) <= 32 && Math.abs(moved.y - 460) <= 32, JSON.stringify(moved));

    // A double click on the empty canvas opens quick add there.
    await page.mouse.dblclick(Math.round(box.x + 20), Math.round(box.y + box.height - 200));
    await page.getByRole("dialog", { name: "Command palette" }).waitFor();
    await page.keyboard.press("Escape");
  });

  test("zoomed out over more painted cards than join by batch, a card's wrapper comes with the pointer or a pick, and takes the click", async () => {
    // Two cards and a block of 2,100 overlapping ones beside them, every one in view (the outline
    // lists the first rows).
    const block = Array.from({ length: 2100 }, (_, i) => `b${i}`);
    const nodes = ["other", "lone", ...block].map((id) => ({ id, kind: "text.value", arguments: { value: id } }));
    const places = Object.fromEntries(block.map((id, i) => [id, { x: (i % 50) * 16, y: Math.floor(i / 50) * 16 }]));
    places.lone = { x: 1200, y: 160 };
    places.other = { x: 1200, y: 800 };
    const view = { x: 20, y: 20, zoom: 0.25 };
    await open({ graph: graph(nodes), inputs: {}, sidecar: sidecar(places, view) });
    await page.locator(".low-detail-layer").waitFor();
    // No batch comes: the painted cards stay out of the widget.
    await page.waitForTimeout(1500);
    assert.equal(await card("lone").count(), 0);
    assert.ok((await page.locator(".react-flow__node").count()) < 50);

    const box = await canvasBox();
    const over = { x: box.x + view.x + (places.lone.x + 100) * view.zoom, y: box.y + view.y + (places.lone.y + 24) * view.zoom };
    await page.mouse.move(over.x, over.y);
    await card("lone").waitFor();
    await page.mouse.click(over.x, over.y);
    await card("lone").locator(".workflow-node.selected").waitFor();

    // Picked in the outline, a resting card is selected and so joins.
    await page.locator(".inspector-back").click();
    await page.locator(".graph-outline button").filter({ has: page.locator("code", { hasText: /^other$/ }) }).click();
    await card("other").locator(".workflow-node.selected").waitFor();
    assert.equal(await card("lone").locator(".workflow-node.selected").count(), 0);
    assert.deepEqual(problems, []);
  });

  test("zoomed out, the layer shows each card where it is now: after a drag, a selection, a deletion and its undo", async () => {
    const nodes = [
      { id: "t", kind: "text.value", arguments: { value: "a fox" } },
      { id: "g", kind: "image.generate", arguments: { prompt: { $ref: "nodes.t.outputs.text" } } },
    ];
    await open({ graph: graph(nodes), inputs: {}, sidecar: sidecar({ t: { x: 32, y: 32 }, g: { x: 800, y: 400 } }, { x: 0, y: 0, zoom: 0.4 }) });
    const layer = page.locator(".low-detail-layer");
    await layer.waitFor();
    // Whether the layer's picture covers each page point (anything painted there at all).
    const painted = (points) =>
      layer.evaluate((canvas, points) => {
        const probe = document.createElement("canvas");
        probe.width = canvas.width;
        probe.height = canvas.height;
        const context = probe.getContext("2d");
        context.drawImage(canvas, 0, 0);
        const box = canvas.getBoundingClientRect();
        return points.map(({ x, y }) => {
          const px = Math.floor(((x - box.left) * canvas.width) / box.width);
          const py = Math.floor(((y - box.top) * canvas.height) / box.height);
          return context.getImageData(px, py, 1, 1).data[3] > 0;
        });
      }, points);
    const shows = async (points, expected, what) => {
      for (let tries = 0; tries < 50; tries++) {
        if (JSON.stringify(await painted(points)) === JSON.stringify(expected)) return;
        await page.waitForTimeout(50);
      }
      assert.deepEqual(await painted(points), expected, what);
    };
    const home = await centre(card("g"));
    const away = { x: home.x + 160, y: home.y + 96 };
    await shows([home, away, await centre(card("t"))], [true, false, true], "both cards on the layer, nothing where g goes");

    await drag(home, away);
    await page.waitForFunction((key) => JSON.parse(localStorage.getItem(key)).sidecar.nodes.g.x !== 800, RECOVERY_KEY);
    const moved = await centre(card("g"));
    await shows([moved, home], [true, false], "g drawn where it was let go, not where it was");

    // Selected, the card is the widget's and leaves the layer; deleted, it stays off it.
    await card("g").click();
    await card("g").locator(".workflow-node.selected").waitFor();
    await shows([moved], [false], "a selected card is not on the layer");
    await page.keyboard.press("Delete");
    await card("g").waitFor({ state: "detached" });
    const box = await canvasBox();
    const empty = { x: Math.round(box.x + 20), y: Math.round(box.y + box.height - 200) };
    await page.mouse.click(empty.x, empty.y);
    await shows([moved, await centre(card("t"))], [false, true], "a deleted card leaves nothing on the layer");
    await page.keyboard.press("Control+z");
    await card("g").waitFor();
    await page.mouse.click(empty.x, empty.y);
    await card("g").locator(".workflow-node.selected").waitFor({ state: "detached" });
    await shows([await centre(card("g"))], [true], "the card is back on the layer after the undo");
  });

  test("a pan with the mouse moves the view and the minimap's rectangle at each step; where it ends, the canvas acts", async () => {
    const nodes = [
      { id: "t", kind: "text.value", arguments: { value: "a fox" } },
      { id: "g", kind: "image.generate", arguments: { prompt: "a lighthouse" } },
    ];
    await open({ graph: graph(nodes), inputs: {}, sidecar: sidecar({ t: { x: 32, y: 32 }, g: { x: 800, y: 400 } }, { x: 0, y: 0, zoom: 0.4 }) }, "pro");
    await page.locator(".low-detail-layer").waitFor();
    const box = await canvasBox();
    const styles = () =>
      page.evaluate(() => ({
        view: document.querySelector(".react-flow__viewport").style.transform,
        minimap: document.querySelector(".minimap-view").style.transform,
      }));
    const before = await styles();
    const from = { x: box.x + 300, y: box.y + box.height - 250 };
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x + 60, from.y + 30, { steps: 4 });
    const during = await styles();
    assert.notEqual(during.view, before.view, "the view follows the pan");
    assert.notEqual(during.minimap, before.minimap, "the minimap's rectangle follows the pan");
    // Nothing can be pressed while the mouse pans: the cards the layer paints leave hit testing.
    const underCard = () =>
      page.evaluate(() => {
        const box = document.querySelector('.react-flow__node[data-id="t"]').getBoundingClientRect();
        return document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2)?.closest(".react-flow__node")?.dataset.id ?? null;
      });
    assert.equal(await underCard(), null, "a painted card is out of hit testing during the pan");
    await page.mouse.move(from.x + 120, from.y + 60, { steps: 4 });
    await page.mouse.up();
    await page.waitForFunction((key) => JSON.parse(localStorage.getItem(key)).sidecar.viewport.x !== 0, RECOVERY_KEY);
    const [, tx, ty] = /translate\((-?[\d.]+)px, ?(-?[\d.]+)px\)/.exec((await styles()).view).map(Number);
    const view = (await stored()).sidecar.viewport;
    assert.ok(Math.abs(view.x - tx) < 0.01 && Math.abs(view.y - ty) < 0.01 && view.zoom === 0.4, JSON.stringify({ view, tx, ty }));
    assert.ok(view.x > 100 && view.y > 40, JSON.stringify(view));

    assert.equal(await underCard(), "t", "the card is hit again once the pan ends");
    // The cards take clicks again, and the widget places a double click in the view reached.
    await card("t").click();
    await card("t").locator(".workflow-node.selected").waitFor();
    const at = { x: Math.round(box.x + 250), y: Math.round(box.y + box.height - 100) };
    await quickAddSeedAt(at);
  });

  test("a double click on the empty canvas opens quick add, whose node lands there", async () => {
    await open({ graph: graph([]), inputs: {}, sidecar: sidecar() }, "pro");
    const box = await canvasBox();
    const at = { x: Math.round(box.x + 250), y: Math.round(box.y + 180) };
    await quickAddSeedAt(at);
    const view = (await stored()).sidecar.viewport;
    assert.deepEqual(view, { x: 0, y: 0, zoom: 1 }, "a double click does not zoom");
  });

  test("a selected card's edges are drawn active and their dashes flow, held still while the window is without focus", async () => {
    const nodes = [
      { id: "t", kind: "text.value", arguments: { value: "Hi" } },
      { id: "j", kind: "text.join", arguments: { parts: ["a", { $ref: "nodes.t.outputs.text" }], separator: " " } },
      { id: "u", kind: "text.value", arguments: { value: "Yo" } },
      { id: "k", kind: "text.join", arguments: { parts: [], separator: { $ref: "nodes.u.outputs.text" } } },
    ];
    const places = { t: { x: 16, y: 16 }, j: { x: 480, y: 16 }, u: { x: 16, y: 330 }, k: { x: 480, y: 330 } };
    await open({ graph: graph(nodes), inputs: {}, sidecar: sidecar(places, { x: 0, y: 0, zoom: 0.6 }) });
    const lit = '.react-flow__edge[data-id="t:text:j:argument:/parts/1"]';
    const other = '.react-flow__edge[data-id="u:text:k:separator"]';
    await card("j").locator(".card-title").click();
    await page.locator(`${lit}.edge-active.animated`).waitFor();
    const look = (selector) =>
      page.locator(`${selector} .react-flow__edge-path`).evaluate((path) => {
        const style = getComputedStyle(path);
        const accent = style.stroke === "rgb(185, 242, 121)";
        return { accent, width: style.strokeWidth, dashes: style.strokeDasharray, glow: style.filter.startsWith("drop-shadow") };
      });
    assert.deepEqual(await look(lit), { accent: true, width: "2.2px", dashes: "7px, 6px", glow: true });
    assert.equal(await page.locator(`${other}.edge-active`).count(), 0);
    assert.deepEqual(await look(other), { accent: false, width: "1.6px", dashes: "none", glow: false });

    const offsets = (ms) => page.evaluate(([probe, selector, time]) => (0, eval)(probe)(selector, time), [DASH_OFFSETS, `${lit} .react-flow__edge-path`, ms]);
    const steps = ["0px", "-3.25px", "-6.5px", "-9.75px"];
    const flowing = await offsets(1200);
    assert.ok(new Set(flowing).size >= 3, `the dashes flow: ${flowing}`);
    assert.ok(flowing.every((offset) => steps.includes(offset)), `in steps of a quarter period: ${flowing}`);
    await page.evaluate(() => window.dispatchEvent(new Event("blur")));
    const held = await offsets(700);
    assert.equal(new Set(held).size, 1, `held still without the focus: ${held}`);
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    assert.ok(new Set(await offsets(1200)).size >= 3, "flowing again with the focus back");

    // An empty-canvas click clears the selection: the edge rests, plain.
    const box = await canvasBox();
    await page.mouse.click(box.x + box.width - 120, box.y + 60);
    await page.locator(`${lit}.animated`).waitFor({ state: "detached" });
    assert.equal((await look(lit)).dashes, "none");
  });

  test("the minimap is there in Pro mode only", async () => {
    await open({ graph: graph([{ id: "t", kind: "text.value", arguments: {} }]), inputs: {}, sidecar: sidecar() }, "pro");
    assert.equal(await page.getByRole("img", { name: "Minimap" }).count(), 1);
    assert.equal(await page.locator(".react-flow__controls button").count(), 3);
    await page.getByRole("radio", { name: "Easy" }).click();
    await page.getByRole("img", { name: "Minimap" }).waitFor({ state: "detached" });
  });

  test("a click on the minimap away from the view's rectangle centres the view there; inside the rectangle, it moves nothing", async () => {
    const nodes = ["t", "far"].map((id) => ({ id, kind: "text.value", arguments: { value: id } }));
    await open({ graph: graph(nodes), inputs: {}, sidecar: sidecar({ t: { x: 16, y: 16 }, far: { x: 4000, y: 2400 } }, { x: 0, y: 0, zoom: 0.5 }) }, "pro");
    const minimap = page.getByRole("img", { name: "Minimap" });
    // The rectangle's centre in page pixels, from its placement in the minimap's padding box.
    const rectangleCentre = () =>
      page.locator(".minimap-view").evaluate((view) => {
        const frame = view.parentElement;
        const box = frame.getBoundingClientRect();
        const [x, y, width, height] = /translate\((-?[\d.]+)px, (-?[\d.]+)px\) scale\(([\d.]+), ([\d.]+)\)/.exec(view.style.transform).slice(1).map(Number);
        return { x: box.left + frame.clientLeft + x + width / 2, y: box.top + frame.clientTop + y + height / 2 };
      });
    const box = await minimap.boundingBox();
    const start = await rectangleCentre();
    // The corner farthest from the rectangle.
    const at = { x: Math.round(start.x < box.x + box.width / 2 ? box.x + box.width - 12 : box.x + 12), y: Math.round(start.y < box.y + box.height / 2 ? box.y + box.height - 12 : box.y + 12) };
    await page.mouse.click(at.x, at.y);
    await page.waitForFunction((key) => JSON.parse(localStorage.getItem(key)).sidecar.viewport.x !== 0, RECOVERY_KEY);
    const centred = await rectangleCentre();
    assert.ok(Math.abs(centred.x - at.x) <= 1.5 && Math.abs(centred.y - at.y) <= 1.5, JSON.stringify({ at, centred }));
    const view = (await stored()).sidecar.viewport;
    assert.equal(view.zoom, 0.5);
    const [tx, ty] = /translate\((-?[\d.]+)px, ?(-?[\d.]+)px\)/.exec(await page.locator(".react-flow__viewport").getAttribute("style")).slice(1).map(Number);
    assert.ok(Math.abs(view.x - tx) < 0.01 && Math.abs(view.y - ty) < 0.01, JSON.stringify({ view, tx, ty }));

    await page.mouse.click(Math.round(centred.x), Math.round(centred.y));
    await page.waitForTimeout(200);
    assert.deepEqual((await stored()).sidecar.viewport, view);
  });

  test("the minimap follows every card added and every selection at once, without a pan", async () => {
    await open({ graph: graph([{ id: "t", kind: "text.value", arguments: {} }]), inputs: {}, sidecar: sidecar({ t: { x: 16, y: 16 } }) }, "pro");
    // How many of the minimap's pixels have the selected and the plain card colour, and its image.
    const minimap = () =>
      page.locator(".minimap-frame canvas").evaluate((canvas) => {
        const style = getComputedStyle(canvas);
        const rgb = (name) => {
          const probe = document.createElement("canvas").getContext("2d");
          probe.fillStyle = style.getPropertyValue(name).trim();
          probe.fillRect(0, 0, 1, 1);
          return [...probe.getImageData(0, 0, 1, 1).data.slice(0, 3)].join();
        };
        const [selected, plain] = [rgb("--accent"), rgb("--minimap-node")];
        const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
        const counts = { selected: 0, plain: 0 };
        for (let i = 0; i < data.length; i += 4) {
          const colour = `${data[i]},${data[i + 1]},${data[i + 2]}`;
          if (colour === selected) counts.selected += 1;
          else if (colour === plain) counts.plain += 1;
        }
        return { ...counts, image: canvas.toDataURL() };
      });
    const settles = async (check, what) => {
      for (let tries = 0; tries < 50; tries++) {
        const now = await minimap();
        if (check(now)) return now;
        await page.waitForTimeout(100);
      }
      assert.fail(`the minimap never showed ${what}: ${JSON.stringify({ ...(await minimap()), image: undefined })}`);
    };
    const first = await settles((now) => now.plain > 0 && now.selected === 0, "the one card");

    await card("t").locator(".card-title").click();
    await settles((now) => now.selected > 0 && now.plain === 0, "the card selected");

    const box = await canvasBox();
    await page.mouse.dblclick(Math.round(box.x + 420), Math.round(box.y + 420));
    await page.getByRole("dialog", { name: "Command palette" }).getByRole("combobox").fill("Seed");
    await page.keyboard.press("Enter");
    await card("value").waitFor();
    // The new card is the selection, the first one plain again, and the frame takes both in.
    const added = await settles((now) => now.selected > 0 && now.plain > 0, "the added card");
    assert.notEqual(added.image, first.image);
  });

  // Every card's box lies inside `area` (page pixels), a pixel either way for rounding.
  async function assertCardsInside(ids, area, what) {
    for (const id of ids) {
      const box = await card(id).boundingBox();
      assert.ok(box, `${id} is drawn ${what}`);
      const inside =
        box.x >= area.x - 1 && box.y >= area.y - 1 && box.x + box.width <= area.x + area.width + 1 && box.y + box.height <= area.y + area.height + 1;
      assert.ok(inside, `${id} at ${JSON.stringify(box)} lies inside ${JSON.stringify(area)} ${what}`);
    }
  }

  // The canvas's part above the diagnostics drawer.
  async function uncovered() {
    const box = await canvasBox();
    const drawerTop = (await page.locator(".app-shell > .drawer-row").boundingBox()).y;
    return { ...box, height: Math.min(box.y + box.height, drawerTop) - box.y };
  }

  test("Fit View fits every card, drawn or not yet, into the canvas above the open drawer", async () => {
    const nodes = ["a", "b", "far"].map((id) => ({ id, kind: "text.value", arguments: { value: id } }));
    // The third card lies beyond the canvas's right edge, behind the inspector, so it was never drawn.
    const places = { a: { x: 16, y: 16 }, b: { x: 420, y: 16 }, far: { x: 920, y: 900 } };
    await open({ graph: graph(nodes), inputs: {}, sidecar: sidecar(places) });
    assert.equal(await card("far").count(), 0);
    const fitView = page.getByRole("button", { name: "Fit View", exact: true });

    await fitView.click();
    await card("far").waitFor();
    await assertCardsInside(["a", "b", "far"], await uncovered(), "after Fit View");
    const fitted = (await stored()).sidecar.viewport;

    await button(/^Show diagnostics, /).click();
    await page.locator(".drawer-list").waitFor();
    await fitView.click();
    await page.waitForFunction((zoom) => {
      const match = /scale\(([\d.]+)\)/.exec(document.querySelector(".react-flow__viewport").style.transform);
      return match && Number(match[1]) < zoom;
    }, fitted.zoom);
    await assertCardsInside(["a", "b", "far"], await uncovered(), "with the drawer open");
    await button(/^Hide diagnostics, /).click();
  });

  // At 1440 × 900 a card at (2600, 1700) cannot keep clear of the minimap at the smallest zoom.
  for (const [width, height, far] of [
    [1440, 900, { x: 2600, y: 1500 }],
    [1600, 1000, { x: 2600, y: 1700 }],
  ]) {
    test(`Fit View leaves no card under the minimap or the zoom controls, at ${width} × ${height}`, async () => {
      await page.setViewportSize({ width, height });
      const places = { a: { x: 80, y: 80 }, b: { x: 500, y: 80 }, c: { x: 920, y: 80 }, far };
      const nodes = Object.keys(places).map((id) => ({ id, kind: "text.value", arguments: { value: id } }));
      await open({ graph: graph(nodes), inputs: {}, sidecar: sidecar(places) });
      await page.locator(".minimap-frame").waitFor();
      await page.getByRole("button", { name: "Fit View", exact: true }).click();
      await card("far").waitFor();
      await assertCardsInside(Object.keys(places), await uncovered(), "after Fit View");
      const overlays = [await page.locator(".minimap-frame").boundingBox(), await page.locator(".react-flow__controls").boundingBox()];
      for (const id of Object.keys(places)) {
        const box = await card(id).boundingBox();
        for (const overlay of overlays) {
          const apart = box.x + box.width <= overlay.x || overlay.x + overlay.width <= box.x || box.y + box.height <= overlay.y || overlay.y + overlay.height <= box.y;
          assert.ok(apart, `${id} at ${JSON.stringify(box)} is clear of the overlay at ${JSON.stringify(overlay)}`);
        }
      }
      await page.setViewportSize({ width: 1280, height: 800 });
    });
  }

  test("a node picked in the workflow outline or a diagnostic is brought into view", async () => {
    const nodes = [
      { id: "near", kind: "text.value", arguments: { value: "a" } },
      { id: "odd", kind: "no.such-kind", arguments: {} },
    ];
    await open({ graph: graph(nodes), inputs: {}, sidecar: sidecar({ near: { x: 16, y: 16 }, odd: { x: 3000, y: 2400 } }) });
    const outline = (id) => page.locator(".graph-outline button").filter({ has: page.locator("code", { hasText: new RegExp(`^${id}$`) }) });

    await outline("odd").click();
    await page.locator(".app-shell.canvas-has-selection").waitFor();
    await card("odd").waitFor();
    await assertCardsInside(["odd"], await uncovered(), "after the outline's pick");
    // A card already in view leaves the view where it is.
    const before = await page.locator(".react-flow__viewport").getAttribute("style");
    await page.locator(".inspector-back").click();
    await outline("odd").click();
    assert.equal(await page.locator(".react-flow__viewport").getAttribute("style"), before);

    await page.locator(".inspector-back").click();
    await outline("near").click();
    await card("near").waitFor();
    await assertCardsInside(["near"], await uncovered(), "after picking the first node");

    await page.getByRole("toolbar", { name: "Workflow commands" }).getByRole("button", { name: "Validate" }).click();
    const drawer = page.getByRole("region", { name: "Diagnostics" });
    await drawer.getByRole("button", { name: "odd", exact: true }).click();
    await card("odd").waitFor();
    await assertCardsInside(["odd"], await uncovered(), "after the diagnostic's link");
    await button(/^Hide diagnostics, /).click();
    assert.deepEqual(problems, []);
  });

  test("cards far from the view are drawn once a pan towards them ends, not while it runs; Fit View shows every card", async () => {
    await open({ graph: graph([]), inputs: {}, sidecar: sidecar() }, "pro");
    const box = await canvasBox();
    // "near" sits beyond the drawn margin (half a view each side) until the view has moved by most
    // of its width; "far" is out of reach of that pan.
    const nodes = ["home", "near", "far"].map((id) => ({ id, kind: "text.value", arguments: { value: id } }));
    await open({
      graph: graph(nodes),
      inputs: {},
      sidecar: sidecar({ home: { x: 16, y: 16 }, near: { x: Math.round(box.width * 2.2), y: 16 }, far: { x: Math.round(box.width * 3.2), y: 16 } }),
    });
    await card("home").waitFor();
    assert.equal(await card("near").count(), 0);
    const drawnIds = () => page.locator(".react-flow__node").evaluateAll((cards) => cards.map((each) => each.dataset.id).sort());

    const from = { x: box.x + box.width - 30, y: box.y + box.height / 2 };
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2, from.y, { steps: 6 });
    await page.mouse.move(box.x + 30, from.y, { steps: 6 });
    assert.deepEqual(await drawnIds(), ["home"], "the drawn set stays as it was while the view moves");
    await page.mouse.up();
    await card("near").waitFor();
    // The area is chosen again around where the view came to rest, still short of "far".
    assert.deepEqual((await drawnIds()).filter((id) => id !== "home"), ["near"]);

    await page.locator(".react-flow__controls-fitview").click();
    await card("far").waitFor();
    assert.deepEqual(await drawnIds(), ["far", "home", "near"]);
    for (const id of ["home", "far"]) {
      const placed = await card(id).boundingBox();
      assert.ok(placed.x >= box.x && placed.x + placed.width <= box.x + box.width, `${id} is in view after Fit View`);
    }
  });

  test("two image files dropped from the desktop at scale 2 become graph inputs with previews; a drop over a side panel is ignored", async () => {
    await open({ graph: graph([]), inputs: {}, sidecar: sidecar() }, "pro");
    const box = await canvasBox();
    const at = { x: Math.round(box.x + 200), y: Math.round(box.y + 150) };
    const paths = ["photo.final.png", "shot.png"].map((name) => join(home, "drops", name));
    await page.evaluate(() => window.__OSTREL_TEST__.setScaleFactor(2));
    const emit = (event) => page.evaluate((each) => window.__OSTREL_TEST__.emitFileDrop(each), event);

    await emit({ kind: "enter", position: { x: at.x * 2, y: at.y * 2 }, paths });
    await page.getByText("Drop media into the graph").waitFor();
    await page.getByText("Each file becomes a visual, wireable input card.").waitFor();
    await emit({ kind: "drop", position: { x: at.x * 2, y: at.y * 2 }, paths });
    await page.getByRole("region", { name: "Notifications" }).getByText("2 files added to the graph").waitFor();
    assert.equal(await page.getByText("Drop media into the graph").count(), 0);

    const document = await stored();
    const point = await toCanvas(at.x, at.y);
    assert.deepEqual(Object.keys(document.graph.inputs), ["photo-final", "shot"]);
    assert.deepEqual(document.sidecar.inputs, {
      "photo-final": { x: Math.round(point.x), y: Math.round(point.y) },
      shot: { x: Math.round(point.x + 256), y: Math.round(point.y) },
    });
    for (const [name, file] of [["photo-final", "photo.final.png"], ["shot", "shot.png"]]) {
      const path = document.inputs[name];
      assert.match(path, new RegExp(`^assets/[0-9a-f]{32}/${file.replace(".", "\\.")}$`));
      assert.deepEqual(readFileSync(join(workspace, path)), PNG);
    }
    assert.equal(readdirSync(join(workspace, "assets")).length, 1);
    // The first dropped input is selected and both show their image.
    assert.equal(await card("graph-input:photo-final").locator(".graph-input-node").getAttribute("class"), "graph-input-node t-asset selected");
    for (const name of ["photo-final", "shot"]) {
      const image = card(`graph-input:${name}`).locator("img.input-preview");
      await image.waitFor();
      await page.waitForFunction((node) => node.complete && node.naturalWidth === 2, await image.elementHandle());
      assert.match(await image.getAttribute("src"), /^blob:/);
    }
    assert.equal(await card("graph-input:shot").locator(".input-file-name").textContent(), "shot.png");

    // Over the library, the overlay goes and the drop does nothing.
    const library = await page.getByRole("complementary", { name: "Library" }).boundingBox();
    const aside = { x: Math.round(library.x + 100) * 2, y: Math.round(library.y + 300) * 2 };
    await emit({ kind: "enter", position: { x: at.x * 2, y: at.y * 2 }, paths });
    await page.getByText("Drop media into the graph").waitFor();
    await emit({ kind: "over", position: aside, paths: [] });
    await page.getByText("Drop media into the graph").waitFor({ state: "detached" });
    await emit({ kind: "drop", position: aside, paths });
    await page.waitForTimeout(300);
    assert.deepEqual(Object.keys((await stored()).graph.inputs), ["photo-final", "shot"]);
    assert.equal(readdirSync(join(workspace, "assets")).length, 1);
  });

  test("inline editors write the document; finite selects keep an unavailable value visible", async () => {
    const nodes = [
      { id: "g", kind: "image.generate", arguments: { prompt: "a cat" } },
      { id: "up", kind: "image.upscale", arguments: { factor: 7 } },
      { id: "c", kind: "choice.value", arguments: { options: ["red", "green", "red", 4], selected: "blue" } },
      { id: "i", kind: "integer.value", arguments: { value: 3 } },
    ];
    const places = { g: { x: 16, y: 16 }, up: { x: 400, y: 16 }, c: { x: 16, y: 420 }, i: { x: 400, y: 420 } };
    await open({ graph: graph(nodes), inputs: {}, sidecar: sidecar(places, { x: 0, y: 0, zoom: 0.7 }) });
    const args = async (id) => (await stored()).graph.nodes.find((node) => node.id === id).arguments;

    const factor = page.getByRole("combobox", { name: "Factor for up" });
    assert.deepEqual(await factor.locator("option").allTextContents(), ["Use default", "7 (not available)", "1", "2", "3", "4"]);
    await factor.selectOption({ label: "3" });
    await page.waitForFunction((key) => JSON.parse(localStorage.getItem(key)).graph.nodes[1].arguments.factor === 3, RECOVERY_KEY);
    assert.deepEqual(await factor.locator("option").allTextContents(), ["Use default", "1", "2", "3", "4"]);

    const selected = page.getByRole("combobox", { name: "Selected for c" });
    assert.deepEqual(await selected.locator("option").allTextContents(), ["Choose an option", "blue (not available)", "red", "green"]);
    await selected.selectOption({ label: "green" });
    await page.waitForFunction((key) => JSON.parse(localStorage.getItem(key)).graph.nodes[2].arguments.selected === "green", RECOVERY_KEY);
    await selected.selectOption({ label: "Choose an option" });
    await page.waitForFunction((key) => !("selected" in JSON.parse(localStorage.getItem(key)).graph.nodes[2].arguments), RECOVERY_KEY);

    const prompt = page.getByRole("textbox", { name: "Prompt for g" });
    await prompt.fill("a red fox");
    await page.waitForFunction((key) => JSON.parse(localStorage.getItem(key)).graph.nodes[0].arguments.prompt === "a red fox", RECOVERY_KEY);

    const value = page.getByRole("spinbutton", { name: "Value for i" });
    await value.fill("12");
    await page.waitForFunction((key) => JSON.parse(localStorage.getItem(key)).graph.nodes[3].arguments.value === 12, RECOVERY_KEY);
    // A required integer cleared keeps its value.
    await value.fill("");
    await page.waitForTimeout(150);
    assert.equal((await args("i")).value, 12);
  });

  test("the library's search and category filters say what they found", async () => {
    await open({ graph: graph([]), inputs: {}, sidecar: sidecar() }, "pro");
    const search = page.getByRole("searchbox", { name: "Search nodes" });
    const filters = page.getByRole("group", { name: "Filter nodes by category" });
    assert.deepEqual(await filters.getByRole("button").allTextContents(), ["All nodes", "Values", "Text", "Image", "Video", "Audio"]);
    await search.fill("tone");
    assert.deepEqual(await page.locator(".library-group h3").allTextContents(), ["Audio 1"]);
    await filters.getByRole("button", { name: "Video" }).click();
    await page.getByText("No matching nodes. Try another search or category.").waitFor();
    await search.fill("");
    assert.deepEqual(await page.locator(".library-group h3").allTextContents(), ["Video 1"]);
    await page.getByRole("tab", { name: "Templates" }).click();
    await page.getByText("Templates and ComfyUI import are unavailable in this environment.").waitFor();
    assert.deepEqual(problems, []);
  });
});
