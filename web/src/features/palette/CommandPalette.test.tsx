import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { CommandPalette } from "./CommandPalette";
import { HelpOverlay } from "./HelpOverlay";
import { PlatformProvider } from "./PlatformContext";
import { ToastStack } from "./ToastStack";
import type { PaletteGroup } from "./palette-items";

afterEach(cleanup);

function groups(run = vi.fn()): PaletteGroup[] {
  return [
    { title: "Actions", items: ["Run workflow", "Undo", "Redo"].map((title) => ({ id: title, title, run: () => run(title) })) },
    { title: "Add node", items: [{ id: "node:a", title: "Generate image", keywords: "image", run: () => run("node") }] },
  ];
}

const options = () => screen.getAllByRole("option").map((option) => [option.textContent, option.getAttribute("aria-selected")]);

function openPalette(run = vi.fn(), onClose = vi.fn()) {
  const view = render(<CommandPalette open placeholder="Search actions, nodes, and templates" groups={groups(run)} onClose={onClose} />);
  return { view, run, onClose, search: screen.getByRole("combobox", { name: "Search commands" }) };
}

describe("CommandPalette", () => {
  it("opens with an empty query, the first item highlighted and the focus in the search", () => {
    const { search } = openPalette();
    expect(document.activeElement).toBe(search);
    expect((search as HTMLInputElement).value).toBe("");
    expect(search.getAttribute("placeholder")).toBe("Search actions, nodes, and templates");
    expect(options()[0]).toEqual(["Run workflow", "true"]);
  });

  it("moves the highlight with the arrow keys within the list and runs it with Enter, then closes", () => {
    const { search, run, onClose } = openPalette();
    for (const key of ["ArrowUp", "ArrowDown", "ArrowDown", "ArrowDown", "ArrowDown", "ArrowDown"]) fireEvent.keyDown(search, { key });
    expect(options().filter(([, selected]) => selected === "true")).toEqual([["Generate image", "true"]]);
    fireEvent.keyDown(search, { key: "ArrowUp" });
    fireEvent.keyDown(search, { key: "Enter" });
    expect(run).toHaveBeenCalledWith("Redo");
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("resets the highlight when the query changes and shows only matching groups", () => {
    const { search } = openPalette();
    fireEvent.keyDown(search, { key: "ArrowDown" });
    fireEvent.change(search, { target: { value: "do" } });
    expect(options()).toEqual([
      ["Undo", "true"],
      ["Redo", "false"],
    ]);
    expect(screen.queryByRole("group", { name: "Add node" })).toBeNull();
  });

  it("tells when nothing matches; Enter then does nothing", () => {
    const { search, run, onClose } = openPalette();
    fireEvent.change(search, { target: { value: "zebra stripes" } });
    expect(screen.getByText('No results for "zebra stripes". Try another search.')).toBeTruthy();
    fireEvent.keyDown(search, { key: "Enter" });
    expect(run).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
  });

  it("highlights the item under the pointer and runs a clicked one", () => {
    const { run } = openPalette();
    fireEvent.pointerMove(screen.getByRole("option", { name: "Generate image" }));
    expect(options()[3]).toEqual(["Generate image", "true"]);
    fireEvent.click(screen.getByRole("option", { name: "Undo" }));
    expect(run).toHaveBeenCalledWith("Undo");
  });

  it("does not run a disabled item", () => {
    const run = vi.fn();
    const onClose = vi.fn();
    render(<CommandPalette open placeholder="" groups={[{ title: "Actions", items: [{ id: "save", title: "Save workflow", disabled: true, run }] }]} onClose={onClose} />);
    fireEvent.keyDown(screen.getByRole("combobox"), { key: "Enter" });
    expect([run.mock.calls.length, onClose.mock.calls.length]).toEqual([0, 0]);
  });

  it("closes on Escape and on a press outside", () => {
    const { search, onClose } = openPalette();
    fireEvent.keyDown(search, { key: "Escape" });
    fireEvent.pointerDown(document.body);
    fireEvent.pointerDown(search);
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("starts afresh at every opening", () => {
    const { view, search } = openPalette();
    fireEvent.change(search, { target: { value: "undo" } });
    view.rerender(<CommandPalette open={false} placeholder="" groups={groups()} onClose={() => {}} />);
    expect(screen.queryByRole("combobox")).toBeNull();
    view.rerender(<CommandPalette open placeholder="" groups={groups()} onClose={() => {}} />);
    expect((screen.getByRole("combobox") as HTMLInputElement).value).toBe("");
  });
});

describe("HelpOverlay", () => {
  const keyRows = () => Array.from(screen.getByRole("region", { name: "Keyboard" }).querySelectorAll("li"), (row) => row.textContent);

  it.each([
    ["linux", "easy", ["CtrlKSearch actions, nodes, and templates", "CtrlSSave workflow", "CtrlZUndo", "ShiftCtrlZRedo", "CtrlEnterRun workflow", "1Canvas view", "5Runs view", "⌫Delete selected canvas items", "?Open shortcuts and tips"]],
    ["macos", "pro", ["⌘KSearch actions, nodes, and templates", "⌘SSave workflow", "⌘ZUndo", "⇧⌘ZRedo", "⌘↵Run workflow", "1Canvas view", "2Program view", "3JSON view", "4Prepare view", "5Runs view", "⌫Delete selected canvas items", "?Open shortcuts and tips"]],
  ] as const)("lists the keys on %s in %s mode", (platform, mode, rows) => {
    render(
      <PlatformProvider platform={platform}>
        <HelpOverlay open mode={mode} onClose={() => {}} />
      </PlatformProvider>,
    );
    expect(screen.getByRole("dialog", { name: "Keyboard shortcuts" })).toBeTruthy();
    expect(keyRows()).toEqual(rows);
    expect(screen.getByText(mode === "pro" ? /^Pro mode adds Program/ : /^Easy mode shows templates/)).toBeTruthy();
  });

  it("closes from its button and from the backdrop, not from a press inside", () => {
    const onClose = vi.fn();
    render(<HelpOverlay open mode="easy" onClose={onClose} />);
    fireEvent.pointerDown(screen.getByText("Shortcuts and tips"));
    fireEvent.click(screen.getByRole("button", { name: "Close help" }));
    fireEvent.pointerDown(screen.getByRole("dialog").parentElement!);
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe("ToastStack", () => {
  it("shows each toast with its title, message and a dismiss button", () => {
    const onDismiss = vi.fn();
    render(
      <ToastStack
        toasts={[
          { id: 3, tone: "error", title: "Catalog unavailable", message: "boom" },
          { id: 4, tone: "success", title: "Copied" },
        ]}
        onDismiss={onDismiss}
      />,
    );
    const region = screen.getByRole("region", { name: "Notifications" });
    expect(region.getAttribute("aria-live")).toBe("polite");
    expect(region.textContent).toBe("Catalog unavailableboomCopied");
    fireEvent.click(screen.getAllByRole("button", { name: "Dismiss notification" })[1]);
    expect(onDismiss).toHaveBeenCalledWith(4);
  });

  it("offers a toast's action as a button that runs it and dismisses the toast", () => {
    const onDismiss = vi.fn();
    const run = vi.fn();
    render(<ToastStack toasts={[{ id: 5, tone: "info", title: "Workflow replaced", action: { label: "Undo", run } }]} onDismiss={onDismiss} />);
    fireEvent.click(screen.getByRole("button", { name: "Undo" }));
    expect([run.mock.calls.length, onDismiss.mock.calls]).toEqual([1, [[5]]]);
  });
});
