import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import type { JsonValue } from "../model/json";
import { numberPresets } from "../model/field-choices";
import { FieldChoiceEditor, FiniteSelect, NumberPresetEditor } from "./FieldChoiceEditors";

afterEach(cleanup);

const optionTexts = (select: HTMLElement) => Array.from(select.querySelectorAll("option"), (option) => option.textContent);

describe("FiniteSelect", () => {
  it("shows an unavailable value first and reports each choice with its own type", () => {
    const onChange = vi.fn();
    render(<FiniteSelect choices={[1, 2, 3]} value={7} onChange={onChange} ariaLabel="Steps" />);
    const select = screen.getByRole("combobox", { name: "Steps" }) as HTMLSelectElement;
    expect(optionTexts(select)).toEqual(["Use default", "7 (not available)", "1", "2", "3"]);
    expect(select.selectedOptions[0]!.textContent).toBe("7 (not available)");
    fireEvent.change(select, { target: { value: "" } });
    fireEvent.change(select, { target: { value: "3" } });
    expect(onChange.mock.calls).toEqual([[undefined], [2]]);
  });

  it("is disabled without choices", () => {
    render(<FiniteSelect choices={[]} value={undefined} onChange={() => {}} ariaLabel="Mode" />);
    const select = screen.getByRole("combobox", { name: "Mode" }) as HTMLSelectElement;
    expect(select.disabled).toBe(true);
    expect(optionTexts(select)).toEqual(["No choices available"]);
  });
});

describe("FieldChoiceEditor", () => {
  it("names itself after the field and asks for a choice on a required field", () => {
    render(
      <>
        <FieldChoiceEditor field={{ name: "sampler_name", required: true }} choices={["euler"]} value={{ $ref: "inputs.x" }} onChange={() => {}} />
        <FieldChoiceEditor field={{ name: "mode" }} choices={["a"]} value="a" onChange={() => {}} ariaLabel="Mode for n1" />
      </>,
    );
    const required = screen.getByRole("combobox", { name: "Sampler name" }) as HTMLSelectElement;
    expect(optionTexts(required)).toEqual(["Choose an option", "euler"]);
    expect(required.value).toBe("");
    expect((screen.getByRole("combobox", { name: "Mode for n1" }) as HTMLSelectElement).selectedOptions[0]!.textContent).toBe("a");
  });
});

function StepsEditor({ initial, onChange }: { initial: JsonValue | undefined; onChange(value: number | undefined): void }) {
  const [value, setValue] = useState(initial);
  const field = { name: "steps", type: "integer" as const, minimum: 1, maximum: 100 };
  return (
    <NumberPresetEditor
      field={field}
      presets={numberPresets(field) ?? []}
      value={value}
      onChange={(next) => {
        setValue(next);
        onChange(next);
      }}
    />
  );
}

describe("NumberPresetEditor", () => {
  it("opens in custom mode for a number that is no preset and leaves it for a preset", () => {
    const onChange = vi.fn();
    render(<StepsEditor initial={25} onChange={onChange} />);
    const select = screen.getByRole("combobox", { name: "Steps" }) as HTMLSelectElement;
    expect(select.value).toBe("custom");
    const box = screen.getByRole("spinbutton", { name: "Custom steps" }) as HTMLInputElement;
    expect(box.value).toBe("25");
    expect([box.min, box.max, box.step]).toEqual(["1", "100", "1"]);
    fireEvent.change(select, { target: { value: "30" } });
    expect(onChange).toHaveBeenLastCalledWith(30);
    expect(select.value).toBe("30");
    expect(screen.queryByRole("spinbutton")).toBeNull();
  });

  it("turns custom mode on without reporting, then reports typed numbers and a clearing", () => {
    const onChange = vi.fn();
    render(<StepsEditor initial={20} onChange={onChange} />);
    fireEvent.change(screen.getByRole("combobox", { name: "Steps" }), { target: { value: "custom" } });
    expect(onChange).not.toHaveBeenCalled();
    const box = screen.getByRole("spinbutton", { name: "Custom steps" });
    fireEvent.change(box, { target: { value: "42" } });
    fireEvent.change(box, { target: { value: "" } });
    expect(onChange.mock.calls).toEqual([[42], [undefined]]);
    // Cleared, the box stays for the next number.
    expect(screen.getByRole("spinbutton", { name: "Custom steps" })).toBeTruthy();
    fireEvent.change(screen.getByRole("combobox", { name: "Steps" }), { target: { value: "" } });
    expect(onChange).toHaveBeenLastCalledWith(undefined);
  });

  it("takes any step for a number field without one", () => {
    render(<NumberPresetEditor field={{ name: "duration", type: "number" }} presets={[2, 4]} value={3.5} onChange={() => {}} />);
    expect((screen.getByRole("spinbutton", { name: "Custom duration" }) as HTMLInputElement).step).toBe("any");
  });
});
