// The canvas's peer: the open-source LiteGraph canvas (npm @comfyorg/litegraph, a development
// dependency of web/ for this benchmark only) given the same nodes at the same places and sizes,
// with the same ports and links, in a canvas of the same size, and panned as the pan probe pans
// (one step a frame, turning back every `swing` frames). Frame times come from
// requestAnimationFrame, as the application's do.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { sourceDir } from "../../tests/e2e/support.mjs";

const require = createRequire(join(sourceDir, "web/package.json"));
/** The library's classic-script build: it defines `litegraph.js` on the page's global object. */
export const LITEGRAPH_SOURCE = readFileSync(require.resolve("@comfyorg/litegraph"), "utf8").replace(/\n\/\/# sourceMappingURL=.*$/, "");
export const LITEGRAPH_VERSION = JSON.parse(readFileSync(join(require.resolve("@comfyorg/litegraph"), "../../package.json"), "utf8")).version;

/**
 * Runs in the application's page: the pane's box, the view, and each drawn card's box (canvas
 * units) with its handles, so that the peer's nodes take the same sizes and slots.
 */
export const PEER_CARDS_PROBE = `async () => {
  const pane = document.querySelector(".react-flow__pane").getBoundingClientRect();
  const viewport = document.querySelector(".react-flow__viewport");
  const [, x, y, zoom] = /translate\\(([-\\d.e]+)px, ?([-\\d.e]+)px\\) scale\\(([-\\d.e]+)\\)/.exec(viewport.style.transform).map(Number);
  const cards = [...document.querySelectorAll(".react-flow__node")].map((card) => {
    const box = card.getBoundingClientRect();
    const handles = [...card.querySelectorAll("[data-handleid]")].map((handle) => ({
      id: handle.dataset.handleid,
      type: handle.classList.contains("source") ? "source" : "target",
    }));
    return { id: card.dataset.id, width: box.width / zoom, height: box.height / zoom, handles };
  });
  return { box: { width: pane.width, height: pane.height }, view: { x, y, zoom }, cards };
}`;

/** The edges the canvas draws for a benchmark document (bench/ui/canvas-probe.mjs): data and ordering. */
function documentLinks(document) {
  const links = [];
  const pointer = (path) => path.map((part) => String(part).replace(/~/g, "~0").replace(/\//g, "~1")).join("/");
  const visit = (value, path, target) => {
    if (value && typeof value === "object" && !Array.isArray(value) && typeof value.$ref === "string") {
      const match = /^nodes\.([a-z][a-z0-9-]*)\.outputs\.([a-zA-Z0-9_-]+)$/.exec(value.$ref);
      if (match) links.push({ source: match[1], sourceHandle: match[2], target, targetHandle: path.length === 1 ? path[0] : `argument:/${pointer(path)}` });
      return;
    }
    if (Array.isArray(value)) value.forEach((item, index) => visit(item, [...path, index], target));
    else if (value && typeof value === "object") for (const [key, item] of Object.entries(value)) visit(item, [...path, key], target);
  };
  for (const node of document.graph.nodes) {
    for (const [name, value] of Object.entries(node.arguments ?? {})) visit(value, [name], node.id);
    for (const dependency of node.depends_on ?? []) links.push({ source: dependency, sourceHandle: "__order-out", target: node.id, targetHandle: "__order-in" });
  }
  return links;
}

/**
 * The peer's graph for `document` as the application drew it (`drawn`, from PEER_CARDS_PROBE):
 * every node at its stored place, with the size and handles of its own card where it was drawn,
 * else of a drawn card of its kind, and a slot for every handle a link uses.
 */
export function peerGraph(document, drawn) {
  const byId = new Map(drawn.cards.map((card) => [card.id, card]));
  const byKind = new Map();
  for (const node of document.graph.nodes) if (byId.has(node.id) && !byKind.has(node.kind)) byKind.set(node.kind, byId.get(node.id));
  const links = documentLinks(document);
  const needs = new Map();
  for (const link of links) {
    (needs.get(link.source) ?? needs.set(link.source, { source: new Set(), target: new Set() }).get(link.source)).source.add(link.sourceHandle);
    (needs.get(link.target) ?? needs.set(link.target, { source: new Set(), target: new Set() }).get(link.target)).target.add(link.targetHandle);
  }
  const nodes = document.graph.nodes.map((node) => {
    const card = byId.get(node.id) ?? byKind.get(node.kind);
    if (!card) throw new Error(`no drawn card of the kind ${node.kind}`);
    const own = needs.get(node.id) ?? { source: new Set(), target: new Set() };
    const slots = (type) => [...new Set([...card.handles.filter((handle) => handle.type === type).map((handle) => handle.id), ...own[type]])];
    const { x, y } = document.sidecar.nodes[node.id];
    return { id: node.id, title: node.kind, x, y, width: card.width, height: card.height, inputs: slots("target"), outputs: slots("source") };
  });
  return { nodes, links, box: drawn.box, view: drawn.view };
}

/**
 * Runs where `litegraph.js` is defined: builds the graph in a LiteGraph canvas that fills the
 * given box, at the application's view, pans it and answers the frame times. LiteGraph's own
 * render loop draws each frame in which its view changed, as it does under a pointer's pan.
 */
export const PEER_PAN = `async ({ graph: given, frames = 150, step = 6, swing = 50 }) => {
  const { LGraph, LGraphCanvas, LGraphNode, LiteGraph } = globalThis.litegraph.js;
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const element = document.createElement("canvas");
  element.width = Math.round(given.box.width);
  element.height = Math.round(given.box.height);
  element.style.cssText = "position:absolute;left:0;top:0;display:block";
  document.body.replaceChildren(element);
  document.body.style.margin = "0";
  const graph = new LGraph();
  const nodes = new Map();
  for (const each of given.nodes) {
    const node = new LGraphNode(each.title);
    for (const name of each.inputs) node.addInput(name, "*");
    for (const name of each.outputs) node.addOutput(name, "*");
    // The title bar counts into the card's height, as the card's header does.
    node.size = [each.width, Math.max(each.height - LiteGraph.NODE_TITLE_HEIGHT, 10)];
    node.pos = [each.x, each.y + LiteGraph.NODE_TITLE_HEIGHT];
    graph.add(node);
    nodes.set(each.id, { node, inputs: each.inputs, outputs: each.outputs });
  }
  for (const link of given.links) {
    const from = nodes.get(link.source);
    const to = nodes.get(link.target);
    if (from && to) from.node.connect(from.outputs.indexOf(link.sourceHandle), to.node, to.inputs.indexOf(link.targetHandle));
  }
  const canvas = new LGraphCanvas(element, graph);
  const { x, y, zoom } = given.view;
  canvas.ds.scale = zoom;
  canvas.ds.offset = [x / zoom, y / zoom];
  canvas.setDirty(true, true);
  for (let i = 0; i < 30; i += 1) await frame();
  const times = [];
  let last = await frame();
  for (let i = 0; i < frames; i += 1) {
    const direction = Math.floor(i / swing) % 2 === 0 ? -1 : 1;
    const [ox, oy] = canvas.ds.offset;
    canvas.ds.offset = [ox + (direction * step) / zoom, oy + (direction * step * 0.4) / zoom];
    canvas.setDirty(true, true);
    const now = await frame();
    times.push(now - last);
    last = now;
  }
  canvas.stopRendering();
  return { times, nodes: graph.nodes.length, links: graph.links.size ?? Object.keys(graph.links).length };
}`;

/** A static page that pans `graph` in the peer and reports its answer as its title, "result {..}". */
export function peerPage(graph, pan = {}) {
  const script = `(${PEER_PAN})(${JSON.stringify({ graph, ...pan })}).then(
  (result) => { document.title = "result " + JSON.stringify(result); },
  (error) => { document.title = "result " + JSON.stringify({ error: String(error) }); });`;
  return `<!doctype html><html><head><meta charset="UTF-8"><title>peer</title>
<style>html,body{margin:0;overflow:hidden;width:100vw;height:100vh;background:#0d0f13}</style></head>
<body><script>${LITEGRAPH_SOURCE.replace(/<\/script/gi, "<\\/script")}</script><script>${script}</script></body></html>`;
}
