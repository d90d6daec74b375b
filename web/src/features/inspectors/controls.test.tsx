import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ReferenceOption } from "./arguments";
import { LAZY_SELECT_ENTRIES, ReferenceSelect } from "./controls";

const outputs = (count: number): ReferenceOption[] =>
  Array.from({ length: count }, (_, i) => ({ value: `nodes.n${i}.outputs.text`, label: `n${i} / text` }));

function show(options: ReferenceOption[], current: string, onChoose = () => {}) {
  const view = render(<ReferenceSelect label="value" options={options} current={current} onChoose={onChoose} />);
  const select = () => screen.getByRole("combobox", { name: "value" }) as HTMLSelectElement;
  const shown = () => [...select().options].map((option) => [option.value, option.textContent]);
  const rerender = (next: string, nextOptions = options) =>
    view.rerender(<ReferenceSelect label="value" options={nextOptions} current={next} onChoose={onChoose} />);
  return { select, shown, rerender };
}

const all = (options: readonly ReferenceOption[]) => options.map((option) => [option.value, option.label]);

afterEach(cleanup);

describe("a reference select", () => {
  const many = outputs(LAZY_SELECT_ENTRIES + 1);

  it.each([
    ["at the threshold", outputs(LAZY_SELECT_ENTRIES), "nodes.n7.outputs.text"],
    // The current reference kept visible counts among the entries: this one crosses no threshold.
    ["at the threshold with a missing current", outputs(LAZY_SELECT_ENTRIES - 1), "nodes.gone.outputs.text"],
  ])("%s holds every entry at once", (_, options, current) => {
    const { select, shown } = show(options, current);
    const expected = options.some((option) => option.value === current) ? all(options) : [[current, current], ...all(options)];
    expect(shown()).toEqual(expected);
    expect(select().value).toBe(current);
  });

  it.each([
    ["a listed reference", "nodes.n150.outputs.text", "n150 / text"],
    ["the first reference", "nodes.n0.outputs.text", "n0 / text"],
    ["a reference no longer offered", "nodes.gone.outputs.text", "nodes.gone.outputs.text"],
  ])("above the threshold shows only %s until reached for", (_, current, label) => {
    const { select, shown } = show(many, current);
    expect(shown()).toEqual([[current, label]]);
    expect(select().value).toBe(current);
    expect(select().selectedOptions[0]!.textContent).toBe(label);
  });

  it.each([
    ["focus", (select: HTMLSelectElement) => fireEvent.focus(select)],
    ["a press", (select: HTMLSelectElement) => fireEvent.pointerDown(select)],
    ["a key", (select: HTMLSelectElement) => fireEvent.keyDown(select, { key: "ArrowDown" })],
  ])("is filled in order, holding its value, on %s", (_, reach) => {
    const { select, shown } = show(many, "nodes.n150.outputs.text");
    reach(select());
    expect(shown()).toEqual(all(many));
    expect(select().value).toBe("nodes.n150.outputs.text");
  });

  it("keeps a missing current reference first once filled", () => {
    const { select, shown } = show(many, "nodes.gone.outputs.text");
    fireEvent.focus(select());
    expect(shown()).toEqual([["nodes.gone.outputs.text", "nodes.gone.outputs.text"], ...all(many)]);
  });

  it("follows a changed value before and after it is filled, and chooses from the whole list", () => {
    const onChoose = vi.fn();
    const { select, shown, rerender } = show(many, "nodes.n3.outputs.text", onChoose);
    rerender("nodes.n9.outputs.text");
    expect(shown()).toEqual([["nodes.n9.outputs.text", "n9 / text"]]);

    fireEvent.focus(select());
    rerender("nodes.n190.outputs.text");
    expect(shown()).toEqual(all(many));
    expect(select().value).toBe("nodes.n190.outputs.text");
    expect(select().selectedOptions[0]!.textContent).toBe("n190 / text");

    fireEvent.blur(select());
    rerender("nodes.n4.outputs.text");
    expect(shown()).toEqual(all(many));
    fireEvent.change(select(), { target: { value: "nodes.n200.outputs.text" } });
    expect(onChoose).toHaveBeenCalledWith("nodes.n200.outputs.text");
  });

  // Each case: the options at first, whether the select is reached for, then the options and the
  // current reference it is shown with next, and what it then holds.
  const relabelled = many.map((option, i) => (i === 5 ? { ...option, label: "renamed / text" } : option));
  const shorter = many.slice(0, LAZY_SELECT_ENTRIES);
  it.each([
    ["filled, the entries relabelled", many, true, relabelled, "nodes.n5.outputs.text", all(relabelled)],
    ["filled, the entries reordered and one gone", many, true, [...many.slice(101), ...many.slice(0, 100)], "nodes.n150.outputs.text", [...all(many.slice(101)), ...all(many.slice(0, 100))]],
    ["filled, the current entry gone", many, true, many.slice(1), "nodes.n0.outputs.text", [["nodes.n0.outputs.text", "nodes.n0.outputs.text"], ...all(many.slice(1))]],
    ["unfilled, the current entry relabelled", many, false, relabelled, "nodes.n5.outputs.text", [["nodes.n5.outputs.text", "renamed / text"]]],
    ["unfilled, the list no longer long", many, false, shorter, "nodes.n5.outputs.text", all(shorter)],
    ["short, the list grown long", shorter, false, many, "nodes.n5.outputs.text", [["nodes.n5.outputs.text", "n5 / text"]]],
    ["without references, then with some", [], false, shorter, "nodes.n5.outputs.text", all(shorter)],
  ])("when %s, holds the new entries and its value", (_, first, reach, next, current, expected) => {
    const { select, shown, rerender } = show(first, current);
    if (reach) fireEvent.focus(select());
    rerender(current, next);
    expect(shown()).toEqual(expected);
    expect(select().value).toBe(current);
    expect(select().disabled).toBe(false);
  });

  it("holds a lone disabled entry without references, and one again when they go", () => {
    const { select, shown, rerender } = show([], "nodes.n1.outputs.text");
    expect([select().disabled, select().value, shown()]).toEqual([true, "", [["", "No compatible references"]]]);
    rerender("nodes.n1.outputs.text", many);
    fireEvent.focus(select());
    rerender("nodes.n1.outputs.text", []);
    expect([select().disabled, select().value, shown()]).toEqual([true, "", [["", "No compatible references"]]]);
  });
});
