// A run in the real application window under WebKitWebDriver: started from the toolbar, followed
// on the canvas until it completes, its text output shown on the node's card.
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { appBinary, binDir, makeHome } from "./support.mjs";
import { Session, click, find, startDriver } from "./webdriver.mjs";

const graph = {
  schema_version: 1,
  kind: "vorn.run/workflow-graph",
  name: "Window Run",
  inputs: {},
  nodes: [
    { id: "hello", kind: "text.value", arguments: { value: "Hello" } },
    { id: "shout", kind: "text.template", arguments: { template: "{x} from the window!", values: { x: { $ref: "nodes.hello.outputs.text" } } } },
  ],
  outputs: { text: { $ref: "nodes.shout.outputs.text" } },
};

const textOf = (session, selector, text, timeout = 10000) =>
  session.waitFor("return document.querySelector(arguments[0])?.textContent.trim() === arguments[1]", { args: [selector, text], timeout });

describe("a run in the application window", () => {
  let home, driver;

  before(async () => {
    home = makeHome();
    home.writeConfig(
      JSON.stringify({
        schema_version: 1,
        onboarding_complete: true,
        workspace: join(home.home, "workspace"),
        vorn_run_command: join(binDir, "fake-vorn-run"),
      }),
    );
    driver = await startDriver({ env: { ...home.env, FAKE_VORN_STATE_DIR: join(home.home, "fake-state") } });
  });

  after(async () => {
    await driver?.stop();
    home?.cleanup();
  });

  test("a run started from the canvas completes and its text output shows on the card", async () => {
    const session = await Session.create(driver, { binary: appBinary });
    try {
      await textOf(session, ".health-word", "Ready", 20000);
      await click(session, "//*[@role='radio' and @title='Pro mode']");
      await click(session, "//*[@role='tab' and @title='Graph JSON (3)']");
      const text = await find(session, "//textarea[@aria-label='Workflow JSON']");
      await session.send("POST", `/element/${text}/clear`, {});
      await session.send("POST", `/element/${text}/value`, { text: JSON.stringify(graph) });
      await click(session, "//button[normalize-space()='Apply']");
      await textOf(session, "h1", "Window Run");

      await click(session, "//*[@role='toolbar' and @aria-label='Workflow commands']//button[normalize-space()='Run']");
      await textOf(session, ".run-bar-state", "Completed", 20000);
      await textOf(session, '.react-flow__node[data-id="shout"] .node-execution-state', "Completed");
      await textOf(session, '.react-flow__node[data-id="shout"] .output-value', "Hello from the window!");
    } finally {
      await session.end();
    }
  });
});
