// A run in the real application window under WebKitWebDriver: started from the toolbar, followed
// on the canvas until it completes, its text output shown on the node's card.
import { after, before, describe, test } from "node:test";
import { appBinary, makeConfiguredHome } from "./support.mjs";
import { Session, applyGraphJson, click, startDriver, textOf } from "./webdriver.mjs";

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


describe("a run in the application window", () => {
  let home, driver;

  before(async () => {
    let env;
    ({ home, env } = makeConfiguredHome());
    driver = await startDriver({ env });
  });

  after(async () => {
    await driver?.stop();
    await home?.cleanup();
  });

  test("a run started from the canvas completes and its text output shows on the card", async () => {
    const session = await Session.create(driver, { binary: appBinary });
    try {
      await textOf(session, ".health-word", "Ready", 20000);
      await click(session, "//*[@role='radio' and @title='Pro mode']");
      await applyGraphJson(session, graph);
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
