// The real application window under WebKitWebDriver: the setup screen appears on a first start
// and saving a configuration through it reaches the workspace and writes config.json.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, realpathSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { Session, startDriver } from "./webdriver.mjs";

const sourceDir = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const binDir = process.env.OSTREL_BIN_DIR ?? join(sourceDir, "build/bin");
const appBinary = join(binDir, "vorn-graph-ostrel");
const identifier = "net.vorn.graph-ostrel";

// WebDriver's element reference key.
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

async function element(session, selector) {
  const found = await session.send("POST", "/element", { using: "css selector", value: selector });
  return found[ELEMENT];
}

async function waitForText(session, selector, text) {
  await session.waitFor(
    "return [...document.querySelectorAll(arguments[0])].some((node) => node.textContent.trim() === arguments[1])",
    { args: [selector, text], timeout: 20000 },
  );
}

// The application may still be writing its caches for a moment after its session ended.
async function removeWhenClosed(folder) {
  for (let attempt = 0; ; attempt += 1) {
    try {
      rmSync(folder, { recursive: true, force: true });
      return;
    } catch (error) {
      if (error.code !== "ENOTEMPTY" || attempt >= 100) throw error;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
}

describe("setup in the application window", () => {
  let home, driver, session, env;

  before(async () => {
    home = mkdtempSync(join(tmpdir(), "ostrel-window-setup-"));
    env = {
      HOME: home,
      XDG_CONFIG_HOME: join(home, ".config"),
      XDG_DATA_HOME: join(home, ".local/share"),
      XDG_CACHE_HOME: join(home, ".cache"),
      GSETTINGS_BACKEND: "memory",
      NO_AT_BRIDGE: "1",
      FAKE_VORN_STATE_DIR: join(home, "fake-state"),
    };
    driver = await startDriver({ env });
    session = await Session.create(driver, { binary: appBinary });
  });

  after(async () => {
    await session?.end();
    await driver?.stop();
    if (home) await removeWhenClosed(home);
  });

  test("the first start shows the setup screen", async () => {
    await waitForText(session, "h1", "Set up Graph Ostrel");
    await waitForText(session, "button[type=submit]", "Open Graph Ostrel");
  });

  test("a configuration typed into the form is saved and the workspace opens", async () => {
    const runtime = join(binDir, "fake-vorn-run");
    const input = await element(session, "input[placeholder='Select the vorn.run executable']");
    await session.send("POST", `/element/${input}/clear`, {});
    await session.send("POST", `/element/${input}/value`, { text: runtime });
    await session.waitFor("return document.querySelector('button[type=submit]').disabled === false");
    const submit = await element(session, "button[type=submit]");
    await session.send("POST", `/element/${submit}/click`, {});
    await session.waitFor("return !!document.querySelector('main[aria-label=Workspace]')", { timeout: 20000 });

    const config = JSON.parse(readFileSync(join(home, ".config", identifier, "config.json"), "utf8"));
    assert.equal(config.onboarding_complete, true);
    assert.equal(config.vorn_run_command, realpathSync(runtime));
    assert.equal(config.workspace, realpathSync(config.workspace));
  });
});
