import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import type { Diagnostic } from "../../model/diagnostics";
import type { CommandDocument } from "../../model/records";
import { DiagnosticsDrawer, type DiagnosticsDrawerProps } from "./DiagnosticsDrawer";
import { PrepareView, type PrepareViewProps } from "./PrepareView";

afterEach(cleanup);

const diagnostics: Diagnostic[] = [
  { severity: "blocker", title: "Missing argument", message: "prompt is required", nodeId: "picture" },
  { severity: "warning", title: "Unknown argument", message: "extra is ignored" },
  { severity: "success", title: "Validation passed", message: "No blockers reported." },
];

function drawer(overrides: Partial<DiagnosticsDrawerProps> = {}) {
  const props: DiagnosticsDrawerProps = {
    diagnostics,
    title: "Validation",
    open: true,
    mode: "pro",
    nodeCount: 1,
    connectionCount: 2,
    target: "ssh:gpu-box",
    onToggle: vi.fn(),
    onOpen: vi.fn(),
    onSelectNode: vi.fn(),
    onHelp: vi.fn(),
    ...overrides,
  };
  const view = render(<DiagnosticsDrawer {...props} />);
  return { props, rerender: (next: Partial<DiagnosticsDrawerProps>) => view.rerender(<DiagnosticsDrawer {...props} {...next} />) };
}

const rows = () => Array.from(document.querySelectorAll(".drawer-rows strong"), (row) => row.textContent);
const filters = () => within(screen.getByRole("group", { name: "Filter diagnostics" })).getAllByRole("button");

describe("DiagnosticsDrawer", () => {
  it("shows the state, counts, figures and mode along its bar", () => {
    drawer();
    const bar = document.querySelector(".drawer-bar")!;
    expect(bar.querySelector("[data-state]")!.getAttribute("data-state")).toBe("blocker");
    expect(bar.textContent).toBe("Validation1 blocker1 warning1 node2 connectionsssh:gpu-boxPro modeCtrl+K");
    expect(filters().map((button) => button.textContent)).toEqual(["All (3)", "Blockers (1)", "Warnings (1)", "Info (1)"]);
    expect(screen.getByRole("button", { name: "Hide diagnostics, Validation" })).toBeTruthy();
  });

  it("leaves the target out in Easy mode and names the toggle by its state", () => {
    drawer({ mode: "easy", open: false, diagnostics: [], nodeCount: 0, connectionCount: 1 });
    expect(document.querySelector(".drawer-bar")!.textContent).toBe("Validation0 nodes1 connectionEasy modeCtrl+K");
    expect(screen.getByRole("button", { name: "Show diagnostics, Validation" })).toBeTruthy();
    expect(document.querySelector("[data-state]")!.getAttribute("data-state")).toBe("idle");
  });

  it("filters by severity, info showing success too, and keeps the filter across closing and new findings", () => {
    const { rerender } = drawer();
    fireEvent.click(screen.getByRole("button", { name: "Info (1)" }));
    expect(rows()).toEqual(["Validation passed"]);
    rerender({ open: false });
    rerender({ open: true, diagnostics: [{ severity: "info", title: "Note", message: "n" }] });
    expect(screen.getByRole("button", { name: "Info (1)" }).getAttribute("aria-pressed")).toBe("true");
    expect(rows()).toEqual(["Note"]);
    fireEvent.click(screen.getByRole("button", { name: "Blockers (0)" }));
    expect(screen.getByText("No diagnostics match this filter.")).toBeTruthy();
  });

  it("picks the chip's filter and opens the drawer; a node link selects the node", () => {
    const { props } = drawer({ open: false });
    fireEvent.click(screen.getByRole("button", { name: "1 warning" }));
    expect(props.onOpen).toHaveBeenCalled();
    cleanup();
    const opened = drawer();
    fireEvent.click(screen.getByRole("button", { name: "1 warning" }));
    expect(rows()).toEqual(["Unknown argument"]);
    fireEvent.click(screen.getByRole("button", { name: "All (3)" }));
    fireEvent.click(screen.getByRole("button", { name: "picture" }));
    expect(opened.props.onSelectNode).toHaveBeenCalledWith("picture");
    fireEvent.click(screen.getByRole("button", { name: "Shortcuts and tips" }));
    expect(opened.props.onHelp).toHaveBeenCalled();
  });
});

const doc = (result: unknown, exit_code = 0): CommandDocument => ({ exit_code, result, stdout: "", stderr: "" }) as CommandDocument;

function prepare(overrides: Partial<PrepareViewProps> = {}) {
  const props: PrepareViewProps = { target: "local", targets: ["local", "ssh:gpu-box"], preflight: null, comparisons: [], busy: false, onCompare: vi.fn(), ...overrides };
  render(<PrepareView {...props} />);
  return props;
}

const lanes = () => Array.from(document.querySelectorAll(".prepare-lane"), (lane) => lane.textContent);

describe("PrepareView", () => {
  it("says what to do before any preflight", () => {
    prepare();
    expect(document.querySelector(".readiness-mark")!.textContent).toBe("Not checkedSelected executor");
    expect(screen.getByText(/^To check workflow requirements, select/).textContent).toBe("To check workflow requirements, select Preflight in the toolbar.");
    expect(screen.getByText("Preflight").tagName).toBe("EM");
    expect(screen.getByText("0 checked")).toBeTruthy();
    expect(screen.getByText("Run preflight to compare readiness")).toBeTruthy();
    expect(screen.getByText("No proposed actions")).toBeTruthy();
  });

  it("is blocked by an error record even with exit code 0, and lists the records and actions", () => {
    prepare({
      preflight: doc({
        report: { diagnostics: [{ severity: "error", message: "m" }, { title: 7, message: true }, ["not a record"]] },
        actions: [{ label: "Install model", kind: "model.pull" }, { id: "fetch", disabled_reason: "Offline" }, {}],
      }),
    });
    expect(document.querySelector(".readiness-mark")!.textContent).toBe("BlockedSelected executor");
    expect(Array.from(document.querySelectorAll(".readiness-diagnostic"), (row) => row.textContent)).toEqual(["Diagnosticm", "7true"]);
    expect(lanes()).toEqual(["localBlockedmexit 0"]);
    expect(Array.from(document.querySelectorAll(".prepare-actions li"), (row) => row.textContent)).toEqual([
      "Install modelmodel.pullmodel.pull",
      "fetchOffline",
      "ActionProposed action",
    ]);
  });

  it("shows a ready preflight without records, and the comparison lanes when there are any", () => {
    prepare({
      preflight: doc({ diagnostics: [] }),
      comparisons: [
        { executor: "local", document: doc({}, 1) },
        { executor: "ssh:gpu-box", document: doc({ diagnostics: [{ severity: "warning", message: "slow" }] }) },
        { executor: "relay:studio", document: { ...doc(null, 1), stderr: "error: unknown executor: relay:studio\n" } },
      ],
    });
    expect(document.querySelector(".readiness-mark")!.textContent).toBe("ReadySelected executor");
    expect(screen.getByText("No diagnostics returned.")).toBeTruthy();
    expect(screen.getByText("3 checked")).toBeTruthy();
    // A blocked lane says why, in the runtime's words.
    expect(lanes()).toEqual(["localBlockedexit 1", "ssh:gpu-boxReadyexit 0", "relay:studioBlockederror: unknown executor: relay:studioexit 1"]);
    expect(screen.queryByText("Run preflight to compare readiness")).toBeNull();
  });

  it.each([
    [["local"], false, true],
    [["local", "ssh:gpu-box"], true, true],
    [["local", "ssh:gpu-box"], false, false],
  ])("Compare executors with targets %j, busy %s: disabled %s", (targets, busy, disabled) => {
    const props = prepare({ targets, busy });
    const compare = screen.getByRole("button", { name: "Compare executors" }) as HTMLButtonElement;
    expect(compare.disabled).toBe(disabled);
    fireEvent.click(compare);
    expect(props.onCompare).toHaveBeenCalledTimes(disabled ? 0 : 1);
  });
});
