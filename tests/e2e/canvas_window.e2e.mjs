// The canvas in the real application window under WebKitWebDriver: a catalog entry dragged from the
// library and connected to a card with the real pointer, and a file dropped from the desktop over
// XDND becoming a graph input. The drags use the display's own pointer (pointer-drag): WebKitGTK
// hands an HTML drag to GTK, which never sees the events the driver's pointer actions inject.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { appBinary, DASH_OFFSETS, makeConfiguredHome, PNG, pointerDragBinary, RECOVERY_KEY, xdndDropBinary } from "./support.mjs";
import { Session, click, find, startDriver, textOf } from "./webdriver.mjs";

// One card on the canvas to begin with, opened as the recovery copy of an unsaved document.
const opened = {
  graph: {
    schema_version: 1,
    kind: "vorn.run/workflow-graph",
    name: "Canvas window",
    inputs: {},
    execution: { max_parallel_nodes: 1 },
    nodes: [{ id: "hello", kind: "text.value", arguments: { value: "Hi" } }],
    outputs: {},
    metadata: {},
  },
  inputs: {},
  sidecar: {
    schema_version: 1,
    kind: "vorn.run/workflow-editor",
    viewport: { x: 0, y: 0, zoom: 1 },
    nodes: { hello: { x: 32, y: 32 } },
    inputs: {},
    outputs: {},
    groups: {},
    notes: {},
    selection_sets: {},
    promotions: {},
  },
};

describe("the canvas in the application window", () => {
  let home, workspace, driver, session;
  // Page points to screen points (drags) and to window points (XDND drops); the menu bar sits above the page.
  let toScreen, toWindow;

  // The recovery copy as the page would leave it: a hidden page writes a copy still due at once.
  const stored = () =>
    session.execute("window.dispatchEvent(new Event('pagehide')); return JSON.parse(localStorage.getItem(arguments[0]))", [RECOVERY_KEY]);
  const canvasBox = () => session.execute("return document.querySelector('[role=region][aria-label=Canvas]').getBoundingClientRect().toJSON()");
  const centreOf = (selector) =>
    session.execute(
      `const box = document.querySelector(arguments[0]).getBoundingClientRect();
       return { x: box.x + box.width / 2, y: box.y + box.height / 2 };`,
      [selector],
    );
  const drag = (...points) => execFileSync(pointerDragBinary, points.flatMap((point) => toScreen(point)).map(String));
  const handle = (id, handleId, type) => `.react-flow__node[data-id='${id}'] .react-flow__handle.${type}[data-handleid='${handleId}']`;
  const cardIds = () => session.execute("return [...document.querySelectorAll('.react-flow__node')].map((node) => node.dataset.id)");

  // Drags the library entry titled `title` to a point of the canvas and answers the new card's id.
  async function dropEntry(title, at) {
    const before = await cardIds();
    // Measured once the library has settled (the same place two frames apart), so the press lands on the entry.
    let from;
    for (const until = Date.now() + 10000; !from; ) {
      assert.ok(Date.now() < until, `the library entry ${title} did not settle`);
      from = await session.executeAsync(
        `const [title, done] = arguments;
         const item = [...document.querySelectorAll("aside[aria-label=Library] .library-item")]
           .find((node) => node.querySelector(".library-item-title")?.textContent === title);
         item.scrollIntoView({ block: "center" });
         const place = () => {
           const box = item.getBoundingClientRect();
           return { x: box.x + 40, y: box.y + box.height / 2 };
         };
         const first = place();
         requestAnimationFrame(() => requestAnimationFrame(() => {
           const point = place();
           const hit = document.elementFromPoint(point.x, point.y)?.closest(".library-item") === item;
           done(hit && point.x === first.x && point.y === first.y && point);
         }));`,
        [title],
      );
    }
    drag(from, { x: at.x - 20, y: at.y - 10 }, at);
    const id = await session.waitFor("return [...document.querySelectorAll('.react-flow__node')].map((node) => node.dataset.id).find((id) => !arguments[0].includes(id))", {
      args: [before],
    });
    return id;
  }

  // The canvas point under a page point, from the widget's own transform.
  const toCanvas = (point) =>
    session.execute(
      `const box = document.querySelector("[role=region][aria-label=Canvas]").getBoundingClientRect();
       // WebKit writes "translate(0px)" for a zero shift, so read the matrix rather than the text.
       const { a: zoom, e: x, f: y } = new DOMMatrix(getComputedStyle(document.querySelector(".react-flow__viewport")).transform);
       return { x: Math.round((arguments[0].x - box.x - x) / zoom), y: Math.round((arguments[0].y - box.y - y) / zoom) };`,
      [point],
    );

  before(async () => {
    let env;
    ({ home, workspace, env } = makeConfiguredHome());
    mkdirSync(join(home.home, "drops"));
    writeFileSync(join(home.home, "drops", "shot.png"), PNG);
    driver = await startDriver({ env });
    session = await Session.create(driver, { binary: appBinary });
    await textOf(session, "h1", "Untitled workflow", 20000);
    await session.execute("localStorage.setItem(arguments[0], JSON.stringify(arguments[1])); location.reload()", [RECOVERY_KEY, opened]);
    await textOf(session, "h1", "Canvas window", 20000);
    await textOf(session, ".health-word", "Ready", 20000);
    await click(session, "//*[@role='radio' and @title='Pro mode']");
    await find(session, "//aside[@aria-label='Library']//button[contains(@class,'library-item')]");
    const rect = await session.windowRect();
    const [outer, inner, scale] = await session.execute("return [window.outerHeight, window.innerHeight, window.devicePixelRatio]");
    assert.equal(scale, 1, "the screen maps page pixels one to one");
    toWindow = ({ x, y }) => [Math.round(x), Math.round(outer - inner + y)];
    toScreen = (point) => toWindow(point).map((value, axis) => value + (axis ? rect.y : rect.x));
  });

  after(async () => {
    await session?.end();
    await driver?.stop();
    await home?.cleanup();
  });

  test("a catalog entry dragged from the library lands where dropped, and connects to a card whose edge then flows", async () => {
    const box = await canvasBox();
    const joinAt = { x: box.x + 460, y: box.y + 50 };
    const joinId = await dropEntry("Join text", joinAt);
    await textOf(session, ".context-line span", "2 nodes · 0 connections");
    assert.equal(await session.execute("return document.querySelector(`.react-flow__node[data-id='${arguments[0]}'] .workflow-node`).className", [joinId]), "workflow-node cat-text selected");
    const document = await stored();
    assert.deepEqual(document.graph.nodes.map((node) => [node.id, node.kind]), [["hello", "text.value"], [joinId, "text.join"]]);
    assert.deepEqual(document.sidecar.nodes[joinId], await toCanvas(joinAt));

    const from = await centreOf(handle("hello", "text", "source"));
    const to = await centreOf(handle(joinId, "separator", "target"));
    drag(from, { x: (from.x + to.x) / 2, y: (from.y + to.y) / 2 }, to);
    await textOf(session, ".context-line span", "2 nodes · 1 connection");
    await session.waitFor("return !!document.querySelector(`.react-flow__edge[data-id='${arguments[0]}']`)", { args: [`hello:text:${joinId}:separator`] });
    const joined = (await stored()).graph.nodes.find((node) => node.id === joinId);
    assert.deepEqual(joined.arguments.separator, { $ref: "nodes.hello.outputs.text" });

    // The new edge is lit by the selected card, and its dashes flow in this window too.
    const path = `.react-flow__edge.edge-active.animated[data-id='hello:text:${joinId}:separator'] .react-flow__edge-path`;
    const offsets = await session.executeAsync(`const done = arguments[arguments.length - 1]; (${DASH_OFFSETS})(arguments[0], 1200).then(done);`, [path]);
    assert.ok(new Set(offsets).size >= 3, `the dashes flow: ${offsets}`);
  });

  test("an image file dropped from the desktop onto the canvas becomes a graph input", async () => {
    const box = await canvasBox();
    const at = { x: box.x + 160, y: box.y + 380 };
    execFileSync(xdndDropBinary, ["Vorn Graph Ostrel", ...toWindow(at).map(String), join(home.home, "drops", "shot.png")]);
    await session.waitFor("return [...document.querySelectorAll('.toast strong')].some((node) => node.textContent === 'Media added to the graph')");
    await session.waitFor("return !!document.querySelector(\".react-flow__node[data-id='graph-input:shot']\")");
    const document = await stored();
    assert.deepEqual(Object.keys(document.graph.inputs), ["shot"]);
    assert.deepEqual(document.sidecar.inputs.shot, await toCanvas(at));
    assert.match(document.inputs.shot, /^assets\/[0-9a-f]{32}\/shot\.png$/);
    assert.deepEqual(readFileSync(join(workspace, document.inputs.shot)), PNG);
    await session.waitFor("const image = document.querySelector(\".react-flow__node[data-id='graph-input:shot'] img.input-preview\"); return image?.complete && image.naturalWidth === 2");
  });
});
