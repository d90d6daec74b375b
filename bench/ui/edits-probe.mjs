// The documents and in-page probes of the edit benchmark in the real window (edits_window.bench.mjs):
// one edit (a key, an undo, a drop, a click), timed from its event to the end of the first frame
// that shows it, and an opening timed to the frame that shows the cards and to the last long frame.
// Each probe is the source of an async function expression, run in the page by runProbe.
import { GESTURES, benchDocument } from "./canvas-probe.mjs";

// Where the edits go: the card whose prompt takes the keys, and the card that is dragged and put back.
export const PROMPT_CARD = "n3";
export const MOVED_CARD = "n1";
export const PROMPT_BOX = `textarea[aria-label="Prompt for ${PROMPT_CARD}"]`;

const ref = (index) => ({ $ref: `nodes.n${index}.outputs.text` });

// Six kinds in turn, one connection a node (each an argument that is a reference, or an ordering
// dependency): a text; a join fed by it; a text fed by the join; a number; a join fed by that text
// after the number; a join fed by the first text after the join before it (a fan-in of two).
function editNode(i) {
  const id = `n${i}`;
  if (id === PROMPT_CARD) return { id, kind: "image.generate", arguments: { prompt: "a fox in the snow", seed: 1, width: 64, height: 64 } };
  switch (i % 6) {
    case 0:
      return { id, kind: "text.value", arguments: { value: `Line ${i}` } };
    case 1:
      return { id, kind: "text.join", arguments: { parts: ["a", "b"], separator: ref(i - 1) } };
    case 2:
      return { id, kind: "text.value", arguments: { value: ref(i - 1) } };
    case 3:
      return { id, kind: "number.value", arguments: { value: i } };
    case 4:
      return { id, kind: "text.join", arguments: { parts: ["c"], separator: ref(i - 2) }, depends_on: [`n${i - 1}`] };
    default:
      return { id, kind: "text.join", arguments: { parts: ["d"], separator: ref(i - 5) }, depends_on: [`n${i - 1}`] };
  }
}

/** benchDocument's grid ("spread" at zoom 1, "dense" all in view) with the nodes above. */
export function editsDocument(count, layout = "spread") {
  const document = benchDocument(count, layout);
  return { ...document, graph: { ...document.graph, name: `Edits ${count}`, nodes: document.graph.nodes.map((_, i) => editNode(i)) } };
}

export const edgeCount = (document) =>
  document.graph.nodes.reduce((sum, node) => sum + Object.values(node.arguments).filter((value) => value?.$ref).length + (node.depends_on?.length ?? 0), 0);

// Shared by the probes: a frame, and the end of the frame after the one requested (a task queued
// from inside an animation frame runs once that frame's rendering is done).
const HELPERS = `const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const framed = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const card = (id) => document.querySelector('.react-flow__node[data-id="' + id + '"]');
  const place = (element) => element ? [element.style.transform, element.style.left, element.style.top].join() : "";`;

/**
 * Installed in the page before a key chord (Ctrl+Z): from the chord's keydown to the end of the
 * first frame in which the card `id` stands elsewhere than it stood at the keydown; the sample is
 * pushed to `globalThis.__changeSamples`. `globalThis.__changeTaken(count)` answers true once that
 * many samples are taken, false when none came in 10 s.
 */
export const UNDO_PROBE = `({ id }) => {
  ${HELPERS}
  const samples = (globalThis.__changeSamples = []);
  globalThis.__changeProbe?.abort();
  globalThis.__changeProbe = new AbortController();
  let waiters = [];
  window.addEventListener("keydown", (event) => {
    if (event.key !== "z" && event.key !== "Z") return;
    const start = performance.now();
    const before = place(card(id));
    const sample = { start };
    queueMicrotask(() => { sample.handled = performance.now() - start; });
    (async () => {
      for (let i = 0; i < 600; i += 1) {
        await frame();
        if (place(card(id)) !== before) break;
      }
      await new Promise((resolve) => setTimeout(resolve, 0));
      sample.framed = performance.now() - start;
      sample.moved = place(card(id)) !== before;
      samples.push(sample);
      waiters = waiters.filter(([count, resolve]) => (samples.length >= count ? void resolve(true) : true));
    })();
  }, { capture: true, signal: globalThis.__changeProbe.signal });
  globalThis.__changeTaken = (count) =>
    samples.length >= count ? Promise.resolve(true) : new Promise((resolve) => { waiters.push([count, resolve]); setTimeout(() => resolve(false), 10000); });
}`;

export const CHANGE_TAKEN = `async ({ count }) => globalThis.__changeTaken(count)`;

/**
 * Drags the card \`id\` by its header by (dx, dy) in six moves, one a frame, and times the drop:
 * from the release to its handlers' work done (the first task after) and to the end of the next
 * frame. Answers where the card then stands, to check it moved.
 */
export const DROP_PROBE = `async ({ id, dx = 48, dy = 32 }) => {
  ${HELPERS}
  ${GESTURES}
  const header = card(id).querySelector(".card-header, .low-detail-title") ?? card(id);
  const before = place(card(id));
  const release = await pressAndMove(aim(header), dx, dy);
  const start = performance.now();
  release();
  await new Promise((resolve) => setTimeout(resolve, 0));
  const handled = performance.now() - start;
  await framed();
  return { handled, framed: performance.now() - start, moved: place(card(id)) !== before };
}`;

/**
 * Clicks the header of card \`id\` and times it to the end of the first frame in which the
 * inspector shows that node (its Node ID box holds the id).
 */
export const INSPECT_PROBE = `async ({ id }) => {
  ${HELPERS}
  ${GESTURES}
  const aimed = aim(card(id).querySelector(".card-header"));
  const shows = () => document.querySelector('[aria-label="Inspector"] input[aria-label="Node ID"]')?.value === id;
  const start = performance.now();
  clickOn(aimed);
  await new Promise((resolve) => setTimeout(resolve, 0));
  const handled = performance.now() - start;
  for (let i = 0; i < 600 && !shows(); i += 1) await frame();
  if (!shows()) throw new Error("the inspector did not show " + id);
  await framed();
  return { handled, framed: performance.now() - start };
}`;

/**
 * Frames recorded from now for \`ms\`: answers the longest (the time between two animation frames)
 * and when it ended. Started just before an edit, it finds what the edit leaves for later (the
 * recovery copy written a second after it).
 */
export const FRAMES_FOR = `async ({ ms = 1600 }) => {
  ${HELPERS}
  const start = performance.now();
  let last = await frame();
  let longest = 0;
  let at = 0;
  while (last - start < ms) {
    const now = await frame();
    if (now - last > longest) { longest = now - last; at = now - start; }
    last = now;
  }
  return { longest, at };
}`;

// The opening monitor, in the page before the opening starts (its source is shared by the
// application's probe and the floor's page): every frame's length and every 10 ms timer's lateness
// from \`start\`; \`ready()\` tells when the cards are shown. Answers, in ms from \`start\`: shown,
// the end of the first frame that began with the cards shown (the frame that shows them, as
// rendering follows the frame's callbacks); settled, the end of the last frame over 50 ms;
// longest, the longest frame; answering, the end of the last timer late by more than 50 ms, or
// shown if later; it stops once 2 s passed after shown with no such frame or timer (or after
// \`timeout\`).
export const OPENING_MONITOR = `async ({ start, ready, count, timeout = 180000 }) => {
  ${HELPERS}
  let shown = null;
  const long = [];
  let settled = 0;
  let longest = 0;
  let answering = 0;
  let quietSince = 0;
  let stop = false;
  const timers = (async () => {
    let due = performance.now() + 10;
    while (!stop) {
      await new Promise((resolve) => setTimeout(resolve, 10));
      const now = performance.now();
      if (now - due > 50) { answering = now - start; quietSince = now; }
      due = now + 10;
    }
  })();
  let last = await frame();
  for (;;) {
    const now = await frame();
    const length = now - last;
    if (length > longest) longest = length;
    if (length > 50) { settled = now - start; quietSince = now; }
    // Each frame over 250 ms: when it ended, how long it took, and the cards' elements by then.
    if (length > 250) long.push([Math.round(now - start), Math.round(length), count()]);
    if (shown === null && ready()) {
      // Rendering follows this frame's callbacks: the frame shows the cards once it is done.
      await new Promise((resolve) => setTimeout(resolve, 0));
      shown = performance.now() - start;
      quietSince = Math.max(quietSince, performance.now());
      last = await frame();
      const length = last - now;
      if (length > longest) longest = length;
      if (length > 50) settled = last - start;
      continue;
    }
    last = now;
    if (shown !== null && now - quietSince > 2000) break;
    if (now - start > timeout) break;
  }
  stop = true;
  await timers;
  return { shown, settled: Math.max(settled, shown ?? 0), longest, answering: Math.max(answering, shown ?? 0), cards: count(), timedOut: shown === null, long };
}`;

// Every card in the page with its low-detail body or its ports (as DRAWN_PROBE asks), \`expected\`
// of them, and any picture of the low-detail layer (in a copy of the canvas) loaded.
export const CARDS_READY = `(expected) => () => {
  const cards = document.querySelectorAll(".react-flow__node");
  return cards.length >= expected && document.querySelectorAll(".workflow-node .card-ports:not(.empty), .workflow-node.low-detail").length >= cards.length
    && [...document.querySelectorAll("img.low-detail-layer")].every((picture) => picture.complete);
}`;

/**
 * In the application: opens the project \`path\` from the open dialog (already shown) by a click
 * on its row, under OPENING_MONITOR, from the click. The cards are shown once the low-detail
 * layer's picture is (below the low-detail zoom the resting cards' wrappers need not be in the
 * page), or every card's element is.
 */
export const OPEN_PROBE = `async ({ path, expected }) => {
  const row = [...document.querySelectorAll('[role="dialog"] button')].find((button) => button.textContent.includes(path));
  if (!row) throw new Error("no row " + path + " in the open dialog");
  const monitor = ${OPENING_MONITOR};
  const start = performance.now();
  const every = (${CARDS_READY})(expected);
  // The layer's canvas is sized as its picture is handed to it (until then it has a canvas's
  // default 300 x 150), and placed over the area it draws: the picture shows the view's cards once
  // that covers the canvas. (The first picture after a replace can be of the replaced view's area.)
  const ready = () => {
    const layer = document.querySelector("canvas.low-detail-layer");
    const stage = document.querySelector(".graph-canvas");
    if (!layer || !stage || (layer.width === 300 && layer.height === 150)) return every();
    const drawn = layer.getBoundingClientRect();
    const view = stage.getBoundingClientRect();
    return (drawn.left <= view.left + 1 && drawn.top <= view.top + 1 && drawn.right >= view.right - 1 && drawn.bottom >= view.bottom - 1) || every();
  };
  const result = monitor({ start, ready, count: () => document.querySelectorAll(".react-flow__node").length });
  row.click();
  return result;
}`;

/**
 * The floor page's script: the same monitor from navigation (the page's own start), then the pan
 * of FLOOR_PAN; the page reports both as its title.
 */
export const openingFloorScript = (expected, floorPan, panOptions) => `(async () => {
  const monitor = ${OPENING_MONITOR};
  const opening = await monitor({ start: 0, ready: (${CARDS_READY})(${expected}), count: () => document.querySelectorAll(".react-flow__node").length });
  const pan = await (${floorPan})(${JSON.stringify(panOptions)});
  return { opening, pan };
})().then((result) => { document.title = "result " + JSON.stringify(result); }, (error) => { document.title = "result " + JSON.stringify({ error: String(error) }); });`;

/**
 * In the copy of the canvas: Ctrl+Z puts the card last pressed (and its edges' paths) back where
 * they were at the press, as an undo of its drag does.
 */
export const UNDO_FLOOR = `async () => {
  let kept = null;
  document.addEventListener("mousedown", (event) => {
    const card = event.target.closest?.(".react-flow__node");
    if (!card) return;
    const paths = [...document.querySelectorAll(".react-flow__edge path")];
    kept = { card, style: card.getAttribute("style"), paths: paths.map((path) => [path, path.getAttribute("d")]) };
  }, { capture: true });
  window.addEventListener("keydown", (event) => {
    if (!kept || !(event.ctrlKey && (event.key === "z" || event.key === "Z"))) return;
    kept.card.setAttribute("style", kept.style);
    for (const [path, d] of kept.paths) if (path.getAttribute("d") !== d) path.setAttribute("d", d);
    kept = null;
  });
}`;

/** In the copy: marks the card \`id\` selected, as the application's drag leaves it, for DRAG_FLOOR. */
export const SELECT_IN_COPY = `async ({ id }) => {
  const card = document.querySelector('.react-flow__node[data-id="' + id + '"]');
  document.querySelectorAll(".react-flow__node.selected").forEach((each) => each.classList.remove("selected"));
  card.classList.add("selected");
  return true;
}`;

/** Focuses the box and puts the caret at the end of its text. */
export const FOCUS_BOX = `async ({ selector }) => {
  const box = document.querySelector(selector);
  if (!box) return false;
  box.focus();
  box.setSelectionRange(box.value.length, box.value.length);
  return document.activeElement === box;
}`;
