import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import type { GraphInputDefinition, InputValues } from "../../model/documents";
import { createGraph } from "../../model/graph";
import { TemplateForm } from "./TemplateForm";

afterEach(cleanup);

function form(inputs: Record<string, GraphInputDefinition>, values: InputValues = {}) {
  const onChange = vi.fn();
  render(<TemplateForm graph={{ ...createGraph(), inputs }} values={values} onChange={onChange} />);
  const field = (name: string) => within(screen.getByRole("group", { name }));
  return { onChange, field };
}

const optionTexts = (select: HTMLElement) => within(select).getAllByRole("option").map((option) => option.textContent);

describe("TemplateForm", () => {
  it("says when the graph has no parameters", () => {
    form({});
    expect(screen.getByText("No parameters")).toBeTruthy();
  });

  it("lists the inputs in order with their heading, type and description", () => {
    form({
      prompt: { type: "string", required: true, description: "What to draw" },
      seed: { type: "integer" },
    });
    const groups = screen.getAllByRole("group");
    expect(groups.map((group) => group.getAttribute("aria-label"))).toEqual(["prompt", "seed"]);
    expect(groups[0].querySelector(".template-field-head")!.textContent).toBe("prompt *string");
    expect(groups[1].querySelector(".template-field-head")!.textContent).toBe("seedinteger");
    expect(within(groups[0]).getByText("What to draw")).toBeTruthy();
  });

  it("a boolean is a check box labelled Enabled", () => {
    const { onChange, field } = form({ upscale: { type: "boolean", default: true } });
    const box = field("upscale").getByRole("checkbox", { name: "Enabled" }) as HTMLInputElement;
    expect(box.checked).toBe(true);
    fireEvent.click(box);
    expect(onChange).toHaveBeenCalledWith({ upscale: false });
  });

  it("an integer with 1 to 4 in steps of 1 offers those four; choosing the empty entry removes the value", () => {
    const { onChange, field } = form({ factor: { type: "integer", minimum: 1, maximum: 4, step: 1 } }, { factor: 2, other: "kept" });
    const select = field("factor").getByRole("combobox", { name: "factor" }) as HTMLSelectElement;
    expect(optionTexts(select)).toEqual(["Use default", "1", "2", "3", "4"]);
    expect(select.selectedOptions[0].textContent).toBe("2");
    fireEvent.change(select, { target: { value: "4" } });
    expect(onChange).toHaveBeenLastCalledWith({ other: "kept", factor: 4 });
    fireEvent.change(select, { target: { value: "0" } });
    expect(onChange).toHaveBeenLastCalledWith({ other: "kept" });
  });

  it("an enum keeps a value outside its list visible, and a required one asks for a choice", () => {
    const { field } = form({ style: { type: "enum", values: ["photo", "sketch"], required: true } }, { style: "oil" });
    expect(optionTexts(field("style").getByRole("combobox"))).toEqual(["Choose an option", "oil (not available)", "photo", "sketch"]);
  });

  it("an integer from 0 to 100 is a number box; clearing it keeps the previous value", () => {
    const { onChange, field } = form({ strength: { type: "integer", minimum: 0, maximum: 100 } }, { strength: 40 });
    const box = field("strength").getByRole("spinbutton", { name: "strength" }) as HTMLInputElement;
    expect([box.value, box.min, box.max, box.step]).toEqual(["40", "0", "100", "1"]);
    fireEvent.change(box, { target: { value: "" } });
    expect(onChange).not.toHaveBeenCalled();
    fireEvent.change(box, { target: { value: "73" } });
    expect(onChange).toHaveBeenCalledWith({ strength: 73 });
  });

  it("a number input takes any step and shows the default until a value is set", () => {
    const { onChange, field } = form({ frequency: { type: "number", default: 440 } });
    const box = field("frequency").getByRole("spinbutton") as HTMLInputElement;
    expect([box.value, box.step]).toEqual(["440", "any"]);
    fireEvent.change(box, { target: { value: "261.6" } });
    expect(onChange).toHaveBeenCalledWith({ frequency: 261.6 });
  });

  it("a number with presets offers them with a custom entry", () => {
    const { onChange, field } = form({ width: { type: "integer", minimum: 256, maximum: 768 } }, { width: 300 });
    const select = field("width").getByRole("combobox", { name: "Width" }) as HTMLSelectElement;
    expect(optionTexts(select)).toEqual(["Use default", "256", "512", "768", "Custom…"]);
    // 300 is no preset: the editor is in custom mode with the box holding it.
    expect(select.selectedOptions[0].textContent).toBe("Custom…");
    expect((field("width").getByRole("spinbutton", { name: "Custom width" }) as HTMLInputElement).value).toBe("300");
    const preset = Array.from(select.options).find((option) => option.textContent === "512")!;
    fireEvent.change(select, { target: { value: preset.value } });
    expect(onChange).toHaveBeenLastCalledWith({ width: 512 });
  });

  it("text inputs show the value as text; a multiline one is a text area", () => {
    const { onChange, field } = form({ prompt: { type: "string", multiline: true }, label: { type: "string" } }, { prompt: "a fox", label: 7 });
    const area = field("prompt").getByRole("textbox", { name: "prompt" });
    expect([area.tagName, (area as HTMLTextAreaElement).rows, (area as HTMLTextAreaElement).value]).toEqual(["TEXTAREA", 4, "a fox"]);
    const line = field("label").getByRole("textbox", { name: "label" }) as HTMLInputElement;
    expect([line.tagName, line.value]).toEqual(["INPUT", "7"]);
    fireEvent.change(line, { target: { value: "seven" } });
    expect(onChange).toHaveBeenCalledWith({ prompt: "a fox", label: "seven" });
  });
});
