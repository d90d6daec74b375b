import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { RuntimeProvider } from "../../backend/RuntimeContext";
import type { OstrelRuntime } from "../../backend/runtime";
import type { EditorSidecar, WorkflowGraph } from "../../model/documents";
import { createGraph, createSidecar } from "../../model/graph";
import { historyDirty } from "../../model/history";
import { memoryStorage } from "../../testing/memory-storage";
import { runFixture } from "../../testing/run-fixture";
import { createWorkspace } from "../../state/workspace";
import { WorkspaceProvider } from "../../state/WorkspaceContext";
import { AppView } from "./AppView";

afterEach(cleanup);

const graph: WorkflowGraph = {
  ...createGraph(),
  name: "Cards",
  inputs: {
    prompt: { type: "string", required: true, description: "What to show" },
    seed: { type: "integer" },
    style: { type: "enum", values: ["ink", "oil"] },
    secret: { type: "string" },
  },
};

function open(sidecar: Partial<EditorSidecar> = {}, inputs = {}) {
  const runtime = { canInstallModels: () => true, startRun: vi.fn(), watchRun: vi.fn(async () => {}) } as unknown as OstrelRuntime;
  const workspace = createWorkspace(runtime, memoryStorage());
  workspace.ops.document.replace({ graph, inputs, sidecar: { ...createSidecar(), ...sidecar } }, true);
  render(
    <RuntimeProvider runtime={runtime}>
      <WorkspaceProvider workspace={workspace}>
        <AppView />
      </WorkspaceProvider>
    </RuntimeProvider>,
  );
  return workspace;
}

const form = () => screen.getAllByRole("group").filter((group) => group.classList.contains("app-field"));

describe("the App view", () => {
  it("shows the form in order with locks and hidden fields, and sets or removes input values", () => {
    const { store } = open({ app: { fields: { secret: { hidden: true }, style: { locked: true, order: 0 } } } }, { style: "oil" });
    // Order 0 ties with the first input's position: graph order decides.
    expect(form().map((group) => group.getAttribute("aria-label"))).toEqual(["Prompt", "Style", "Seed"]);
    expect(screen.getByTitle("Locked in this app").textContent).toBe("oil");
    fireEvent.change(screen.getByRole("textbox", { name: "Prompt" }), { target: { value: "a cat" } });
    expect(store.getState().history.present.inputs).toEqual({ style: "oil", prompt: "a cat" });
    expect(screen.getByText("5 characters")).toBeTruthy();
    fireEvent.change(screen.getByRole("textbox", { name: "Prompt" }), { target: { value: "" } });
    expect(store.getState().history.present.inputs).toEqual({ style: "oil" });
  });

  it("leaves a saved document clean when a value is typed and then set back", () => {
    const { store } = open({}, { prompt: "a cat", style: "oil" });
    const prompt = screen.getByRole("textbox", { name: "Prompt" });
    fireEvent.change(prompt, { target: { value: "a dog" } });
    expect(historyDirty(store.getState().history)).toBe(true);
    fireEvent.change(prompt, { target: { value: "a cat" } });
    expect(Object.keys(store.getState().history.present.inputs)).toEqual(["prompt", "style"]);
    expect(historyDirty(store.getState().history)).toBe(false);
  });

  it("edits the app's settings, each change one step, hidden fields staying in the list", () => {
    const { store, ops } = open();
    fireEvent.click(screen.getByRole("button", { name: "App settings" }));
    fireEvent.change(screen.getByRole("textbox", { name: "App title" }), { target: { value: "Card maker" } });
    expect(screen.getByRole("heading", { name: "Card maker" })).toBeTruthy();
    const seed = within(screen.getByRole("group", { name: "seed" }));
    fireEvent.click(seed.getByRole("button", { name: "Hide field" }));
    expect(form().map((group) => group.getAttribute("aria-label"))).toEqual(["Prompt", "Style", "Secret"]);
    expect(seed.getByRole("button", { name: "Show field" })).toBeTruthy();
    fireEvent.click(within(screen.getByRole("group", { name: "secret" })).getByRole("button", { name: "Move field earlier" }));
    expect(form().map((group) => group.getAttribute("aria-label"))).toEqual(["Prompt", "Secret", "Style"]);
    act(() => ops.document.undo());
    expect(form().map((group) => group.getAttribute("aria-label"))).toEqual(["Prompt", "Style", "Secret"]);
    expect(store.getState().history.present.sidecar.app).toEqual({ title: "Card maker", fields: { seed: { hidden: true } } });
  });

  it("limits the number of variations while keeping what is typed", () => {
    open();
    const count = screen.getByRole("spinbutton", { name: "Number of variations" }) as HTMLInputElement;
    fireEvent.change(count, { target: { value: "1" } });
    expect([count.value, screen.getByRole("button", { name: "Run ×2" }).textContent]).toEqual(["1", "Run ×2"]);
    fireEvent.change(count, { target: { value: "12" } });
    expect(screen.getByRole("button", { name: "Run ×12" })).toBeTruthy();
    fireEvent.change(count, { target: { value: "99" } });
    fireEvent.blur(count);
    expect([count.value, screen.getByRole("button", { name: "Run ×24" }).textContent]).toEqual(["24", "Run ×24"]);
    expect((screen.getByRole("combobox", { name: "Dimension to vary" }) as HTMLSelectElement).value).toBe("seed");
  });

  it("draws a variation of an ended run without media as its final state, and only a run still going as busy", () => {
    const { store } = open();
    const states = ["finished", "failed", "cancelled", "running"];
    act(() =>
      store.setState({ variations: states.map((state, i) => ({ label: state, run: runFixture({ id: `run-${i}`, state }) })), variationField: "seed" }),
    );
    expect(screen.getByText("by Seed · 1/4 done · running")).toBeTruthy();
    const tiles = screen.getAllByRole("figure").map((tile) => [
      tile.querySelector("figcaption")!.textContent,
      tile.querySelector(".result-frame")!.textContent,
      tile.querySelector('[aria-busy="true"]') !== null,
    ]);
    expect(tiles).toEqual([
      ["finished", "Completed", false],
      ["failed", "Failed", false],
      ["cancelled", "Cancelled", false],
      ["running", "", true],
    ]);
  });
});
