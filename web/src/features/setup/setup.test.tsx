import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { DesktopSetup } from "./DesktopSetup";
import { setupPlugins } from "./DesktopTools";
import { NativeApp } from "../../NativeApp";
import type { DesktopStatus } from "../../backend/replies";
import { UNSET_COMMAND, desktopStatus } from "../../testing/desktop-status";
import type { Host, OpenDialogOptions, OstrelBridge } from "../../host/bridge";
import { HostProvider } from "../../host/HostContext";
import type { ReactElement } from "react";

const RUNTIME = "/opt/vorn/bin/vorn.run";

const status = (overrides: Partial<DesktopStatus> = {}) =>
  desktopStatus({ vorn_run: { ...UNSET_COMMAND, error: "vorn.run is not configured" }, ...overrides });

const working = (overrides: Partial<DesktopStatus> = {}) =>
  status({
    onboarding_complete: true,
    vorn_run: { path: RUNTIME, available: true, version: "vorn.run 0.24.3", error: null },
    ...overrides,
  });

const document = (overrides: Record<string, unknown> = {}) => ({ exit_code: 0, result: null, stdout: "", stderr: "", ...overrides });

type Handler = (args: Record<string, unknown> | undefined) => unknown;

// A scripted backend behind the desktop bridge object; a handler that throws a string is an
// error reply. Unanswered commands fail like the shell's unknown-command reply.
function installBridge(handlers: Record<string, Handler>, dialogAnswers: (string | null)[] = []) {
  const calls: { command: string; args: Record<string, unknown> | undefined }[] = [];
  const dialogs: OpenDialogOptions[] = [];
  const bridge: OstrelBridge = {
    invoke: async (command, args) => {
      calls.push({ command, args });
      const handler = handlers[command];
      if (!handler) throw `Command ${command} not found`;
      return handler(args);
    },
    dialog: {
      open: async (options) => {
        dialogs.push(options ?? {});
        return dialogAnswers.shift() ?? null;
      },
    },
    scaleFactor: async () => 1,
    onFileDrop: () => () => {},
    onCloseAsked: () => () => {},
  };
  window.__OSTREL__ = bridge;
  return { calls, dialogs, commands: () => calls.map((call) => call.command) };
}

const pluginList = (verified = false) =>
  document({
    result: {
      plugins: [
        { id: "vorn.comfy-bridge", name: "Comfy bridge", installed: true, verified: true },
        { id: "acme.denoise", name: "Acme denoise", installed: verified, verified },
        { id: "community.glitch", name: "Glitch", installed: true, verified: false },
      ],
    },
  });

const noDialogHost: Host = { dialog: { open: async () => null }, scaleFactor: async () => 1, onFileDrop: () => () => {}, onCloseAsked: () => () => {} };
// The installed bridge answers the dialogs when a test installed one.
const withHost = (element: ReactElement) => <HostProvider host={window.__OSTREL__ ?? noDialogHost}>{element}</HostProvider>;

function field(name: string) {
  const group = screen.getByRole("group", { name });
  return { input: within(group).getByRole("textbox"), choose: within(group).getByRole("button", { name: "Choose" }), group };
}

function submitButton() {
  return within(screen.getByRole("contentinfo")).getByRole("button");
}

afterEach(() => {
  cleanup();
  delete window.__OSTREL__;
});

describe("NativeApp start", () => {
  it("shows the first-start setup screen without a close button", async () => {
    installBridge({ ostrel_status: () => status() });
    render(<NativeApp />);
    expect(await screen.findByRole("heading", { name: "Set up Graph Ostrel" })).toBeTruthy();
    expect(screen.getByText("Vorn Graph Ostrel 0.3.5")).toBeTruthy();
    expect(
      screen.getByText("Graph Ostrel runs on linux x86_64. Your workspace stores workflows and run records on this computer."),
    ).toBeTruthy();
    expect(submitButton().textContent).toBe("Open Graph Ostrel");
    expect(screen.queryByRole("button", { name: "Close settings" })).toBeNull();
    expect(field("Workspace").input).toHaveProperty("value", "/home/me/Ostrel");
    expect(field("vorn.run").input).toHaveProperty("placeholder", "Select the vorn.run executable");
    expect(field("Workflow tools").input).toHaveProperty("placeholder", "Optional vorn-dataset-tools executable");
    expect(within(field("Workflow tools").group).getByText("Optional")).toBeTruthy();
    // Without a runtime: no plugins section and no verification.
    expect(screen.queryByText("Optional plugins")).toBeNull();
    expect(screen.getByRole("button", { name: "Verify local execution" })).toHaveProperty("disabled", true);
    expect(screen.getByText("vorn.run is not configured")).toBeTruthy();
  });

  it("keeps the setup screen as settings when the runtime is no longer available", async () => {
    installBridge({ ostrel_status: () => status({ onboarding_complete: true }) });
    render(<NativeApp />);
    expect(await screen.findByRole("heading", { name: "Desktop settings" })).toBeTruthy();
    expect(screen.getByText("Choose a workspace folder and the command-line tools that Graph Ostrel uses.")).toBeTruthy();
    expect(submitButton().textContent).toBe("Save settings");
    expect(screen.queryByRole("button", { name: "Close settings" })).toBeNull();
  });

  it("opens the workspace when set up, and the settings from it; closing returns without saving", async () => {
    const backend = installBridge({ ostrel_status: () => working(), ostrel_plugins: () => pluginList() });
    render(<NativeApp />);
    fireEvent.click(await screen.findByRole("button", { name: "Desktop settings" }));
    expect(screen.getByRole("heading", { name: "Desktop settings" })).toBeTruthy();
    fireEvent.change(field("Workspace").input, { target: { value: "/elsewhere" } });
    fireEvent.click(screen.getByRole("button", { name: "Close settings" }));
    expect(screen.getByRole("main", { name: "Workspace" })).toBeTruthy();
    expect(backend.commands()).not.toContain("ostrel_configure");
  });
});

describe("saving", () => {
  it("sends the trimmed fields and reaches the workspace", async () => {
    let answer: (value: DesktopStatus) => void = () => {};
    const backend = installBridge({
      ostrel_status: () => status(),
      ostrel_configure: () => new Promise<DesktopStatus>((resolve) => (answer = resolve)),
      ostrel_plugins: () => pluginList(),
    });
    render(<NativeApp />);
    await screen.findByRole("heading", { name: "Set up Graph Ostrel" });
    expect(submitButton()).toHaveProperty("disabled", true);
    fireEvent.change(field("vorn.run").input, { target: { value: `  ${RUNTIME} ` } });
    fireEvent.change(field("Workflow tools").input, { target: { value: "   " } });
    expect(submitButton()).toHaveProperty("disabled", false);
    fireEvent.click(submitButton());
    expect(submitButton().textContent).toBe("Checking configuration");
    expect(submitButton()).toHaveProperty("disabled", true);
    expect(backend.calls.at(-1)).toEqual({
      command: "ostrel_configure",
      args: {
        request: { workspace: "/home/me/Ostrel", vorn_run_command: RUNTIME, workflow_tools_command: "", onboarding_complete: true },
      },
    });
    await act(async () => answer(working()));
    expect(await screen.findByRole("main", { name: "Workspace" })).toBeTruthy();
  });

  it("shows a refused save in the alert box and keeps the form", async () => {
    installBridge({
      ostrel_status: () => status(),
      ostrel_configure: () => {
        throw "/nope/vorn.run: No such file or directory (os error 2)";
      },
    });
    render(<NativeApp />);
    await screen.findByRole("heading", { name: "Set up Graph Ostrel" });
    fireEvent.change(field("vorn.run").input, { target: { value: "/nope/vorn.run" } });
    fireEvent.click(submitButton());
    expect((await screen.findByRole("alert")).textContent).toBe("/nope/vorn.run: No such file or directory (os error 2)");
    expect(submitButton().textContent).toBe("Open Graph Ostrel");
    expect(field("vorn.run").input).toHaveProperty("value", "/nope/vorn.run");
  });

  it("stays on the setup screen when the saved runtime is unavailable", async () => {
    const unavailable = status({
      onboarding_complete: true,
      vorn_run: { path: "/bin/old", available: false, version: "vorn.run 0.1.0", error: "vorn.run 0.1.0 is too old" },
    });
    installBridge({ ostrel_status: () => status(), ostrel_configure: () => unavailable });
    render(<NativeApp />);
    await screen.findByRole("heading", { name: "Set up Graph Ostrel" });
    fireEvent.change(field("vorn.run").input, { target: { value: "/bin/old" } });
    fireEvent.click(submitButton());
    expect(await screen.findByRole("heading", { name: "Desktop settings" })).toBeTruthy();
    expect(screen.getByText("vorn.run 0.1.0 is too old")).toBeTruthy();
    expect(screen.queryByText("vorn.run 0.1.0")).toBeNull();
  });
});

describe("DesktopSetup fields", () => {
  it("shows the version mark only for the exact checked path", () => {
    render(withHost(<DesktopSetup status={working()} saving={false} error={null} onSave={() => {}} />));
    expect(within(field("vorn.run").group).getByText("vorn.run 0.24.3")).toBeTruthy();
    fireEvent.change(field("vorn.run").input, { target: { value: `${RUNTIME} ` } });
    expect(within(field("vorn.run").group).queryByText("vorn.run 0.24.3")).toBeNull();
  });

  it("fills a field from the file dialogs and ignores a dismissed one", async () => {
    const backend = installBridge({}, ["/data/ws", null, "/usr/bin/vorn-dataset-tools"]);
    render(withHost(<DesktopSetup status={status()} saving={false} error={null} onSave={() => {}} />));
    fireEvent.click(field("Workspace").choose);
    await waitFor(() => expect(field("Workspace").input).toHaveProperty("value", "/data/ws"));
    fireEvent.change(field("vorn.run").input, { target: { value: "/typed" } });
    fireEvent.click(field("vorn.run").choose);
    fireEvent.click(field("Workflow tools").choose);
    await waitFor(() => expect(field("Workflow tools").input).toHaveProperty("value", "/usr/bin/vorn-dataset-tools"));
    expect(field("vorn.run").input).toHaveProperty("value", "/typed");
    expect(backend.dialogs).toEqual([
      { title: "Choose a Graph Ostrel workspace", directory: true },
      { title: "Choose the vorn.run executable", directory: false },
      { title: "Choose workflow tools", directory: false },
    ]);
  });
});

describe("DesktopTools", () => {
  it("fills the form from Find tools without saving", async () => {
    const found = status({ vorn_run: { path: "/found/vorn.run", available: true, version: "vorn.run 0.24.3", error: null } });
    const backend = installBridge({ ostrel_status: () => status(), ostrel_discover_tools: () => found, ostrel_plugins: () => pluginList() });
    render(<NativeApp />);
    fireEvent.click(await screen.findByRole("button", { name: "Find tools" }));
    expect(screen.getByRole("status").textContent).toBe("Finding tools…");
    expect(screen.getByRole("button", { name: "Get vorn.run" })).toHaveProperty("disabled", true);
    await waitFor(() => expect(field("vorn.run").input).toHaveProperty("value", "/found/vorn.run"));
    expect(within(field("vorn.run").group).getByText("vorn.run 0.24.3")).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Set up Graph Ostrel" })).toBeTruthy();
    expect(backend.commands()).not.toContain("ostrel_configure");
  });

  const SEARCHED = "Searched PATH, ~/.local/bin, ~/bin, VornRun.app in /Applications and ~/Applications, /opt/homebrew/bin and /usr/local/bin.";
  const runtime = { path: "/found/vorn.run", available: true, version: "vorn.run 0.24.3", error: null };
  const tools = { path: "/usr/local/bin/vorn-dataset-tools", available: true, version: "1.0.0", error: null };
  it.each([
    ["neither program", status(), `Find tools found no usable vorn.run and no usable vorn-dataset-tools (optional). ${SEARCHED}`],
    ["the runtime", status({ workflow_tools: tools }), `Find tools found no usable vorn.run. ${SEARCHED}`],
    ["the workflow tools, also when found but not starting", status({ vorn_run: runtime, workflow_tools: { ...tools, available: false, error: "Permission denied" } }), `Find tools found no usable vorn-dataset-tools (optional). ${SEARCHED}`],
    ["nothing, when both are usable", status({ vorn_run: runtime, workflow_tools: tools }), null],
  ])("says what Find tools searched for and did not find: %s", async (_case, found, note) => {
    installBridge({ ostrel_status: () => status(), ostrel_discover_tools: () => found, ostrel_plugins: () => pluginList() });
    render(<NativeApp />);
    fireEvent.click(await screen.findByRole("button", { name: "Find tools" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Find tools" })).toHaveProperty("disabled", false));
    expect(screen.queryByRole("status")?.textContent ?? null).toBe(note);
  });

  it("opens the download page, ignoring the reply, and shows a failure in the section", async () => {
    let answer: (value: unknown) => void = () => {};
    let fail = false;
    const backend = installBridge({
      ostrel_status: () => status(),
      ostrel_open_runtime_downloads: () => {
        if (fail) throw "xdg-open: not found";
        return new Promise((resolve) => (answer = resolve));
      },
    });
    render(<NativeApp />);
    fireEvent.click(await screen.findByRole("button", { name: "Get vorn.run" }));
    expect(screen.getByRole("status").textContent).toBe("Opening downloads…");
    for (const name of ["Get vorn.run", "Find tools", "Verify local execution"]) {
      expect(screen.getByRole("button", { name })).toHaveProperty("disabled", true);
    }
    await act(async () => answer({ opened: true }));
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    fail = true;
    fireEvent.click(screen.getByRole("button", { name: "Get vorn.run" }));
    expect((await screen.findByRole("alert")).textContent).toBe("xdg-open: not found");
    expect(backend.commands().filter((command) => command === "ostrel_open_runtime_downloads")).toHaveLength(2);
  });

  it("verifies local execution and shows the run folder", async () => {
    installBridge({
      ostrel_status: () => working(),
      ostrel_plugins: () => pluginList(),
      ostrel_verify_local: () => ({ verified: true, run_directory: "/home/me/Ostrel/runs/local-verification-abc", run_id: "abc" }),
    });
    await renderSettings();
    fireEvent.click(await screen.findByRole("button", { name: "Verify local execution" }));
    expect(await screen.findByText("Local execution verified")).toBeTruthy();
    expect(screen.getByText("Three connected nodes completed and their output matched.")).toBeTruthy();
    expect(screen.getByText("/home/me/Ostrel/runs/local-verification-abc")).toBeTruthy();
  });

  it("shows a failed verification in the section's alert box", async () => {
    installBridge({
      ostrel_status: () => working(),
      ostrel_plugins: () => pluginList(),
      ostrel_verify_local: () => {
        throw "Local verification failed: boom";
      },
    });
    await renderSettings();
    fireEvent.click(await screen.findByRole("button", { name: "Verify local execution" }));
    const section = screen.getByRole("region", { name: "Local execution setup" });
    expect((await within(section).findByRole("alert")).textContent).toBe("Local verification failed: boom");
  });

  it("lists plugins, reviews a plan and installs it", async () => {
    let installed = false;
    const backend = installBridge({
      ostrel_status: () => working(),
      ostrel_plugins: () => pluginList(installed),
      ostrel_setup_plugin: (args) => {
        const request = args?.request as { id: string; confirmed: boolean };
        if (!request.confirmed) return document({ stdout: `Would install ${request.id} 1.2.0 from the official index` });
        installed = true;
        return document({ stdout: `Installed ${request.id} 1.2.0` });
      },
      ostrel_discover_tools: () => working(),
    });
    await renderSettings();
    expect(await screen.findByText("1 verified")).toBeTruthy();
    const row = (name: string) => screen.getByText(name).closest("li") as HTMLElement;
    expect(within(row("Comfy bridge")).getByText("Installed and verified")).toBeTruthy();
    expect(within(row("Comfy bridge")).getByRole("button", { name: "Review installation" })).toHaveProperty("disabled", true);
    expect(within(row("Glitch")).getByText("Installed; verification needed")).toBeTruthy();
    expect(within(row("Acme denoise")).getByText("Not installed")).toBeTruthy();

    fireEvent.click(within(row("Acme denoise")).getByRole("button", { name: "Review installation" }));
    const plan = await screen.findByRole("region", { name: "Install acme.denoise" });
    expect(within(plan).getByText("Would install acme.denoise 1.2.0 from the official index").tagName).toBe("PRE");
    expect(
      within(plan).getByText("This uses the runtime's official installer and needs internet access. Review its installation method above."),
    ).toBeTruthy();
    fireEvent.click(within(plan).getByRole("button", { name: "Install plugin" }));
    await waitFor(() => expect(screen.queryByRole("region", { name: "Install acme.denoise" })).toBeNull());
    expect(await screen.findByText("2 verified")).toBeTruthy();
    expect(backend.calls.filter((call) => call.command === "ostrel_setup_plugin").map((call) => call.args)).toEqual([
      { request: { id: "acme.denoise", confirmed: false } },
      { request: { id: "acme.denoise", confirmed: true } },
    ]);
    expect(backend.commands().slice(-2)).toEqual(["ostrel_plugins", "ostrel_discover_tools"]);
  });

  it("drops a plan on Cancel and reports a failed plan with its fixed text", async () => {
    installBridge({
      ostrel_status: () => working(),
      ostrel_plugins: () => pluginList(),
      ostrel_setup_plugin: (args) =>
        (args?.request as { id: string }).id === "acme.denoise" ? document({ stdout: "plan" }) : document({ exit_code: 1 }),
    });
    await renderSettings();
    await screen.findByText("1 verified");
    fireEvent.click(within(screen.getByText("Acme denoise").closest("li")!).getByRole("button", { name: "Review installation" }));
    fireEvent.click(within(await screen.findByRole("region", { name: "Install acme.denoise" })).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("region", { name: "Install acme.denoise" })).toBeNull();
    fireEvent.click(within(screen.getByText("Glitch").closest("li")!).getByRole("button", { name: "Review installation" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Installation plan failed");
  });

  it.each([
    ["a null result", document(), "Error: Invalid Plugin catalog: expected an object"],
    ["a failing list", document({ exit_code: 2, stderr: "error: plugin index unavailable" }), "Error: error: plugin index unavailable"],
    ["a failing list without output", document({ exit_code: 2 }), "Error: Could not read plugin catalog"],
  ])("shows a failed automatic catalog load in its full text form: %s", async (_name, reply, text) => {
    installBridge({ ostrel_status: () => working(), ostrel_plugins: () => reply });
    await renderSettings();
    expect((await screen.findByRole("alert")).textContent).toBe(text);
  });

  it("decodes the plugin catalog with its own paths", () => {
    const failure = (value: unknown) => {
      try {
        setupPlugins(value);
      } catch (error) {
        return (error as Error).message;
      }
      return "";
    };
    expect(failure({})).toBe("Invalid Plugin catalog.plugins: expected an array");
    expect(failure({ plugins: [1] })).toBe("Invalid Plugin: expected an object");
    expect(failure({ plugins: [{ id: "a", name: "A", installed: "yes" }] })).toBe("Invalid Plugin.installed: expected a boolean");
  });
});

// The settings opened from the workspace: the setup screen with the runtime available.
async function renderSettings() {
  render(<NativeApp />);
  fireEvent.click(await screen.findByRole("button", { name: "Desktop settings" }));
}
