import { describe, expect, it, vi } from "vitest";
import type { OstrelRuntime } from "../backend/runtime";
import type { JsonValue } from "../model/json";
import { modelPull } from "../testing/model-pull-fixture";
import type { CommandDocument, ModelPull } from "../model/records";
import { createWorkspace } from "./workspace";

const doc = (result: JsonValue, exit_code = 0): CommandDocument => ({ exit_code, result, stdout: "", stderr: "" });
const pull = modelPull;
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function setup(overrides: Partial<Record<keyof OstrelRuntime, unknown>> = {}) {
  const base = {
    canInstallModels: () => true,
    executors: vi.fn(async () => doc({ executors: [{ reference: "ssh:gpu-box", installed_model_ids: ["video-lite-v1"] }] })),
    models: vi.fn(async () => doc({ inventory: { rows: [{ id: "image-a", status: "installed" }] } })),
    probeExecutor: vi.fn(async () => doc({ installed_model_ids: ["image-b"] })),
    modelPreflight: vi.fn(async () => doc({ status: "ok" })),
    startModelPull: vi.fn(async () => pull("preparing")),
    watchModelPull: vi.fn(async (_model: string, onPull: (pull: ModelPull) => void) => {
      onPull(pull("downloading", { percent: 40 }));
      onPull(pull("installed", { percent: 100, detail: "Installed" }));
    }),
  };
  const runtime = { ...base, ...overrides } as typeof base;
  return { ...createWorkspace(runtime as unknown as OstrelRuntime, null), runtime };
}

describe("installed models", () => {
  it("refreshes both listings, keeping what was known when the executor listing fails", async () => {
    const { ops, store, runtime } = setup();
    await ops.modelInstalls.refreshInstalledModels();
    expect(store.getState().installedByExecutor).toEqual({ "ssh:gpu-box": ["video-lite-v1"], local: ["image-a"] });
    runtime.executors.mockRejectedValueOnce(new Error("offline"));
    runtime.models.mockResolvedValueOnce(doc(null));
    await ops.modelInstalls.refreshInstalledModels();
    expect(store.getState().availableModels).toEqual(["video-lite-v1", "image-a"]);
  });

  it("probes a chosen remote target, ignoring replies for a target no longer chosen and failed probes", async () => {
    const { ops, store, runtime } = setup();
    await ops.modelInstalls.refreshInstalledModels();
    let answer!: (document: CommandDocument) => void;
    runtime.probeExecutor.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    ops.frame.setExecutor("ssh:gpu-box");
    await settle();
    ops.frame.setExecutor("relay:studio");
    answer(doc({ installed_model_ids: ["stale"] }));
    await settle();
    expect(store.getState().installedByExecutor["ssh:gpu-box"]).toEqual(["video-lite-v1"]);
    expect(store.getState().installedByExecutor["relay:studio"]).toEqual(["image-b"]);
    expect(store.getState().availableModels).toEqual(["video-lite-v1", "image-a", "image-b"]);

    runtime.probeExecutor.mockResolvedValueOnce(doc({ installed_model_ids: ["x"] }, 1));
    ops.frame.setExecutor("ssh:gpu-box");
    await settle();
    expect(store.getState().installedByExecutor["ssh:gpu-box"]).toEqual(["video-lite-v1"]);
    ops.frame.setExecutor("local");
    expect(runtime.probeExecutor.mock.calls.map((call) => (call as unknown[])[0])).toEqual(["ssh:gpu-box", "relay:studio", "ssh:gpu-box"]);
  });
});

describe("the install sheet", () => {
  it("reviews the model, follows its pull to the end, then lists it and says so", async () => {
    const { ops, store, runtime } = setup();
    ops.modelInstalls.beginInstall("video-lite-v1");
    await settle();
    expect(store.getState()).toMatchObject({ installModel: "video-lite-v1", installPreflight: doc({ status: "ok" }) });
    await ops.modelInstalls.confirmInstall({ acceptLicense: true, allowUnsupported: false });
    expect(runtime.startModelPull).toHaveBeenCalledWith("video-lite-v1", { acceptLicense: true, allowUnsupported: false, force: false });
    expect(store.getState()).toMatchObject({ installStarting: false, installPull: { state: "installed" } });
    await settle();
    expect(runtime.executors).toHaveBeenCalled();
    expect(store.getState().toasts.at(-1)).toMatchObject({ tone: "info", title: "Model installed", message: "video-lite-v1" });
    ops.modelInstalls.closeInstall();
    expect(store.getState().installModel).toBeNull();
  });

  it("stays open while the pull is busy", async () => {
    const { ops, store } = setup({ watchModelPull: vi.fn(() => new Promise(() => {})) });
    ops.modelInstalls.beginInstall("video-lite-v1");
    void ops.modelInstalls.confirmInstall({ acceptLicense: false, allowUnsupported: false });
    await settle();
    ops.modelInstalls.closeInstall();
    expect(store.getState()).toMatchObject({ installModel: "video-lite-v1", installPull: { state: "preparing" } });
  });

  it.each([
    ["a failed start", { startModelPull: vi.fn(async () => Promise.reject(new Error("vorn.run is not configured"))) }, "vorn.run is not configured"],
    ["a lost pull", { watchModelPull: vi.fn(async () => Promise.reject(new Error("Lost track of the video-lite-v1 install."))) }, "Lost track of the video-lite-v1 install."],
  ])("shows %s as a failed installation", async (_case, overrides, detail) => {
    const { ops, store } = setup(overrides);
    ops.modelInstalls.beginInstall("video-lite-v1");
    await ops.modelInstalls.confirmInstall({ acceptLicense: false, allowUnsupported: false });
    expect(store.getState()).toMatchObject({ installStarting: false, installPull: { model: "video-lite-v1", state: "failed", detail, stderr: "" } });
  });

  it("toasts a pull that ends failed with its detail", async () => {
    const { ops, store } = setup({
      watchModelPull: vi.fn(async (_model: string, onPull: (pull: ModelPull) => void) => onPull(pull("failed", { detail: "error: download interrupted" }))),
    });
    ops.modelInstalls.beginInstall("video-lite-v1");
    await ops.modelInstalls.confirmInstall({ acceptLicense: false, allowUnsupported: false });
    expect(store.getState().toasts.at(-1)).toMatchObject({ tone: "error", title: "Installation failed", message: "error: download interrupted" });
  });

  it("shows a failed review and never lands a late one in another sheet", async () => {
    let answer!: (document: CommandDocument) => void;
    const { ops, store, runtime } = setup({ modelPreflight: vi.fn(async () => Promise.reject(new Error("invalid model id: Bad"))) });
    ops.modelInstalls.beginInstall("Bad");
    await settle();
    expect(store.getState().installPreflightError).toBe("invalid model id: Bad");
    runtime.modelPreflight.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve))).mockResolvedValueOnce(doc({ status: "ok" }));
    ops.modelInstalls.beginInstall("first");
    ops.modelInstalls.closeInstall();
    ops.modelInstalls.beginInstall("second");
    answer(doc({ status: "late" }));
    await settle();
    expect(store.getState().installPreflight).toEqual(doc({ status: "ok" }));
  });
});
