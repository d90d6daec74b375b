// Models in Chromium, served by ostrel-harness with the fake runtime, used as a new user would:
// a node's model select, a model the target lacks marked with its Install, the install sheet from
// its review through a licence and live progress to "Model installed", and a remote target probed
// and run on.
import assert from "node:assert/strict";
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { binDir, launchChromium, openPage, startHarness, startWorkspace, stopHarness } from "./support.mjs";

const graphWithModel = (model) => ({
  schema_version: 1,
  kind: "vorn.run/workflow-graph",
  name: "Portraits",
  inputs: {},
  execution: { max_parallel_nodes: 1 },
  nodes: [{ id: "gen", kind: "image.generate", arguments: { prompt: "a lighthouse", model, width: 16, height: 16 } }],
  outputs: { image: { $ref: "nodes.gen.outputs.image" } },
});

const sidecar = { schema_version: 1, kind: "vorn.run/workflow-editor", viewport: { x: 0, y: 0, zoom: 1 }, nodes: { gen: { x: 0, y: 0 } } };

describe("models in the browser", () => {
  let home, harness, browser, page;
  const problems = [];

  before(async () => {
    home = mkdtempSync(join(tmpdir(), "ostrel-models-e2e-"));
    const appData = join(home, "app-data");
    mkdirSync(appData, { recursive: true });
    const workspace = join(home, "workspace");
    // A probe of the relay target reports one model more than its listing, so the probe shows.
    const runtime = join(home, "vorn.run");
    const probed = JSON.stringify({ reference: "relay:studio", installed_model_ids: ["audio-tone-basic", "image-relay-probed"] });
    writeFileSync(
      runtime,
      `#!/bin/sh\n[ "$1 $2 $3" = 'executor probe relay:studio' ] && export FAKE_VORN_STDOUT_EXECUTOR_PROBE='${probed}'\nexec '${join(binDir, "fake-vorn-run")}' "$@"\n`,
    );
    chmodSync(runtime, 0o755);
    writeFileSync(join(appData, "config.json"), JSON.stringify({ schema_version: 1, onboarding_complete: true, workspace, vorn_run_command: runtime }));
    harness = await startHarness(appData, {
      FAKE_VORN_STATE_DIR: join(home, "fake-state"),
      // Slow enough to see the review load and the download move.
      FAKE_VORN_DELAY_MS_MODEL_PREFLIGHT: "600",
      FAKE_VORN_PULL_DELAY_MS: "250",
    });
    browser = await launchChromium();
    page = await openPage(browser, problems);
  });

  after(async () => {
    await browser?.close();
    await stopHarness(harness);
    if (home) rmSync(home, { recursive: true, force: true });
    assert.deepEqual(problems, []);
  });

  const button = (name, scope = page) => scope.getByRole("button", { name, exact: true });
  const inspector = () => page.getByRole("complementary", { name: "Inspector" });
  const toasts = () => page.getByRole("region", { name: "Notifications" });
  const modelSelect = () => inspector().getByRole("combobox", { name: "Model" });
  const sheet = () => page.getByRole("dialog");

  // The document arrives as the recovery copy of an earlier session; Pro mode shows every field.
  const start = (graph) => startWorkspace(page, harness.url, { graph, inputs: {}, sidecar }, "pro");

  async function selectNode(id) {
    await inspector().locator(".graph-outline").getByRole("button", { name: new RegExp(` ${id}$`) }).click();
  }

  test("a missing model is installed through the sheet: review, licence, live progress, then offered as installed", async () => {
    await start(graphWithModel("image-xl-licensed"));
    await selectNode("gen");
    assert.deepEqual(await modelSelect().locator("option").allTextContents(), ["Default model", "image-xl-licensed (not installed)", "image-krea2-turbo"]);
    await inspector().getByTitle("image-xl-licensed is not installed on the selected executor").waitFor();

    await button("Install image-xl-licensed", inspector()).click();
    await sheet().getByText("Checking image-xl-licensed").waitFor();
    await sheet().getByText("Install on this machine").waitFor();
    const install = button("Install", sheet());
    assert.equal(await install.isDisabled(), true);
    await sheet().getByText("Installing image-xl-licensed downloads 96.0 MiB.").waitFor();
    await sheet().getByText("96.0 MB download").waitFor();
    assert.equal(await install.isDisabled(), true);
    assert.equal(await install.getAttribute("title"), "To install this model, accept the usage terms");
    await sheet().getByLabel("I accept the model’s usage terms: Fake Model License 1.0 (https://vorn.run/licenses/fake-model-1.0)").check();
    assert.equal(await install.isEnabled(), true);
    await install.click();

    // While it downloads the percentage moves and the sheet cannot be closed.
    await sheet().getByText("Downloading", { exact: true }).waitFor();
    assert.equal(await button("Close model installation", sheet()).count(), 0);
    await sheet().getByText("Wait for the installation to finish.").waitFor();
    await page.keyboard.press("Escape");
    assert.equal(await sheet().count(), 1);
    const seen = new Set();
    const percent = sheet().locator(".model-pull-percent");
    while ((await sheet().getByText("Installed", { exact: true }).count()) === 0) {
      const text = await percent.textContent({ timeout: 1000 }).catch(() => null);
      if (text !== null) seen.add(text);
      await page.waitForTimeout(100);
    }
    assert.ok(seen.size >= 2, `the percentage moved: ${[...seen].join(", ")}`);
    await toasts().getByText("Model installed").waitFor();

    await button("Done", sheet()).click();
    await sheet().waitFor({ state: "detached" });
    // The listings are read again: the model now counts as installed here.
    await modelSelect().locator("option", { hasText: /^image-xl-licensed$/ }).waitFor({ state: "attached" });
    assert.equal(await inspector().getByTitle("image-xl-licensed is not installed on the selected executor").count(), 0);
  });

  test("a chosen remote target is probed; the App view runs where the missing model is installed", async () => {
    await start(graphWithModel("video-lite-v1"));
    const target = page.getByRole("combobox", { name: "Executor" });
    await target.selectOption("relay:studio");
    await selectNode("gen");
    await modelSelect().locator("option", { hasText: "image-relay-probed" }).waitFor({ state: "attached" });
    await target.selectOption("local");

    await page.getByRole("tab", { name: "App" }).click();
    const banner = page.getByRole("alert");
    await banner.getByText("A model is missing from the selected executor").waitFor();
    await banner.getByText("video-lite-v1", { exact: true }).waitFor();
    const route = button("Run on ssh:gpu-box", banner);
    assert.equal(await route.getAttribute("title"), "Run on ssh:gpu-box, which has video-lite-v1");
    assert.equal(await button("Install video-lite-v1", banner).count(), 1);
    await route.click();
    await toasts().getByText("Run started").waitFor();
    assert.equal(await target.inputValue(), "ssh:gpu-box");
    await banner.waitFor({ state: "detached" });
    assert.equal(await page.getByRole("tab", { name: "App" }).getAttribute("aria-selected"), "true");
  });
});
