// The floors of the canvas: the application's canvas as it is drawn (its cards, edges, background,
// controls and minimap, with every style sheet of the page) copied out of the running page, and
// written as a static page with nothing else running. A pan's floor moves the view's transform one
// step per animation frame as the pan probe does (variants change one thing at a time); a drag's
// floor moves the selected cards and their edges' ends as the widget does, for the drag probe.
/** Runs in the application's page: the canvas's markup and styles, and where it sits. */
export const CAPTURE_PROBE = `async () => {
  const stage = document.querySelector(".graph-canvas");
  const viewport = stage.querySelector(".react-flow__viewport");
  const box = stage.getBoundingClientRect();
  const css = [...document.styleSheets].map((sheet) => [...sheet.cssRules].map((rule) => rule.cssText).join("\\n")).join("\\n");
  const copy = stage.cloneNode(true);
  copy.classList.remove("moving", "panning");
  // A canvas element's drawing is not markup: each (the minimap, the low-detail layer's cards and
  // edges) goes in as the picture it shows.
  const copies = copy.querySelectorAll("canvas");
  stage.querySelectorAll("canvas").forEach((canvas, index) => {
    const picture = document.createElement("img");
    picture.src = canvas.toDataURL();
    picture.className = canvas.className;
    picture.setAttribute("style", copies[index].getAttribute("style") ?? "");
    if (!picture.style.position) picture.style.display = "block";
    copies[index].replaceWith(picture);
  });
  const attributes = (element) => [...element.attributes].map((each) => [each.name, each.value]);
  return {
    css,
    html: copy.outerHTML,
    box: { x: box.x, y: box.y, width: box.width, height: box.height },
    root: attributes(document.documentElement),
    body: attributes(document.body),
    transform: viewport.style.transform,
    view: stage.querySelector(".minimap-view")?.style.transform ?? "",
    cards: stage.querySelectorAll(".react-flow__node").length,
    edges: stage.querySelectorAll(".react-flow__edge").length,
  };
}`;

/** What each variant takes away or adds, as a style sheet laid over the page's own. */
export const VARIANTS = {
  floor: { css: "" },
  "no background dots": { css: ".canvas-dots{display:none!important}" },
  "no shadows": { css: "*,*::before,*::after{box-shadow:none!important;text-shadow:none!important}" },
  "no filters or blur": { css: "*,*::before,*::after{filter:none!important;backdrop-filter:none!important;-webkit-backdrop-filter:none!important}" },
  "no layer while moving": { css: "", layer: false },
  "no minimap": { css: ".canvas-minimap{display:none!important}" },
  "no edges": { css: ".react-flow__edges,.react-flow__edge{display:none!important}" },
  "one edge out and back each frame": { css: "", churn: true },
};

const escapeHtml = (text) => text.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;");
const attributeText = (list) => list.map(([name, value]) => ` ${name}="${escapeHtml(value)}"`).join("");

/**
 * Runs in a page that shows the copied canvas: pans it as PAN_PROBE pans (the view's transform and
 * the minimap's rectangle moved one step a frame, the canvas marked as moving and panning meanwhile) and
 * answers the frame times. `churn` takes one edge out and puts it back on every frame.
 */
export const FLOOR_PAN = `async ({ frames = 150, step = 6, swing = 50, paneWidth, layer = true, churn = false }) => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const stage = document.querySelector(".graph-canvas");
  const viewport = stage.querySelector(".react-flow__viewport");
  const view = stage.querySelector(".minimap-view");
  const [, tx, ty, zoom] = /translate\\(([-\\d.e]+)px, ?([-\\d.e]+)px\\) scale\\(([-\\d.e]+)\\)/.exec(viewport.style.transform).map(Number);
  const rectangle = /translate\\(([-\\d.e]+)px, ?([-\\d.e]+)px\\) scale\\(([-\\d.e]+), ?([-\\d.e]+)\\)/.exec(view?.style.transform ?? "");
  // The minimap's view moves by the pan times the minimap's own scale, as the application's does.
  const [, vx, vy, vw, vh] = rectangle ? rectangle.map(Number) : [0, 0, 0, 0, 0];
  const minimapScale = rectangle ? (vw * zoom) / paneWidth : 0;
  const edge = stage.querySelector(".react-flow__edge");
  await document.fonts.ready;
  for (let i = 0; i < 30; i += 1) await frame();
  // Marked as the application marks it while a pointer pans it.
  if (layer) stage.classList.add("moving", "panning");
  let px = tx;
  let py = ty;
  for (let i = 0; i < 5; i += 1) await frame();
  const times = [];
  let last = await frame();
  for (let i = 0; i < frames; i += 1) {
    const direction = Math.floor(i / swing) % 2 === 0 ? -1 : 1;
    px += direction * step;
    py += direction * step * 0.4;
    viewport.style.transform = "translate(" + px + "px, " + py + "px) scale(" + zoom + ")";
    if (view) view.style.transform = "translate(" + (vx - ((px - tx) / zoom) * minimapScale) + "px, " + (vy - ((py - ty) / zoom) * minimapScale) + "px) scale(" + vw + ", " + vh + ")";
    if (churn && edge) {
      const parent = edge.parentNode;
      const next = edge.nextSibling;
      edge.remove();
      parent.insertBefore(edge, next);
    }
    const now = await frame();
    times.push(now - last);
    last = now;
  }
  stage.classList.remove("moving", "panning");
  return times;
}`;

const stageStyle = ({ x, y, width, height }) => `position:absolute;left:${x}px;top:${y}px;width:${width}px;height:${height}px;display:flex`;

/** The options of FLOOR_PAN for `capture` under `variant`, with the pan's own options. */
export const floorOptions = (capture, variant, pan) => ({
  ...pan,
  paneWidth: capture.box.width,
  layer: VARIANTS[variant].layer !== false,
  churn: Boolean(VARIANTS[variant].churn),
});

/** A static page of `capture`, with `css` laid over the page's own styles and `script` run in it. */
export function staticPage(capture, { css = "", script = "" } = {}) {
  return `<!doctype html><html${attributeText(capture.root)}><head><meta charset="UTF-8"><title>floor</title>
<style>${capture.css}</style>
<style>html,body{margin:0;overflow:hidden;width:100vw;height:100vh}
${css}</style></head>
<body${attributeText(capture.body)}><div style="${stageStyle(capture.box)}">${capture.html}</div>
<script>${script}</script></body></html>`;
}

/**
 * The static page of `capture` under `variant` (a key of VARIANTS), panned by FLOOR_PAN with the
 * pan's options; it reports the frame times as its title, "result [..]".
 */
export function floorPage(capture, variant = "floor", pan = {}) {
  const change = VARIANTS[variant];
  if (!change) throw new Error(`no variant ${variant}`);
  const script = `(${FLOOR_PAN})(${JSON.stringify(floorOptions(capture, variant, pan))}).then(
  (times) => { document.title = "result " + JSON.stringify(times); },
  (error) => { document.title = "result " + JSON.stringify({ error: String(error) }); });`;
  return staticPage(capture, { css: change.css, script });
}

/**
 * Runs in a static copy of the canvas: a drag that does what the browser must do for one and
 * nothing more. A press on a selected card marks the selection as dragging; each move writes
 * every selected card's place (snapped to `grid` canvas units) and the ends of the edges at the
 * moved cards, as the widget does (the ends named by each edge's label, "Edge from a to b"); the
 * release writes the places reached, where they changed, and ends the mark.
 */
export const DRAG_FLOOR = `({ grid = 16 } = {}) => {
  const viewport = document.querySelector(".react-flow__viewport");
  const zoom = Number(/scale\\(([-\\d.e]+)\\)/.exec(viewport.style.transform)[1]);
  const edges = [...document.querySelectorAll(".react-flow__edge")].map((element) => {
    const [, source, target] = /^Edge from (\\S+) to (\\S+)$/.exec(element.getAttribute("aria-label") ?? "") ?? [];
    const paths = [...element.querySelectorAll("path")].map((path) => ({ path, d: path.getAttribute("d") ?? "" }));
    return { source, target, paths };
  });
  let drag = null;
  const snap = (value) => Math.round(value / grid) * grid;
  // Only what changed is written, as React writes only the style members and attributes that differ.
  const place = (x, y) => {
    const dx = snap((x - drag.x) / zoom);
    const dy = snap((y - drag.y) / zoom);
    if (dx === drag.dx && dy === drag.dy) return;
    drag.dx = dx;
    drag.dy = dy;
    for (const card of drag.cards) {
      card.element.style.left = card.left + dx + "px";
      card.element.style.top = card.top + dy + "px";
    }
    // The pairs of numbers of a path, its first half following the source and the rest the target.
    for (const edge of drag.edges) {
      for (const { path, d } of edge.paths) {
        const numbers = d.match(/-?[\\d.]+(e-?\\d+)?/g) ?? [];
        const pairs = Math.floor(numbers.length / 2);
        let index = 0;
        path.setAttribute("d", d.replace(/-?[\\d.]+(e-?\\d+)?/g, (number) => {
          const pair = Math.floor(index / 2);
          const moves = pair < pairs / 2 ? edge.sourceMoves : edge.targetMoves;
          const shifted = moves ? Number(number) + (index % 2 === 0 ? dx : dy) : Number(number);
          index += 1;
          return String(shifted);
        }));
      }
    }
  };
  document.addEventListener("mousedown", (event) => {
    const card = event.target.closest?.(".react-flow__node");
    if (!card || !card.classList.contains("selected")) return;
    const cards = [...document.querySelectorAll(".react-flow__node.selected")].map((element) => ({
      element,
      left: parseFloat(element.style.left),
      top: parseFloat(element.style.top),
    }));
    const ids = new Set(cards.map((each) => each.element.dataset.id));
    const moving = edges
      .map((edge) => ({ ...edge, sourceMoves: ids.has(edge.source), targetMoves: ids.has(edge.target) }))
      .filter((edge) => edge.sourceMoves || edge.targetMoves);
    for (const each of cards) each.element.classList.add("dragging");
    drag = { x: event.clientX, y: event.clientY, dx: 0, dy: 0, cards, edges: moving };
  });
  window.addEventListener("mousemove", (event) => {
    if (drag && event.buttons) place(event.clientX, event.clientY);
  });
  window.addEventListener("mouseup", (event) => {
    if (!drag) return;
    place(event.clientX, event.clientY);
    for (const each of drag.cards) each.element.classList.remove("dragging");
    // The next drag starts from the places reached, as the application's does.
    for (const edge of edges) for (const each of edge.paths) each.d = each.path.getAttribute("d");
    drag = null;
  });
}`;

/** The static page of `capture` with DRAG_FLOOR's handlers, for the drag probe, `css` laid over it. */
export const dragFloorPage = (capture, css = "") => staticPage(capture, { css, script: `(${DRAG_FLOOR})({});` });

/**
 * Runs in the application's page: its own document replaced by the copy of the canvas (the same
 * window, process and settings, with none of the application's script at work on the canvas).
 */
export const IN_WINDOW_FLOOR = `async ({ html, style }) => {
  const holder = document.createElement("div");
  holder.setAttribute("style", style);
  holder.innerHTML = html;
  document.body.replaceChildren(holder);
}`;

export const inWindowFloorOptions = (capture) => ({ html: capture.html, style: stageStyle(capture.box) });
