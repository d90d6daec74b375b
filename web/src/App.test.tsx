import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { App } from "./App";
import type { OstrelBridge } from "./host/bridge";
import { desktopStatus } from "./testing/desktop-status";

function bridgeAnswering(invoke: OstrelBridge["invoke"]): OstrelBridge {
  return {
    invoke,
    dialog: { open: async () => null },
    scaleFactor: async () => 1,
    onFileDrop: () => () => {},
  };
}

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
