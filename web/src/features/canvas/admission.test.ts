import { describe, expect, it } from "vitest";
import { MAX_BATCH, MIN_BATCH, admitCards, nextBatch } from "./admission";

const card = (id: string, waits = true) => ({ id, waits });
const list = [card("a"), card("b", false), card("c"), card("d"), card("e", false), card("f")];
const mayWait = (one: { waits: boolean }) => one.waits;

describe("admitCards", () => {
  // Four of the six cards may wait: a, c, d and f.
  it.each<[string, string[], number, number, string[], number, boolean]>([
    ["room for all: every card", [], 10, Infinity, ["a", "b", "c", "d", "e", "f"], 0, true],
    ["no room: only those that may not wait", [], 0, Infinity, ["b", "e"], 4, true],
    ["the first that may wait, in the list's order", [], 2, Infinity, ["a", "b", "c", "e"], 2, true],
    ["those held already stay and take no room", ["d", "f"], 1, Infinity, ["a", "b", "d", "e", "f"], 1, true],
    ["all held: every card", ["a", "c", "d", "f"], 0, Infinity, ["a", "b", "c", "d", "e", "f"], 0, true],
    ["as many as the limit may wait: the batch as under it", [], 2, 4, ["a", "b", "c", "e"], 2, true],
    ["more than the limit may wait: none of them joins, whatever the room", [], 10, 3, ["b", "e"], 4, false],
    ["more than the limit, counting those held: the held stay, no other joins", ["d", "f"], 10, 3, ["b", "d", "e", "f"], 2, false],
  ])("%s", (_case, held, room, limit, admitted, waiting, batching) => {
    const result = admitCards(list, new Set(held), mayWait, room, limit);
    expect(result.cards.map((one) => one.id)).toEqual(admitted);
    expect(result.waiting).toBe(waiting);
    expect(result.batching).toBe(batching);
  });

  it("answers the very list when none waits, so that the widget is not handed a new one", () => {
    expect(admitCards(list, new Set(), mayWait, 4).cards).toBe(list);
  });
});

describe("nextBatch", () => {
  it.each([
    ["a frame on budget keeps the batch", 1000, 100, 1000],
    ["a frame twice as long halves it", 1000, 200, 500],
    ["a short frame grows it, at most twice", 1000, 10, 2000],
    ["never below the least batch", 300, 5000, MIN_BATCH],
    ["never above the largest", MAX_BATCH, 1, MAX_BATCH],
  ])("%s", (_case, batch, frameMs, next) => {
    expect(nextBatch(batch, frameMs, 100)).toBe(next);
  });
});
