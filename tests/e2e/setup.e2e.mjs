// The setup screens in Chromium, served by ostrel-harness with the fake runtime, clicked through
// as a new user would: first start, a refused path, "Find tools", saving, plugins, verification.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { accessibilityProblems, stopHarness } from "./support.mjs";

const sourceDir = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const binDir = process.env.OSTREL_BIN_DIR ?? join(sourceDir, "build/bin");
const harnessBinary = join(binDir, "ostrel-harness");

const { chromium } = createRequire(join(sourceDir, "web", "package.json"))("playwright-core");
const chromiumPath = process.env.CHROMIUM ?? "/usr/bin/chromium";

// The harness with this test's HOME, so discovery looks into the throwaway home only, and that
// home as its current folder, so nothing is made where the suite was started.
async function startHarness(appData, env) {
  const child = spawn(harnessBinary, ["--app-data", appData], {
    cwd: env.HOME,
    env: { ...process.env, ...env },
    stdio: ["pipe", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const ready = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once("line", (line) => resolve(JSON.parse(line)));
    child.once("exit", (code) => reject(new Error(`ostrel-harness exited with ${code}: ${stderr}`)));
  });
  return {
    ...ready,
    async stop() {
      if (child.exitCode !== null) return;
      child.stdin.end();
      await new Promise((resolve) => child.once("exit", resolve));
    },
  };
}

// What the person picks in the native file dialog, once the page has opened it.
async function answerDialog(page, path) {
  await page.waitForFunction(() => window.__OSTREL_TEST__.dialogRequests().length > 0);
  return page.evaluate((chosen) => window.__OSTREL_TEST__.answerDialog(chosen), path);
}

function field(page, name) {
  const group = page.getByRole("group", { name, exact: true });
  return { input: group.getByRole("textbox"), choose: group.getByRole("button", { name: "Choose" }), group };
}

describe("setup screens in the browser", () => {
  let home, appData, harness, browser, page, runtimeOnHome;

  before(async () => {
    home = mkdtempSync(join(tmpdir(), "ostrel-setup-e2e-"));
    appData = join(home, "app-data");
    mkdirSync(appData, { recursive: true });
    // Where "Find tools" looks after PATH: the user's own bin folder. The runtime is put there
    // only after the first start, whose default configuration would otherwise find it.
    runtimeOnHome = join(home, ".local", "bin", "vorn.run");
    harness = await startHarness(appData, { HOME: home, FAKE_VORN_STATE_DIR: join(home, "fake-state") });
    browser = await chromium.launch({ executablePath: chromiumPath, args: ["--no-sandbox"] });
    page = await browser.newPage();
    page.setDefaultTimeout(20000);
    await page.goto(harness.url);
  });

  after(async () => {
    await browser?.close();
    await stopHarness(harness);
    if (home) rmSync(home, { recursive: true, force: true });
  });

  test("first start shows the setup screen with its texts", async () => {
    await page.getByRole("heading", { name: "Set up Graph Ostrel" }).waitFor();
    assert.equal(await page.getByText(/^Vorn Graph Ostrel \d/).count(), 1);
    assert.match(
      await page.locator(".setup-lede").textContent(),
      /^Graph Ostrel runs on \S+ \S+\. Your workspace stores workflows and run records on this computer\.$/,
    );
    assert.equal(await page.getByRole("button", { name: "Close settings" }).count(), 0);
    assert.equal(await field(page, "Workspace").input.inputValue(), join(appData, "workspace"));
    assert.equal(await field(page, "vorn.run").input.getAttribute("placeholder"), "Select the vorn.run executable");
    const submit = page.getByRole("button", { name: "Open Graph Ostrel" });
    assert.equal(await submit.isDisabled(), true, await submit.evaluate((e) => e.outerHTML));
    await page.getByRole("region", { name: "Local execution setup" }).getByRole("heading", { name: "Run on this computer" }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Verify local execution" }).isDisabled(), true);
    assert.deepEqual(await accessibilityProblems(page), [], "axe-core's serious and critical findings");
  });

  test("a runtime path chosen in the file dialog that does not exist is refused with the backend's message", async () => {
    const missing = join(home, "nowhere", "vorn.run");
    await field(page, "vorn.run").choose.click();
    const request = await answerDialog(page, missing);
    assert.equal(request.title, "Choose the vorn.run executable");
    assert.notEqual(request.directory, true);
    assert.equal(await field(page, "vorn.run").input.inputValue(), missing);

    await page.getByRole("button", { name: "Open Graph Ostrel" }).click();
    const alert = page.getByRole("alert").filter({ hasText: missing });
    await alert.waitFor();
    const backendMessage = await page.evaluate(
      ([workspace, runtime]) =>
        window.__OSTREL__
          .invoke("ostrel_configure", {
            request: { workspace, vorn_run_command: runtime, workflow_tools_command: "", onboarding_complete: true },
          })
          .then(
            () => "accepted",
            (error) => String(error),
          ),
      [join(appData, "workspace"), missing],
    );
    assert.equal((await alert.textContent()).trim(), backendMessage);
    await page.getByRole("heading", { name: "Set up Graph Ostrel" }).waitFor();
  });

  test("a dismissed dialog leaves the field as it was", async () => {
    const before = await field(page, "Workspace").input.inputValue();
    await field(page, "Workspace").choose.click();
    const request = await answerDialog(page, undefined);
    assert.equal(request.title, "Choose a Graph Ostrel workspace");
    assert.equal(request.directory, true);
    assert.equal(await field(page, "Workspace").input.inputValue(), before);
  });

  test("Find tools fills the form with the found runtime without saving it", async () => {
    mkdirSync(dirname(runtimeOnHome), { recursive: true });
    writeFileSync(runtimeOnHome, `#!/bin/sh\nexec "${join(binDir, "fake-vorn-run")}" "$@"\n`);
    chmodSync(runtimeOnHome, 0o755);
    await page.getByRole("button", { name: "Find tools" }).click();
    const runtime = field(page, "vorn.run");
    await page.waitForFunction(
      (expected) => document.querySelector("[role=group] input[placeholder='Select the vorn.run executable']")?.value === expected,
      runtimeOnHome,
    );
    await runtime.group.getByText("vorn.run 0.24.3").waitFor();
    const config = join(appData, "config.json");
    const saved = existsSync(config) ? JSON.parse(readFileSync(config, "utf8")) : {};
    assert.equal(saved.vorn_run_command ?? null, null);
  });

  test("a workspace that is no absolute path, or is the filesystem root, is refused with a message that says so", async () => {
    const workspace = field(page, "Workspace").input;
    const before = await workspace.inputValue();
    for (const [text, message] of [
      ["-x", 'workspace must be an absolute path (or begin with ~): "-x"'],
      ["/", 'workspace must not be the filesystem root: "/"'],
    ]) {
      await workspace.fill(text);
      await page.getByRole("button", { name: "Open Graph Ostrel" }).click();
      const alert = page.getByRole("alert").filter({ hasText: message });
      await alert.waitFor();
      assert.equal((await alert.textContent()).trim(), message);
      await page.getByRole("heading", { name: "Set up Graph Ostrel" }).waitFor();
    }
    assert.equal(existsSync(join(home, "-x")), false, "the text was made a folder beside the harness");
    await workspace.fill(before);
  });

  test("saving with the found runtime opens the workspace", async () => {
    await page.getByRole("button", { name: "Open Graph Ostrel" }).click();
    await page.getByRole("main", { name: "Workspace" }).waitFor();
    const saved = JSON.parse(readFileSync(join(appData, "config.json"), "utf8"));
    assert.equal(saved.onboarding_complete, true);
    assert.equal(saved.vorn_run_command, runtimeOnHome);
  });

  test("the settings list the optional plugins; one is reviewed and installed", async () => {
    await page.getByRole("button", { name: "Desktop settings" }).click();
    await page.getByRole("heading", { name: "Desktop settings" }).waitFor();
    await page.getByRole("button", { name: "Save settings" }).waitFor();
    await page.getByText("Optional plugins", { exact: true }).click();
    await page.getByText("2 verified").waitFor();

    const row = (name) => page.getByRole("listitem").filter({ has: page.getByText(name, { exact: true }) });
    const plugins = await page.evaluate(() =>
      window.__OSTREL__.invoke("ostrel_plugins").then((document) => document.result.plugins),
    );
    const verified = plugins.find((plugin) => plugin.verified);
    const candidate = plugins.find((plugin) => !plugin.verified && !plugin.installed);
    assert.ok(verified && candidate, "the fake lists a verified plugin and one to install");
    assert.equal(await row(verified.name).getByRole("button", { name: "Review installation" }).isDisabled(), true);
    await row(candidate.name).getByText("Not installed").waitFor();

    await row(candidate.name).getByRole("button", { name: "Review installation" }).click();
    const plan = page.getByRole("region", { name: `Install ${candidate.id}` });
    await plan.waitFor();
    assert.ok((await plan.locator("pre").textContent()).trim().length > 0);
    await plan.getByRole("button", { name: "Install plugin" }).click();
    await plan.waitFor({ state: "detached" });
    await row(candidate.name).getByText("Installed; verification needed").waitFor();
    assert.equal(await page.getByRole("alert").count(), 0);
  });

  test("Verify local execution runs the built-in graph and shows its run folder", async () => {
    await page.getByRole("button", { name: "Verify local execution" }).click();
    const section = page.getByRole("region", { name: "Local execution setup" });
    const outcome = section.getByText("Local execution verified").or(section.getByRole("alert"));
    await outcome.first().waitFor({ timeout: 60000 });
    const alert = (await section.getByRole("alert").count()) ? (await section.getByRole("alert").textContent()).trim() : "";
    assert.equal(alert, "");
    await page.getByText("Three connected nodes completed and their output matched.").waitFor();
    const folder = (await page.locator(".setup-verified code").textContent()).trim();
    assert.ok(folder.startsWith(join(appData, "workspace", "runs") + "/"), folder);
    assert.ok(existsSync(join(folder, "run.json")));
  });

  test("closing the settings returns to the workspace", async () => {
    await page.getByRole("button", { name: "Close settings" }).click();
    await page.getByRole("main", { name: "Workspace" }).waitFor();
  });
});
