import { describe, expect, it } from "vitest";
import type { EditorSidecar } from "../../model/documents";
import { createSidecar } from "../../model/graph";
import { cardBounds, clearAreas, fittedViewport, fittedViewportClear, fittedViewportIn, openingViewport, revealedViewport, uncoveredArea } from "./viewport";
import { graphOf, node } from "../../testing/canvas-fixtures";

const stored = { x: -40, y: 12, zoom: 3 };
const sidecar = (extra: Partial<EditorSidecar> = {}): EditorSidecar => ({ ...createSidecar(), viewport: stored, ...extra });
const twoNodes = graphOf([node("a", "text.value"), node("b", "text.value")]);

describe("openingViewport", () => {
  it.each([
    ["Easy on a narrow window, around the first node's place", "easy", 680, twoNodes, sidecar({ nodes: { a: { x: 100, y: 50 } } }), { x: -54, y: 59, zoom: 0.82 }, false],
    ["around (80, 80) when the first node has no place", "easy", 600, twoNodes, sidecar({ nodes: { b: { x: 900, y: 900 } } }), { x: -37.6, y: 34.4, zoom: 0.82 }, false],
    ["around the first input without nodes", "easy", 600, graphOf([]), sidecar({ inputs: { p: { x: 10, y: 20 } } }), { x: 19.8, y: 83.6, zoom: 0.82 }, false],
    ["around (32, 64) without nodes or inputs", "easy", 600, graphOf([]), sidecar(), { x: 1.76, y: 47.52, zoom: 0.82 }, false],
    ["Pro on a narrow window fits", "pro", 600, twoNodes, sidecar(), { x: -40, y: 12, zoom: 1.8 }, true],
    ["a medium window fits", "easy", 1080, twoNodes, sidecar(), { x: -40, y: 12, zoom: 1.8 }, true],
    ["a wide window opens at the stored viewport, zoom clamped", "easy", 1081, twoNodes, sidecar(), { x: -40, y: 12, zoom: 1.8 }, false],
  ] as const)("%s", (_case, mode, width, graph, stored, viewport, fit) => {
    const opening = openingViewport(mode, width, graph, stored);
    expect(opening.fit).toBe(fit);
    expect(opening.viewport.zoom).toBeCloseTo(viewport.zoom);
    expect(opening.viewport.x).toBeCloseTo(viewport.x);
    expect(opening.viewport.y).toBeCloseTo(viewport.y);
  });
});

describe("fittedViewport", () => {
  it("centres the cards, taking at most 1/1.2 of the view, zoomed at most 1.1", () => {
    const bounds = cardBounds([
      { position: { x: 0, y: 0 }, width: 300, height: 200 },
      { position: { x: 900, y: 400 }, width: 300, height: 200 },
    ])!;
    expect(bounds).toEqual({ x: 0, y: 0, width: 1200, height: 600 });
    const wide = fittedViewport(bounds, 720, 720);
    expect(wide.zoom).toBeCloseTo(0.5);
    expect(wide.x).toBeCloseTo(60);
    expect(wide.y).toBeCloseTo(210);
    expect(fittedViewport({ x: 0, y: 0, width: 10, height: 10 }, 800, 600).zoom).toBe(1.1);
    expect(fittedViewport({ x: 0, y: 0, width: 100000, height: 10 }, 800, 600).zoom).toBe(0.25);
    expect(cardBounds([])).toBeUndefined();
  });
});

describe("uncoveredArea", () => {
  const canvas = { x: 272, y: 100, width: 700, height: 600 };
  it.each([
    ["nothing over it", [], canvas],
    ["a drawer across the bottom", [{ x: 0, y: 520, width: 1280, height: 280 }], { x: 272, y: 100, width: 700, height: 420 }],
    ["a panel over the right side", [{ x: 900, y: 0, width: 380, height: 800 }], { x: 272, y: 100, width: 628, height: 600 }],
    ["a panel over the left side and a bar over the top", [{ x: 0, y: 0, width: 300, height: 800 }, { x: 0, y: 0, width: 1280, height: 150 }], { x: 300, y: 150, width: 672, height: 550 }],
    ["a box inside it, not reaching a side", [{ x: 400, y: 300, width: 100, height: 100 }], canvas],
    ["panels beside it, not over it", [{ x: 0, y: 0, width: 272, height: 800 }, { x: 972, y: 0, width: 308, height: 800 }], canvas],
    ["a cover of everything", [{ x: 0, y: 0, width: 1280, height: 800 }], { x: 272, y: 800, width: 700, height: 0 }],
  ] as const)("%s", (_case, covers, area) => {
    expect(uncoveredArea(canvas, covers)).toEqual(area);
  });
});

describe("fittedViewportIn and revealedViewport", () => {
  it("fits into a part of the view, offset by where that part lies", () => {
    const bounds = { x: 0, y: 0, width: 1200, height: 600 };
    const whole = fittedViewport(bounds, 720, 400);
    expect(fittedViewportIn(bounds, { x: 30, y: 50, width: 720, height: 400 })).toEqual({ x: whole.x + 30, y: whole.y + 50, zoom: whole.zoom });
  });

  // An 800 × 600 canvas with the minimap in its lower right corner and the zoom controls in its lower left.
  const canvas = { x: 0, y: 0, width: 800, height: 600 };
  const minimap = { x: 585, y: 435, width: 200, height: 150 };
  const controls = { x: 15, y: 553, width: 100, height: 32 };
  it("finds the rectangles clear of every overlay", () => {
    expect(clearAreas(canvas, [])).toEqual([canvas]);
    expect(clearAreas(canvas, [minimap])).toEqual([
      { x: 0, y: 0, width: 800, height: 435 },
      { x: 0, y: 585, width: 800, height: 15 },
      { x: 0, y: 0, width: 585, height: 600 },
      { x: 785, y: 0, width: 15, height: 600 },
    ]);
    // A rectangle the second overlay does not reach is kept whole.
    expect(clearAreas(canvas, [minimap, controls])).toContainEqual({ x: 0, y: 0, width: 800, height: 435 });
    expect(clearAreas(canvas, [minimap, controls])).toContainEqual({ x: 0, y: 0, width: 585, height: 553 });
  });

  const clear = (viewport: { x: number; y: number; zoom: number }, box: { x: number; y: number; width: number; height: number }) => {
    const left = viewport.x + box.x * viewport.zoom;
    const top = viewport.y + box.y * viewport.zoom;
    const right = left + box.width * viewport.zoom;
    const bottom = top + box.height * viewport.zoom;
    return [minimap, controls].every((o) => right <= o.x || o.x + o.width <= left || bottom <= o.y || o.y + o.height <= top);
  };
  it.each([
    ["a row with a card far to the lower right goes above the minimap", { x: 80, y: 80, width: 2520, height: 1100 }, { x: 2272, y: 1000, width: 328, height: 180 }],
    ["a taller block goes beside it", { x: 80, y: 80, width: 1800, height: 2000 }, { x: 1552, y: 1900, width: 328, height: 180 }],
  ] as const)("%s", (_case, bounds, corner) => {
    const viewport = fittedViewportClear(bounds, canvas, [minimap, controls]);
    expect(clear(viewport, corner)).toBe(true);
    expect(clear(fittedViewportIn(bounds, canvas), corner)).toBe(false);
  });

  it("keeps the fit of the whole canvas when no clear rectangle holds the cards at the smallest zoom", () => {
    const bounds = { x: 0, y: 0, width: 3000, height: 2200 };
    expect(fittedViewportClear(bounds, canvas, [minimap, controls])).toEqual(fittedViewportIn(bounds, canvas));
  });

  const area = { x: 0, y: 0, width: 800, height: 500 };
  const view = { x: 0, y: 0, zoom: 0.5 };
  it.each([
    ["a card inside stays where it is", { x: 100, y: 100, width: 300, height: 200 }, view],
    ["a card beyond the right edge is centred", { x: 3000, y: 100, width: 300, height: 200 }, { x: 400 - 75 - 1500, y: 250 - 50 - 50, zoom: 0.5 }],
    ["a card half out is centred", { x: 1500, y: 900, width: 300, height: 200 }, { x: 400 - 75 - 750, y: 250 - 50 - 450, zoom: 0.5 }],
    ["a card larger than the area shows its top left corner", { x: 0, y: 2000, width: 2000, height: 1200 }, { x: 0, y: -1000, zoom: 0.5 }],
  ] as const)("%s", (_case, card, expected) => {
    const next = revealedViewport(view, card, area);
    expect(next).toEqual(expected);
    if (expected === view) expect(next).toBe(view);
  });
});
