import { describe, expect, it } from "vitest";
import { MinimapCards, minimapExtent, minimapFrame, minimapRect, reaches, repaintRects, viewCentredAt, type MinimapCard } from "./minimap-frame";

const card = (x: number, y: number, width: number, height: number, hidden = false) => ({ hidden, position: { x, y }, width, height });

describe("minimapFrame", () => {
  it("fits the cards, centred, with a margin, and places the view on them", () => {
    // Cards from (0, 0) to (1000, 500); the view at zoom 1 covers (0, 0) to (400, 300).
    const extent = minimapExtent([card(0, 0, 100, 100), card(900, 400, 100, 100), card(-5000, 0, 10, 10, true)]);
    expect(extent).toEqual({ left: 0, top: 0, right: 1000, bottom: 500 });
    const frame = minimapFrame(extent, [0, 0, 1], 400, 300, 200, 150);
    expect(frame.scale).toBeCloseTo(200 / 1100);
    expect(frame.offsetX).toBeCloseTo(100 - 500 * frame.scale);
    expect(frame.view.width).toBeCloseTo(400 * frame.scale);
    expect(frame.view.x).toBeCloseTo(frame.offsetX);
  });

  it("stays put while the view moves, and fits the view when there are no cards", () => {
    const extent = minimapExtent([card(0, 0, 100, 100)]);
    const here = minimapFrame(extent, [0, 0, 1], 400, 300, 200, 150);
    const there = minimapFrame(extent, [-2000, 0, 2], 400, 300, 200, 150);
    expect([there.scale, there.offsetX, there.offsetY]).toEqual([here.scale, here.offsetX, here.offsetY]);
    expect(there.view.x).toBeCloseTo(here.offsetX + 1000 * here.scale);
    expect(minimapExtent([card(0, 0, 1, 1, true)])).toBeNull();
    const empty = minimapFrame(null, [0, 0, 1], 400, 300, 200, 150);
    expect(empty.view.width).toBeCloseTo(400 * empty.scale);
    expect(empty.view.x).toBeCloseTo(100 - 200 * empty.scale);
  });
});

describe("viewCentredAt", () => {
  // Cards from (0, 0) to (1000, 500) in a 200 × 150 minimap; a 400 × 300 view at zoom 0.5.
  const extent = minimapExtent([card(0, 0, 100, 100), card(900, 400, 100, 100)]);
  const transform = [0, 0, 0.5] as const;
  const frame = minimapFrame(extent, transform, 400, 300, 200, 150);
  const at = (x: number, y: number) => [frame.offsetX + x * frame.scale, frame.offsetY + y * frame.scale] as const;

  it.each([
    ["the far corner of the cards", 1000, 500],
    ["a point left of the view", -50, 100],
  ])("centres the view on %s, at the same zoom", (_name, x, y) => {
    const next = viewCentredAt(frame, transform, 400, 300, ...at(x, y))!;
    expect(next.zoom).toBe(0.5);
    // The view's centre, in canvas units.
    expect((200 - next.x) / next.zoom).toBeCloseTo(x);
    expect((150 - next.y) / next.zoom).toBeCloseTo(y);
  });

  it("leaves the view alone for a press inside its rectangle, edges included", () => {
    expect(viewCentredAt(frame, transform, 400, 300, ...at(400, 300))).toBeNull();
    expect(viewCentredAt(frame, transform, 400, 300, frame.view.x, frame.view.y)).toBeNull();
    expect(viewCentredAt(frame, transform, 400, 300, frame.view.x + frame.view.width, frame.view.y + frame.view.height)).toBeNull();
  });
});

describe("MinimapCards", () => {
  const at = (x: number, y: number, more: Partial<MinimapCard> = {}): MinimapCard => ({ position: { x, y }, width: 100, height: 100, ...more });
  const cards = [at(0, 0), at(500, 500), at(1000, 0)];
  const replaced = (index: number, card: MinimapCard) => cards.map((each, i) => (i === index ? card : each));
  // Each list after `cards`; whether the picture must stay the same object.
  it.each([
    ["a card inside moved further inside", replaced(1, at(400, 400)), false],
    ["a card moved beyond the extent", replaced(1, at(3000, 500)), false],
    ["a card on the rim moved inward: the extent shrinks", replaced(2, at(600, 0)), false],
    ["a card on the rim hidden", replaced(0, at(0, 0, { hidden: true })), false],
    ["a card selected", replaced(1, at(500, 500, { selected: true })), false],
    ["a card as a new object drawn the same (a text typed into it)", replaced(1, { ...at(500, 500), data: {} } as MinimapCard), true],
    ["a card added", [...cards, at(-400, 0)], false],
    ["a card taken away", cards.slice(0, 2), false],
  ] as const)("%s: the extent a fresh working-out gives", (_case, next, same) => {
    const tracked = new MinimapCards().update(cards);
    const picture = tracked.picture;
    tracked.update(next);
    expect(tracked.extent).toEqual(minimapExtent(next));
    expect(tracked.picture === picture).toBe(same);
  });
});

describe("the minimap's repaint of changed cards", () => {
  const at = (x: number, y: number, more: Partial<MinimapCard> = {}): MinimapCard => ({ position: { x, y }, width: 100, height: 100, ...more });
  const cards = [at(0, 0), at(500, 500), at(1000, 0), at(1000, 1000)];
  const replaced = (index: number, card: MinimapCard) => cards.map((each, i) => (i === index ? card : each));
  const box = (card: MinimapCard) => ({ left: card.position.x, top: card.position.y, right: card.position.x + card.width!, bottom: card.position.y + card.height! });

  it.each([
    ["a card moved inside", [replaced(1, at(400, 400))], [box(at(500, 500)), box(at(400, 400))]],
    ["a card selected, then moved", [replaced(1, at(500, 500, { selected: true })), replaced(1, at(450, 500, { selected: true }))], [box(at(500, 500)), box(at(500, 500)), box(at(500, 500)), box(at(450, 500))]],
    ["a card drawn the same", [replaced(1, { ...at(500, 500), data: {} } as MinimapCard)], []],
    ["a card on the rim selected", [replaced(0, at(0, 0, { selected: true }))], [box(at(0, 0)), box(at(0, 0))]],
    ["a card on the rim moved within the extent", [replaced(2, at(1000, 50))], [box(at(1000, 0)), box(at(1000, 50))]],
    ["a card on the rim moved inward: the extent shrinks", [replaced(0, at(50, 50))], null],
    ["a card moved beyond the extent", [replaced(1, at(3000, 500))], null],
    ["a card added", [[...cards, at(200, 200)]], null],
  ] as const)("tells where the cards changed since it was last asked: %s", (_case, lists, changed) => {
    const tracked = new MinimapCards().update(cards);
    expect(tracked.takeChanged()).toBeNull();
    for (const list of lists) tracked.update(list);
    expect(tracked.takeChanged()).toEqual(changed);
    expect(tracked.takeChanged()).toEqual([]);
  });

  const placement = { scale: 0.07, offsetX: 10.3, offsetY: 4.6 };
  it.each([1, 1.5, 2])("paints again whole pixels around where a card was and is, and every card reaching them, at %s device pixels a pixel", (ratio) => {
    const [was, now] = [at(500, 500), at(430, 520)];
    const rects = repaintRects([box(was), box(now)], placement, ratio, 200 * ratio, 150 * ratio);
    for (const rect of rects) expect([rect.x, rect.y, rect.width, rect.height].every(Number.isInteger)).toBe(true);
    // Each pixel either card covers, even in part, lies in a rectangle painted again.
    for (const card of [was, now]) {
      const drawn = minimapRect(card, placement);
      const [left, top] = [Math.floor(drawn.x * ratio), Math.floor(drawn.y * ratio)];
      const [right, bottom] = [Math.ceil((drawn.x + drawn.width) * ratio), Math.ceil((drawn.y + drawn.height) * ratio)];
      expect(rects.some((rect) => rect.x <= left && rect.y <= top && rect.x + rect.width >= right && rect.y + rect.height >= bottom)).toBe(true);
    }
    // A card beside them reaches them; one far away does not.
    expect(reaches(at(520, 590), placement, rects, ratio)).toBe(true);
    expect(reaches(at(1000, 0), placement, rects, ratio)).toBe(false);
  });

  it("paints again within the canvas only, the rectangles around many changes as one", () => {
    expect(repaintRects([box(at(-9000, -9000))], placement, 1, 200, 150)).toEqual([]);
    const many = Array.from({ length: 40 }, (_, i) => box(at(i * 20, i * 10)));
    const [one, ...rest] = repaintRects(many, placement, 1, 200, 150);
    expect(rest).toEqual([]);
    const first = minimapRect(at(0, 0), placement);
    const last = minimapRect(at(39 * 20, 39 * 10), placement);
    expect([one!.x, one!.y]).toEqual([Math.floor(first.x) - 1, Math.floor(first.y) - 1]);
    expect([one!.x + one!.width, one!.y + one!.height]).toEqual([Math.ceil(last.x + last.width) + 1, Math.ceil(last.y + last.height) + 1]);
  });
});
