// The floor of a pan in the real window: the application's canvas as it is drawn (its cards, edges,
// background, controls and minimap, with every style sheet of the page) copied out of the running
// page, and written as a static page that moves the view's transform one step per animation frame
// as the pan probe does, with nothing else running. Variants change one thing at a time.

/** Runs in the application's page: the canvas's markup and styles, and where it sits. */
export const CAPTURE_PROBE = `async () => {
  const stage = document.querySelector(".graph-canvas");
  const viewport = stage.querySelector(".react-flow__viewport");
  const box = stage.getBoundingClientRect();
  const css = [...document.styleSheets].map((sheet) => [...sheet.cssRules].map((rule) => rule.cssText).join("\\n")).join("\\n");
  const copy = stage.cloneNode(true);
  copy.classList.remove("moving");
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
 * the minimap's rectangle moved one step a frame, the canvas marked as moving meanwhile) and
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
  if (layer) stage.classList.add("moving");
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
  stage.classList.remove("moving");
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

/**
 * The static page of `capture` under `variant` (a key of VARIANTS), panned by FLOOR_PAN with the
 * pan's options; it reports the frame times as its title, "result [..]".
 */
export function floorPage(capture, variant = "floor", pan = {}) {
  const change = VARIANTS[variant];
  if (!change) throw new Error(`no variant ${variant}`);
  return `<!doctype html><html${attributeText(capture.root)}><head><meta charset="UTF-8"><title>floor</title>
<style>${capture.css}</style>
<style>html,body{margin:0;overflow:hidden;width:100vw;height:100vh}
${change.css}</style></head>
<body${attributeText(capture.body)}><div style="${stageStyle(capture.box)}">${capture.html}</div>
<script>(${FLOOR_PAN})(${JSON.stringify(floorOptions(capture, variant, pan))}).then(
  (times) => { document.title = "result " + JSON.stringify(times); },
  (error) => { document.title = "result " + JSON.stringify({ error: String(error) }); });</script></body></html>`;
}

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
