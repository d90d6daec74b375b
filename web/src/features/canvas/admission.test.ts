import { describe, expect, it } from "vitest";
import { MAX_BATCH, MIN_BATCH, admitCards, nextBatch } from "./admission";

const card = (id: string, waits = true) => ({ id, waits });
const list = [card("a"), card("b", false), card("c"), card("d"), card("e", false), card("f")];
const mayWait = (one: { waits: boolean }) => one.waits;

describe("admitCards", () => {
  it.each<[string, string[], number, string[], number]>([
    ["room for all: every card", [], 10, ["a", "b", "c", "d", "e", "f"], 0],
    ["no room: only those that may not wait", [], 0, ["b", "e"], 4],
    ["the first that may wait, in the list's order", [], 2, ["a", "b", "c", "e"], 2],
    ["those held already stay and take no room", ["d", "f"], 1, ["a", "b", "d", "e", "f"], 1],
    ["all held: every card", ["a", "c", "d", "f"], 0, ["a", "b", "c", "d", "e", "f"], 0],
  ])("%s", (_case, held, room, admitted, waiting) => {
    const result = admitCards(list, new Set(held), mayWait, room);
    expect(result.cards.map((one) => one.id)).toEqual(admitted);
    expect(result.waiting).toBe(waiting);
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
