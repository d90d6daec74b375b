// The real application window under WebKitWebDriver: the setup screen appears on a first start
// and saving a configuration through it reaches the workspace and writes config.json.
import assert from "node:assert/strict";
import { readFileSync, realpathSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { appBinary, binDir, identifier, makeHome } from "./support.mjs";
import { Session, startDriver } from "./webdriver.mjs";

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

describe("setup in the application window", () => {
  let made, home, driver, session;

  before(async () => {
    made = makeHome();
    home = made.home;
    driver = await startDriver({ env: { ...made.env, FAKE_VORN_STATE_DIR: join(home, "fake-state") } });
    session = await Session.create(driver, { binary: appBinary });
  });

  after(async () => {
    await session?.end();
    await driver?.stop();
    await made?.cleanup();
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
