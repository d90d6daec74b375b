import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { CatalogEntry } from "../../model/catalog";
import type { JsonValue } from "../../model/json";
import { modelPull } from "../../testing/model-pull-fixture";
import type { ModelPull } from "../../model/records";
import { ModelInstallSheet, type ModelInstallSheetProps } from "./ModelInstallSheet";
import { ModelSelect } from "./ModelSelect";

afterEach(cleanup);

const image: CatalogEntry = { kind: "image.generate", title: "Generate", category: "image", inputs: [{ name: "model", type: "string" }], outputs: [] };
const options = () => [...(screen.getByRole("combobox", { name: "Model" }) as HTMLSelectElement).options].map((option) => option.text);

describe("ModelSelect", () => {
  it("lists the current model first, marked missing with an install button, then the installed ones", () => {
    const onInstall = vi.fn();
    const onChange = vi.fn();
    render(<ModelSelect entry={image} value="image-x" required={false} installed={["image-a", "video-b"]} canInstall onInstall={onInstall} onChange={onChange} />);
    expect(options()).toEqual(["Default model", "image-x (not installed)", "image-a"]);
    // The shown entry's whole text, however narrow the select.
    expect(screen.getByRole("combobox", { name: "Model" }).title).toBe("image-x (not installed)");
    expect(screen.getByTitle("image-x is not installed on the selected executor")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Install image-x" }));
    expect(onInstall).toHaveBeenCalledWith("image-x");
    fireEvent.change(screen.getByRole("combobox", { name: "Model" }), { target: { value: "" } });
    expect(onChange).toHaveBeenCalledWith(undefined);
  });

  it.each([
    ["no inventory: nothing is missing", "image-x", [], false, ["Default model", "image-x (not installed)"], false],
    ["a required field has no empty entry", "image-a", ["image-a"], true, ["image-a"], false],
    ["nothing to offer", undefined, [], false, ["No installed models"], false],
  ] as [string, JsonValue | undefined, string[], boolean, string[], boolean][])("%s", (_case, value, installed, required, expected, missing) => {
    render(<ModelSelect entry={image} value={value} required={required} installed={installed} canInstall onInstall={() => {}} onChange={() => {}} />);
    expect(options()).toEqual(expected);
    expect(screen.getByRole("combobox", { name: "Model" }).title).toBe(expected.at(-1));
    expect(screen.queryByRole("button", { name: /^Install/ }) !== null).toBe(missing);
  });

  it("says so when the target has no model of the category", () => {
    render(<ModelSelect entry={image} value={undefined} required={false} installed={["video-b"]} canInstall={false} onChange={() => {}} />);
    expect(screen.getByText("No image models are installed on this target.")).toBeTruthy();
    expect((screen.getByRole("combobox", { name: "Model" }) as HTMLSelectElement).disabled).toBe(true);
  });
});

const pull = (state: ModelPull["state"], changes: Partial<ModelPull> = {}) => modelPull(state, { model: "m", ...changes });

function sheet(props: Partial<ModelInstallSheetProps>) {
  const handlers = { onConfirm: vi.fn(), onClose: vi.fn() };
  render(<ModelInstallSheet model="m" preflight={null} preflightError={null} pull={null} starting={false} {...handlers} {...props} />);
  return handlers;
}

describe("ModelInstallSheet", () => {
  it("checks the model first, with Install disabled", () => {
    sheet({});
    expect(screen.getByText("Checking m")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Install" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("gates Install on both boxes for licensed unsupported models, then confirms with the ticks", () => {
    const result = { status: "blocked", result: { models: [{ id: "m", supported: false, usage_terms: ["Research only"], estimated_download_bytes: 1048576 }] } };
    const { onConfirm } = sheet({ preflight: { exit_code: 0, result, stdout: "", stderr: "" } });
    const install = screen.getByRole("button", { name: "Install" }) as HTMLButtonElement;
    expect([install.disabled, install.title]).toEqual([true, "To install this model, accept the usage terms"]);
    expect(screen.getByText("1.0 MB download")).toBeTruthy();
    fireEvent.click(screen.getByLabelText("I accept the model’s usage terms: Research only"));
    expect([install.disabled, install.title]).toEqual([true, "To install this model, resolve the reported issue"]);
    fireEvent.click(screen.getByLabelText("Install this model even though it is not verified for this hardware."));
    expect([install.disabled, install.title]).toEqual([false, "Install m"]);
    fireEvent.click(install);
    expect(onConfirm).toHaveBeenCalledWith({ acceptLicense: true, allowUnsupported: true });
  });

  it("shows a preflight error as a blocker, Install staying disabled", () => {
    sheet({ preflightError: "invalid model id: M" });
    expect(screen.getByText("invalid model id: M")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Install" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it.each([
    ["150%", pull("downloading", { percent: 150 }), "Downloading", "100%", null],
    ["a byte count", pull("downloading", { received_bytes: 512, total_bytes: 2048 }), "Downloading", "25%", "512 B / 2 KB"],
    ["no fraction", pull("preparing", { detail: "Resolving" }), "Preparing installation", null, "Resolving"],
  ])("while busy shows %s and cannot be closed", (_case, given, title, percent, detail) => {
    const { onClose } = sheet({ pull: given });
    expect(screen.getByText(title)).toBeTruthy();
    expect(screen.queryByText(/%$/)?.textContent ?? null).toBe(percent);
    if (detail !== null) expect(screen.getByText(detail)).toBeTruthy();
    expect(screen.getByText("Wait for the installation to finish.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Close model installation" })).toBeNull();
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
  });

  it("offers Try again after a failure and Done to close", () => {
    const { onConfirm, onClose } = sheet({ pull: pull("failed", { detail: "error: unsupported model" }) });
    expect(screen.getByText("Installation failed")).toBeTruthy();
    expect(screen.getByText("error: unsupported model")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(onConfirm).toHaveBeenCalledWith({ acceptLicense: false, allowUnsupported: false });
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    fireEvent.click(screen.getByRole("button", { name: "Close model installation" }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
