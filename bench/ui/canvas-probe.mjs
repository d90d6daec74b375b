// Shared by the canvas benchmarks in Chromium and in the real window: the benchmark documents, and
// the in-page probes (sent to the page as source text) that pan, open and drag with the same
// synthetic pointer events in either engine and time frames with requestAnimationFrame.

const KINDS = ["text.value", "text.join", "image.generate", "image.upscale", "integer.value", "audio.tone"];

function nodeFor(i) {
  const kind = KINDS[i % KINDS.length];
  const previous = i > 0 ? `n${i - 1}` : null;
  switch (kind) {
    case "text.value":
      return { id: `n${i}`, kind, arguments: { value: `Line ${i}` } };
    case "text.join":
      return { id: `n${i}`, kind, arguments: { parts: ["a", previous ? { $ref: `nodes.${previous}.outputs.text` } : "b"], separator: " " } };
    case "image.generate":
      return { id: `n${i}`, kind, arguments: { prompt: previous ? { $ref: `nodes.${previous}.outputs.text` } : "a fox", seed: i, width: 64, height: 64 } };
    case "image.upscale":
      return { id: `n${i}`, kind, arguments: { image: { $ref: `nodes.${previous}.outputs.image` }, factor: 2 }, ...(i > 6 ? { depends_on: [`n${i - 6}`] } : {}) };
    case "integer.value":
      return { id: `n${i}`, kind, arguments: { value: i } };
    default:
      return { id: `n${i}`, kind, arguments: { frequency: 440 + i } };
  }
}

/**
 * A document of `count` nodes in a grid: "spread" lays them out as a person would (room between
 * the cards), "dense" packs them so that all fit into a 1,800 x 780 view at the lowest zoom.
 */
export function benchDocument(count, layout = "spread") {
  const columns = layout === "spread" ? 25 : Math.ceil(Math.sqrt(count * 2.2));
  const rows = Math.ceil(count / columns);
  const [dx, dy] = layout === "spread" ? [400, 380] : [Math.floor(6500 / columns), Math.floor(2600 / rows)];
  const nodes = [];
  const positions = {};
  for (let i = 0; i < count; i += 1) {
    nodes.push(nodeFor(i));
    positions[`n${i}`] = { x: (i % columns) * dx, y: Math.floor(i / columns) * dy };
  }
  return {
    graph: { schema_version: 1, kind: "vorn.run/workflow-graph", name: "Benchmark", inputs: {}, execution: { max_parallel_nodes: 1 }, nodes, outputs: {}, metadata: {} },
    inputs: {},
    sidecar: {
      schema_version: 1,
      kind: "vorn.run/workflow-editor",
      viewport: layout === "spread" ? { x: 40, y: 40, zoom: 1 } : { x: 4, y: 4, zoom: 0.25 },
      nodes: positions,
      inputs: {},
      outputs: {},
      groups: {},
      notes: {},
      selection_sets: {},
      promotions: {},
    },
  };
}

// The probes below run inside the page; each is the source of an async function expression.

/**
 * Pans by dragging the empty canvas, one pointer move of \`step\` pixels per frame, turning back
 * every \`swing\` frames; answers the frame times.
 */
/**
 * In-page gestures as the pointer makes them, with the events the canvas library listens for:
 * `aimAt(x, y)` / `aim(element)` (12 px in from its left, halfway down) find what is under the
 * point; `clickOn` presses, releases and clicks there; `pressAndMove` presses there and moves by
 * (dx, dy) in six moves, one a frame, and answers the release, for the caller to time.
 */
export const GESTURES = `
  const mouse = (type, node, x, y) => node.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, view: window, clientX: x, clientY: y, button: 0, buttons: type === "mousedown" || type === "mousemove" ? 1 : 0 }));
  const aimAt = (x, y) => ({ x, y, target: document.elementFromPoint(x, y) });
  const aim = (element) => {
    const box = element.getBoundingClientRect();
    return aimAt(box.left + 12, box.top + box.height / 2);
  };
  const clickOn = ({ x, y, target }) => {
    for (const type of ["mousedown", "mouseup", "click"]) mouse(type, target, x, y);
  };
  const pressAndMove = async ({ x, y, target }, dx, dy) => {
    mouse("mousedown", target, x, y);
    for (let i = 1; i <= 6; i += 1) {
      mouse("mousemove", window, x + (dx * i) / 6, y + (dy * i) / 6);
      await new Promise((resolve) => requestAnimationFrame(resolve));
    }
    await new Promise((resolve) => requestAnimationFrame(resolve));
    return () => mouse("mouseup", window, x + dx, y + dy);
  };`;

export const PAN_PROBE = `async ({ frames = 150, step = 6, swing = 50 } = {}) => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const pane = document.querySelector(".react-flow__pane");
  const box = pane.getBoundingClientRect();
  let x = box.left + box.width / 2;
  let y = box.top + box.height / 2;
  const at = (type, target) => target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, view: window, clientX: x, clientY: y, button: 0, buttons: 1 }));
  at("mousedown", pane);
  for (let i = 0; i < 5; i += 1) await frame();
  const times = [];
  let last = await frame();
  for (let i = 0; i < frames; i += 1) {
    // Back and forth, so that cards keep entering and leaving the view.
    const direction = Math.floor(i / swing) % 2 === 0 ? -1 : 1;
    x += direction * step;
    y += direction * step * 0.4;
    at("mousemove", window);
    const now = await frame();
    times.push(now - last);
    last = now;
  }
  at("mouseup", window);
  return times;
}`;

/** Waits until the canvas shows cards that have their ports, stable for two frames; answers when. */
export const DRAWN_PROBE = `async ({ timeout = 20000 } = {}) => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const start = performance.now();
  let seen = -1;
  let since = 0;
  for (;;) {
    const now = await frame();
    const cards = document.querySelectorAll(".react-flow__node");
    const ready = cards.length > 0 && document.querySelectorAll(".workflow-node .card-ports:not(.empty), .workflow-node.low-detail").length >= cards.length;
    if (ready && cards.length === seen) return since;
    seen = ready ? cards.length : -1;
    since = now;
    if (now - start > timeout) throw new Error("the canvas was not drawn in time");
  }
}`;

/**
 * The middle of the top edge of up to \`count\` cards clear of the pane's rim, the zoom controls
 * and the minimap, as page points: where the drag measure clicks them into its selection.
 */
export const DRAG_CARDS_PROBE = `async ({ count = 90 } = {}) => {
  const pane = document.querySelector(".react-flow__pane").getBoundingClientRect();
  const above = Math.min(...[".react-flow__controls", ".canvas-minimap"].map((selector) => document.querySelector(selector)?.getBoundingClientRect().top ?? pane.bottom));
  return [...document.querySelectorAll(".react-flow__node")]
    .map((node) => node.getBoundingClientRect())
    .filter((box) => box.top > pane.top && box.left > pane.left && box.right < pane.right && box.bottom < above)
    .slice(0, count)
    .map((box) => ({ x: box.left + box.width / 2, y: box.top + 6 }));
}`;

/** Clicks the cards at \`points\` into one selection (Control held from the second on); answers how many are selected. */
export const SELECT_PROBE = `async ({ points }) => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  points.forEach(({ x, y }, index) => {
    const target = document.elementFromPoint(x, y);
    for (const type of ["mousedown", "mouseup", "click"]) {
      target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, view: window, clientX: x, clientY: y, button: 0, buttons: type === "mousedown" ? 1 : 0, ctrlKey: index > 0 }));
    }
  });
  await frame();
  await frame();
  return document.querySelectorAll(".workflow-node.selected").length;
}`;

/**
 * Drags the card under (x, y), which belongs to the selection, by (dx, dy) and times the release:
 * the release's own handlers with what they leave queued (the commit and React's render), and the
 * next frame.
 */
export const DRAG_END_PROBE = `async ({ x, y, dx = 48, dy = 32 }) => {
  ${GESTURES}
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const release = await pressAndMove(aimAt(x, y), dx, dy);
  const start = performance.now();
  // Where a trace finds the release (a script's own event leaves no dispatch in it).
  console.timeStamp?.("release");
  release();
  await new Promise((resolve) => setTimeout(resolve, 0));
  const settled = performance.now();
  await frame();
  return { commit: settled - start, frame: performance.now() - start };
}`;

/** Stops every CSS animation (the selection's edges are drawn moving, which repaints them on every frame). */
export const STILL_CSS = "*,*::before,*::after{animation:none!important}";

/**
 * Holds the application's page still: every CSS animation stopped, and the active edges' flow,
 * stepped by a timer that holds while the window is without the focus, told so by a blur.
 * Answers whether the edges' dash offsets then held for half a second.
 */
export const STILL_PROBE = `async () => {
  const style = document.createElement("style");
  style.textContent = ${JSON.stringify(STILL_CSS)};
  document.head.append(style);
  window.dispatchEvent(new Event("blur"));
  const offsets = () => [...document.querySelectorAll(".react-flow__edge.animated")].map((edge) => edge.style.getPropertyValue("--edge-flow-offset")).join();
  const before = offsets();
  await new Promise((resolve) => setTimeout(resolve, 500));
  return before === offsets();
}`;

/**
 * Installed in the page: times every key from its keydown's first listener to the end of its input
 * event's handlers (React renders a typed key inside the event) and to the end of the frame after,
 * each sample pushed to `globalThis.__keySamples`.
 */
export const KEY_PROBE = `() => {
  const samples = (globalThis.__keySamples = []);
  let pending = null;
  globalThis.__keyProbe?.abort();
  globalThis.__keyProbe = new AbortController();
  const { signal } = globalThis.__keyProbe;
  window.addEventListener("keydown", () => { pending = { start: performance.now() }; }, { capture: true, signal });
  window.addEventListener("input", () => {
    if (!pending) return;
    const sample = pending;
    pending = null;
    // A task queued now runs after the event's microtasks.
    queueMicrotask(() => { sample.handled = performance.now() - sample.start; });
    requestAnimationFrame(() => setTimeout(() => {
      sample.framed = performance.now() - sample.start;
      samples.push(sample);
      waiters = waiters.filter(([count, resolve]) => (samples.length >= count ? void resolve(true) : true));
    }, 0));
  }, { signal });
  // Answers true once that many samples are taken (without polling the page meanwhile), false
  // when no key got that far in 10 s.
  let waiters = [];
  globalThis.__keySamplesTaken = (count) =>
    samples.length >= count ? Promise.resolve(true) : new Promise((resolve) => { waiters.push([count, resolve]); setTimeout(() => resolve(false), 10000); });
}`;

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
export const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];
