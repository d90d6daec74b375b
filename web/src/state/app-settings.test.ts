import { describe, expect, it } from "vitest";
import type { OstrelRuntime } from "../backend/runtime";
import type { EditorSidecar } from "../model/documents";
import { createGraph, createSidecar } from "../model/graph";
import { canUndo } from "../model/history";
import { memoryStorage } from "../testing/memory-storage";
import { createWorkspace } from "./workspace";
import { openOn } from "../testing/workspace-fixture";

function open(app?: EditorSidecar["app"]) {
  const workspace = createWorkspace({} as OstrelRuntime, memoryStorage());
  const graph = { ...createGraph(), inputs: { a: { type: "string" as const }, b: { type: "string" as const }, c: { type: "string" as const } } };
  openOn(workspace, { graph, inputs: {}, sidecar: { ...createSidecar(), ...(app ? { app } : {}) } });
  const app$ = () => workspace.store.getState().history.present.sidecar.app;
  const steps = () => workspace.store.getState().history.past.length;
  return { ...workspace, app$, steps };
}

describe("App settings", () => {
  it("sets the title and tagline as typed and merges a field's setting, each one step", () => {
    const { ops, app$, steps } = open({ fields: { a: { label: "First" } } });
    ops.appSettings.setAppText("title", "Card maker");
    ops.appSettings.setAppText("tagline", " ");
    ops.appSettings.setAppField("a", { hidden: true });
    expect(app$()).toEqual({ title: "Card maker", tagline: " ", fields: { a: { label: "First", hidden: true } } });
    expect(steps()).toBe(3);
  });

  it("moves a field one place and writes the form's order, and does nothing at the form's end", () => {
    const { ops, app$, store } = open();
    ops.appSettings.moveAppField("a", -1);
    ops.appSettings.moveAppField("c", 1);
    expect(canUndo(store.getState().history)).toBe(false);
    ops.appSettings.moveAppField("c", -1);
    expect(app$()?.fields).toEqual({ a: { order: 0 }, c: { order: 1 }, b: { order: 2 } });
  });
});
