import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import { App } from "./App";
import type { DesktopStatus } from "./backend/replies";
import type { OstrelBridge } from "./host/bridge";
import { desktopStatus } from "./testing/desktop-status";

function bridgeAnswering(invoke: OstrelBridge["invoke"]): OstrelBridge {
  return {
    invoke,
    dialog: { open: async () => null },
    scaleFactor: async () => 1,
    onFileDrop: () => () => {},
    onCloseAsked: () => () => {},
  };
}

const OPENING_CALLS = ["ostrel_catalog", "ostrel_executors", "ostrel_templates", "ostrel_models", "ostrel_list_runs"];
const commandDocument = (result: unknown) => ({ exit_code: 0, result, stderr: "", stdout: "" });
const WORKSPACE_REPLIES: Record<string, unknown> = {
  ostrel_catalog: commandDocument({ nodes: [] }),
  ostrel_executors: commandDocument({}),
  ostrel_templates: { available: false, document: null },
  ostrel_models: commandDocument({ models: [] }),
  ostrel_list_runs: { runs: [] },
};

afterEach(() => {
  cleanup();
  delete window.__OSTREL__;
});

describe("App", () => {
  it("shows the development notice outside the desktop shell", () => {
    render(<App />);
    expect(screen.getByRole("heading", { name: "Desktop Graph Ostrel" })).toBeTruthy();
  });

  it("starts the desktop app with the start-up screen, then leaves it once the status arrives", async () => {
    let answer: (value: unknown) => void = () => {};
    const calls: string[] = [];
    window.__OSTREL__ = bridgeAnswering((command) => {
      calls.push(command);
      return new Promise((resolve) => (answer = resolve));
    });
    render(<App />);
    expect(screen.getByText("Starting Graph Ostrel")).toBeTruthy();
    expect(calls).toEqual(["ostrel_status"]);
    answer(desktopStatus());
    expect(await screen.findByText("Vorn Graph Ostrel 0.3.5")).toBeTruthy();
    expect(screen.queryByText("Starting Graph Ostrel")).toBeNull();
  });

  it.each<[string, Partial<DesktopStatus>, string[]]>([
    ["opens the workspace", { onboarding_complete: true, vorn_run: { path: "/v", available: true, version: "0.24.3", error: null } }, OPENING_CALLS],
    ["shows the setup screen", {}, []],
  ])("asks the workspace's opening calls once each after a status that %s", async (_case, status, opening) => {
    const calls: string[] = [];
    let answer: (value: unknown) => void = () => {};
    window.__OSTREL__ = bridgeAnswering((command) => {
      calls.push(command);
      if (command === "ostrel_status") return new Promise((resolve) => (answer = resolve));
      return command in WORKSPACE_REPLIES ? Promise.resolve(WORKSPACE_REPLIES[command]) : Promise.reject(`Command ${command} not found`);
    });
    render(<App />);
    answer(desktopStatus(status));
    if (opening.length > 0) {
      // Asked with the status's answer and taken by the workspace as it opens: each goes out once.
      await waitFor(() => expect(calls.length).toBeGreaterThan(1));
      expect(calls.slice(0, 6)).toEqual(["ostrel_status", ...opening]);
      await waitFor(() => expect(document.querySelector(".health-word")?.textContent).toBe("Ready"));
    } else {
      expect(await screen.findByText("Set up Graph Ostrel")).toBeTruthy();
    }
    expect(calls.filter((command) => opening.includes(command)).sort()).toEqual([...opening].sort());
  });

  it.each([
    ["an error text from the backend", () => Promise.reject("Could not read config.json"), "Could not read config.json"],
    [
      "a reply that does not decode",
      () => Promise.resolve({ app_version: 3 }),
      "Invalid IPC ostrel_status.app_version: expected a string",
    ],
  ])("shows the start error in place of the start text: %s", async (_case, reply, text) => {
    window.__OSTREL__ = bridgeAnswering(reply);
    render(<App />);
    expect((await screen.findByRole("alert")).textContent).toBe(text);
    expect(screen.queryByText("Starting Graph Ostrel")).toBeNull();
  });
});
