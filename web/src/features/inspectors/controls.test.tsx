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
  const rerender = (next: string) => view.rerender(<ReferenceSelect label="value" options={options} current={next} onChoose={onChoose} />);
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
});
