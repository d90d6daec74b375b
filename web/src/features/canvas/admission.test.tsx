import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, render, renderHook, waitFor } from "@testing-library/react";
import { useRef } from "react";
import { FIRST_BATCH, useAdmittedCards, usePointerAdmission } from "./admission";

afterEach(cleanup);

const CARDS = Array.from({ length: FIRST_BATCH + 50 }, (_, i) => ({ id: `c${i}` }));
const LATE = `c${FIRST_BATCH + 10}`;
const always = () => true;

describe("useAdmittedCards", () => {
  it("puts a waiting card in at once when asked, and no card twice", () => {
    const { result } = renderHook(() => useAdmittedCards(CARDS, always, true));
    expect(result.current.cards).toHaveLength(FIRST_BATCH);
    expect(result.current.waiting).toBe(50);
    let admitted = false;
    act(() => {
      admitted = result.current.admit(LATE);
    });
    expect(admitted).toBe(true);
    expect(result.current.cards.map((card) => card.id)).toContain(LATE);
    expect(result.current.waiting).toBe(49);
    expect(result.current.admit(LATE)).toBe(false);
    expect(result.current.admit("c0")).toBe(false);
    expect(result.current.admit("not a card")).toBe(false);
  });

  it.each<[string, number, number]>([
    ["as many as the limit: the rest join by batch, a frame after the first", CARDS.length, 0],
    ["more than the limit: none joins by batch", CARDS.length - 1, CARDS.length],
  ])("%s", async (_case, limit, waitingAfter) => {
    let renders = 0;
    const { result } = renderHook(() => (renders++, useAdmittedCards(CARDS, always, true, limit)));
    await waitFor(() => expect(result.current.waiting).toBe(waitingAfter));
    // Nothing more to come: no render waits on a frame.
    const settled = renders;
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(renders).toBe(settled);
    expect(result.current.cards).toHaveLength(CARDS.length - waitingAfter);
  });

  it("over the limit, a card that may no longer wait (selected) joins, and one asked for", () => {
    const picked = new Set<string>();
    const { result, rerender } = renderHook(() => useAdmittedCards(CARDS, (card) => !picked.has(card.id), true, 10));
    expect(result.current.cards).toEqual([]);
    picked.add(LATE);
    rerender();
    expect(result.current.cards.map((card) => card.id)).toEqual([LATE]);
    act(() => void result.current.admit("c0"));
    expect(result.current.cards.map((card) => card.id)).toEqual(["c0", LATE]);
    // Let go again (no longer selected), it stays.
    picked.delete(LATE);
    rerender();
    expect(result.current.cards.map((card) => card.id)).toEqual(["c0", LATE]);
  });

  it("admits nothing on demand while the widget is not shown", () => {
    const { result } = renderHook(() => useAdmittedCards(CARDS, always, false));
    expect(result.current.waiting).toBe(0);
    expect(result.current.admit(LATE)).toBe(false);
  });
});

// The canvas as the pointer meets it: the pane (under a renderer that pans on a press, as the
// widget's does) holding a wrapper for each admitted card, which records the presses and clicks it takes.
function Canvas({ seen, limit }: { seen: string[]; limit: number }) {
  const stage = useRef<HTMLElement>(null);
  const admission = useAdmittedCards(CARDS, always, true, limit);
  usePointerAdmission(stage, admission, () => LATE);
  return (
    <section ref={stage}>
      <div className="renderer" onMouseDown={() => seen.push("pan")}>
        <div className="react-flow__pane" onClick={(event) => event.target === event.currentTarget && seen.push("pane click")}>
          {admission.cards.map((card) => (
            <div
              key={card.id}
              className="react-flow__node"
              data-id={card.id}
              onMouseDown={(event) => (event.stopPropagation(), seen.push(`press ${card.id}`))}
              onClick={() => seen.push(`click ${card.id}`)}
            />
          ))}
        </div>
      </div>
    </section>
  );
}

const wrapperOf = (container: HTMLElement, id: string) => container.querySelector(`[data-id="${id}"]`);
const pane = (container: HTMLElement) => container.querySelector(".react-flow__pane")!;
const pointer = (type: string, init: MouseEventInit & { pointerType?: string }) => Object.assign(new MouseEvent(type, { bubbles: true, ...init }), { pointerType: init.pointerType });

// The card under the pointer waits for the second batch, or (over the limit) for the pointer alone.
describe.each([
  ["batches to come", Infinity],
  ["no batch to come", 10],
])("usePointerAdmission, %s", (_limits, limit) => {
  it.each<[string, Array<() => Event>, string[] | null]>([
    ["a mouse over a waiting card's paint admits it", [() => pointer("pointermove", { pointerType: "mouse" })], []],
    ["a touch moving over it does not (it has no hover)", [() => pointer("pointermove", { pointerType: "touch" })], null],
    ["nor does a mouse moving with a button held (a pan)", [() => pointer("pointermove", { pointerType: "mouse", buttons: 1 })], null],
    [
      "a press with no hover first is the card's, and so is its click: no pan, no pane click",
      [() => new MouseEvent("mousedown", { bubbles: true, button: 0 }), () => new MouseEvent("click", { bubbles: true, button: 0 })],
      [`press ${LATE}`, `click ${LATE}`],
    ],
    [
      "a later press where that card's wrapper already is (it was not let go onto it) is the pane's again",
      [
        () => new MouseEvent("mousedown", { bubbles: true, button: 0 }),
        () => new MouseEvent("mousedown", { bubbles: true, button: 0 }),
        () => new MouseEvent("click", { bubbles: true, button: 0 }),
      ],
      [`press ${LATE}`, "pan", "pane click"],
    ],
    ["a right press is left to the pane", [() => new MouseEvent("mousedown", { bubbles: true, button: 2 })], null],
  ])("%s", (_case, events, seenAfter) => {
    const seen: string[] = [];
    const { container } = render(<Canvas seen={seen} limit={limit} />);
    expect(wrapperOf(container, LATE)).toBeNull();
    for (const event of events) act(() => void pane(container).dispatchEvent(event()));
    if (seenAfter === null) {
      expect(wrapperOf(container, LATE)).toBeNull();
    } else {
      expect(wrapperOf(container, LATE)).not.toBeNull();
      expect(seen).toEqual(seenAfter);
    }
  });

  it("leaves a press on the bare pane (no card under it) to the pane", () => {
    const seen: string[] = [];
    function Bare() {
      const stage = useRef<HTMLElement>(null);
      const admission = useAdmittedCards(CARDS, always, true);
      usePointerAdmission(stage, admission, () => undefined);
      return (
        <section ref={stage}>
          <div onMouseDown={() => seen.push("pan")}>
            <div className="react-flow__pane" />
          </div>
        </section>
      );
    }
    const { container } = render(<Bare />);
    act(() => void pane(container).dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0 })));
    expect(seen).toEqual(["pan"]);
  });
});
