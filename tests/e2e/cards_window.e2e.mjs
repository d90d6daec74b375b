// Node cards in the real application window under WebKitWebDriver: a card's model chosen in its
// select, and after a restart the recovered document shows that model and its input's preview.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { appBinary, makeConfiguredHome, PNG, RECOVERY_KEY } from "./support.mjs";
import { Session, click, find, startDriver } from "./webdriver.mjs";

const opened = {
  graph: {
    schema_version: 1,
    kind: "vorn.run/workflow-graph",
    name: "Cards window",
    inputs: { photo: { type: "asset", required: true } },
    execution: { max_parallel_nodes: 1 },
    nodes: [{ id: "gen", kind: "image.generate", arguments: { prompt: "a lighthouse", model: "image-krea2-turbo" } }],
    outputs: {},
  },
  inputs: { photo: "assets/photo.png" },
  sidecar: {
    schema_version: 1,
    kind: "vorn.run/workflow-editor",
    viewport: { x: 0, y: 0, zoom: 1 },
    nodes: { gen: { x: 320, y: 32 } },
    inputs: { photo: { x: 32, y: 32 } },
  },
};

const SELECT = "//div[@data-id='gen']//select[@aria-label='Model']";
const heading = (session, text) =>
  session.waitFor("return document.querySelector('h1')?.textContent === arguments[0]", { args: [text], timeout: 20000 });
// The preview's image once it decoded to real pixels.
const previewWidth = (session) =>
  session.waitFor(
    `const image = document.querySelector(".react-flow__node[data-id='graph-input:photo'] img.input-preview");
     return image?.complete && image.naturalWidth;`,
    { timeout: 20000 },
  );
const selectedModel = (session) => session.execute("return document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue?.value", [SELECT]);

describe("node cards in the application window", () => {
  let home, driver;

  before(async () => {
    let env, workspace;
    ({ home, workspace, env } = makeConfiguredHome());
    mkdirSync(join(workspace, "assets"), { recursive: true });
    writeFileSync(join(workspace, "assets/photo.png"), PNG);
    // Two image models on this machine, so that the card offers a choice.
    driver = await startDriver({ env: { ...env, FAKE_VORN_MODELS_INSTALLED: "image-krea2-turbo,image-xl-licensed,audio-tone-basic" } });
  });

  after(async () => {
    await driver?.stop();
    await home?.cleanup();
  });

  test("a model chosen on a card, and the input's preview, come back after a restart", async () => {
    let session = await Session.create(driver, { binary: appBinary });
    try {
      await heading(session, "Untitled workflow");
      await session.execute("localStorage.setItem(arguments[0], JSON.stringify(arguments[1])); location.reload()", [RECOVERY_KEY, opened]);
      await heading(session, "Cards window");
      await session.waitFor("return document.querySelector('.health-word')?.textContent === 'Ready'", { timeout: 20000 });
      await find(session, `${SELECT}/option[.='image-xl-licensed']`, 20000);
      await click(session, `${SELECT}/option[.='image-xl-licensed']`);
      await session.waitFor("return JSON.parse(localStorage.getItem(arguments[0]))?.graph.nodes[0].arguments.model === 'image-xl-licensed'", {
        args: [RECOVERY_KEY],
      });
      assert.equal(await selectedModel(session), "image-xl-licensed");
      assert.ok((await previewWidth(session)) > 0);
    } finally {
      await session.end();
    }

    session = await Session.create(driver, { binary: appBinary });
    try {
      await heading(session, "Cards window");
      await find(session, SELECT, 20000);
      assert.equal(await selectedModel(session), "image-xl-licensed");
      assert.ok((await previewWidth(session)) > 0);
    } finally {
      await session.end();
    }
  });
});
