// Node cards in Chromium, served by ostrel-harness with the fake runtime, used as a new user would:
// a card's model select and what the selected target offers, Install from a card through the sheet
// to "Model installed" (the suite's tests build on that install), a race of models started from a
// card, the "Edit prompt & model" disclosure, input previews of a reopened project and of a file
// too large to read, and every kind of card drawn as its layout counts it, handles and all.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync, truncateSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { binDir, launchChromium, openPage, PNG, startHarness, startWorkspace } from "./support.mjs";

const graph = (nodes, extra = {}) => ({
  schema_version: 1,
  kind: "vorn.run/workflow-graph",
  name: "Cards",
  inputs: {},
  execution: { max_parallel_nodes: 1 },
  nodes,
  outputs: {},
  ...extra,
});

const generate = (model) => ({ id: "gen", kind: "image.generate", arguments: { prompt: "a lighthouse", model, width: 16, height: 16 } });

const sidecar = (nodes = { gen: { x: 40, y: 40 } }, inputs = {}) => ({
  schema_version: 1,
  kind: "vorn.run/workflow-editor",
  viewport: { x: 0, y: 0, zoom: 1 },
  nodes,
  inputs,
});

describe("node cards in the browser", () => {
  let home, workspace, harness, browser, page;
  const problems = [];

  before(async () => {
    home = mkdtempSync(join(tmpdir(), "ostrel-cards-e2e-"));
    const appData = join(home, "app-data");
    mkdirSync(appData, { recursive: true });
    workspace = join(home, "workspace");
    mkdirSync(join(workspace, "assets"), { recursive: true });
    writeFileSync(join(workspace, "assets/photo.png"), PNG);
    writeFileSync(
      join(appData, "config.json"),
      JSON.stringify({ schema_version: 1, onboarding_complete: true, workspace, vorn_run_command: join(binDir, "fake-vorn-run") }),
    );
    harness = await startHarness(appData, {
      FAKE_VORN_STATE_DIR: join(home, "fake-state"),
      FAKE_VORN_PULL_DELAY_MS: "50",
    });
    browser = await launchChromium();
    page = await openPage(browser, problems);
  });

  after(async () => {
    await browser?.close();
    await harness?.stop();
    if (home) rmSync(home, { recursive: true, force: true });
    assert.deepEqual(problems, []);
  });

  const card = (id) => page.locator(`.react-flow__node[data-id="${id}"]`);
  const modelSelect = (id = "gen") => card(id).getByRole("combobox", { name: "Model" });
  const options = (id = "gen") => modelSelect(id).locator("option").allTextContents();
  const toasts = () => page.getByRole("region", { name: "Notifications" });
  const sheet = () => page.getByRole("dialog");
  const executor = () => page.getByRole("combobox", { name: "Executor" });
  const start = (document, mode = "pro") => startWorkspace(page, harness.url, document, mode);
  const recoveredModel = () =>
    page.evaluate(() => JSON.parse(localStorage.getItem("vorn.graph-ostrel.recovery.v1") ?? "null")?.graph.nodes[0].arguments.model);
  const height = async (locator) => (await locator.boundingBox()).height;

  // What the stylesheet draws against the card's layout, on the page as it is: every port's handle
  // at the middle of its row (an input card's at its header's, an output card's at its own) and on
  // the card's edge; each workflow and input card's sections ending where its layout's height says;
  // every layout size the stylesheets read set on the canvas. Answers what is off, nothing when all is well.
  const offLayout = () =>
    page.evaluate(() => {
      const off = [];
      const canvas = document.querySelector(".graph-canvas");
      const style = getComputedStyle(canvas);
      const read = new Set();
      for (const sheet of document.styleSheets) {
        for (const rule of sheet.cssRules) {
          for (const match of rule.cssText.matchAll(/var\((--(?:card|input-card|low-card|port-handle|order-handle)[\w-]*)/g)) read.add(match[1]);
        }
      }
      if (read.size === 0) off.push("the stylesheets read no layout size");
      for (const name of read) if (style.getPropertyValue(name) === "") off.push(`${name} is not set`);
      const zoom = Number(/scale\(([\d.]+)\)/.exec(document.querySelector(".react-flow__viewport").style.transform)[1]);
      const near = (a, b) => Math.abs(a - b) <= 0.5 * zoom;
      const units = (pixels) => Math.round((pixels / zoom) * 10) / 10;
      const middle = (box) => box.top + box.height / 2;
      for (const wrapper of document.querySelectorAll(".react-flow__node")) {
        const card = wrapper.firstElementChild;
        const box = card.getBoundingClientRect();
        for (const handle of card.querySelectorAll(".port-handle")) {
          const own = handle.getBoundingClientRect();
          const row = handle.closest(".port-row") ?? card.querySelector(".input-card-header") ?? card;
          const name = `${wrapper.dataset.id} ${handle.dataset.handleid}`;
          const [at, rowAt] = [middle(own), middle(row.getBoundingClientRect())];
          if (!near(at, rowAt)) off.push(`${name}: ${units(at - box.top)} against its row's ${units(rowAt - box.top)}`);
          const edge = handle.classList.contains("source") ? box.right : box.left;
          if (!near(own.left + own.width / 2, edge)) off.push(`${name}: off the card's edge`);
        }
        if (card.matches(".workflow-node, .graph-input-node") && !card.matches(".low-detail")) {
          const sections = [...card.children].filter((child) => getComputedStyle(child).position !== "absolute");
          const end = sections.at(-1).getBoundingClientRect().bottom - box.top;
          const bottom = card.matches(".workflow-node") ? Number.parseFloat(style.getPropertyValue("--card-bottom")) * zoom : 0;
          if (!near(end + bottom, box.height)) off.push(`${wrapper.dataset.id}: its sections end at ${units(end)}, its layout at ${units(box.height - bottom)}`);
        }
      }
      return off;
    });

  // Each drawn card's handles from its corner, in canvas units, by "<card> <type> <handle>": the
  // card's own, or with `plain` the bare ones of a card drawn in low detail, which stand exactly
  // where the card's layout puts its ports.
  const handlePlaces = (plain) =>
    page.evaluate((plain) => {
      const zoom = Number(/scale\(([\d.]+)\)/.exec(document.querySelector(".react-flow__viewport").style.transform)[1]);
      const places = {};
      for (const wrapper of document.querySelectorAll(".react-flow__node:has(.workflow-node, .graph-input-node)")) {
        const box = wrapper.getBoundingClientRect();
        for (const handle of wrapper.querySelectorAll(plain ? ".plain-handle" : ".react-flow__handle:not(.plain-handle)")) {
          const own = handle.getBoundingClientRect();
          const type = handle.classList.contains("source") ? "source" : "target";
          places[`${wrapper.dataset.id} ${type} ${handle.dataset.handleid}`] = [own.left - box.left, own.top - box.top, own.width, own.height].map((value) => value / zoom);
        }
      }
      return places;
    }, plain);

  test("Install on a card opens the sheet and ends in Model installed, after which the model is offered as installed", async () => {
    await start({ graph: graph([generate("image-xl-licensed")]), inputs: {}, sidecar: sidecar() });
    await card("gen").getByTitle("image-xl-licensed is not installed on the selected executor").waitFor();
    assert.deepEqual(await options(), ["image-xl-licensed", "image-krea2-turbo"]);
    assert.equal(await card("gen").getByRole("button", { name: "Compare models" }).getAttribute("title"), "Compare the first 2 models on the selected executor");
    await card("gen").getByRole("button", { name: "Install image-xl-licensed", exact: true }).click();
    await sheet().getByText("Install on this machine").waitFor();
    await sheet().getByLabel(/^I accept the model’s usage terms: /).check();
    await sheet().getByRole("button", { name: "Install", exact: true }).click();
    await sheet().getByText("Installed", { exact: true }).first().waitFor({ timeout: 30000 });
    await toasts().getByText("Model installed").waitFor();
    await sheet().getByRole("button", { name: "Done", exact: true }).click();
    await sheet().waitFor({ state: "detached" });
    await card("gen").getByTitle("image-xl-licensed is not installed on the selected executor").waitFor({ state: "detached" });
    assert.equal(await card("gen").locator(".card-model-row.missing").count(), 0);
    assert.deepEqual(await options(), ["image-xl-licensed", "image-krea2-turbo"]);
  });

  test("a card's model select offers the target's image models, writes the node, and follows the target", async () => {
    await start({ graph: graph([generate("image-krea2-turbo")]), inputs: {}, sidecar: sidecar() });
    // The target's models arrive after the card: its own model is offered first meanwhile.
    await modelSelect().locator("option").nth(1).waitFor({ state: "attached" });
    assert.deepEqual(await options(), ["image-krea2-turbo", "image-xl-licensed"]);
    assert.equal(await modelSelect().getAttribute("title"), "Model: image-krea2-turbo");
    await modelSelect().selectOption("image-xl-licensed");
    assert.equal(await modelSelect().getAttribute("title"), "Model: image-xl-licensed");
    await page.waitForFunction(() => JSON.parse(localStorage.getItem("vorn.graph-ostrel.recovery.v1") ?? "null")?.graph.nodes[0].arguments.model === "image-xl-licensed");
    assert.equal(await recoveredModel(), "image-xl-licensed");

    // The remote box has krea2 and a video model: the card's model is missing there.
    await executor().selectOption("ssh:gpu-box");
    await card("gen").getByTitle("image-xl-licensed is not installed on the selected executor").waitFor();
    assert.deepEqual(await options(), ["image-xl-licensed", "image-krea2-turbo"]);
    assert.equal(await card("gen").locator(".card-model-row.missing").count(), 1);
    assert.equal(await card("gen").getByRole("button", { name: "Install image-xl-licensed" }).count(), 1);
    await executor().selectOption("local");
    await card("gen").getByTitle("image-xl-licensed is not installed on the selected executor").waitFor({ state: "detached" });
  });

  test("Compare models on a card races the models on the selected target, shown as the race's runs", async () => {
    await start({ graph: graph([generate("image-krea2-turbo")], { outputs: { image: { $ref: "nodes.gen.outputs.image" } } }), inputs: {}, sidecar: sidecar() });
    const compare = card("gen").getByRole("button", { name: "Compare models", exact: true });
    assert.equal(await compare.getAttribute("title"), "Compare the first 2 models on the selected executor");
    await compare.click();
    await toasts().getByText("Comparing 2 models").waitFor();
    await toasts().getByText("on local").waitFor();
    assert.equal(await page.getByRole("tab", { name: "App" }).getAttribute("aria-selected"), "true");
    const tiles = page.locator(".app-tile");
    await page.getByText("by model · 2/2 done", { exact: true }).waitFor({ timeout: 30000 });
    assert.deepEqual(await tiles.locator("figcaption").allTextContents().then((texts) => texts.map((text) => text.split(/\s/)[0]).sort()), [
      "image-krea2-turbo",
      "image-xl-licensed",
    ]);
    // The race's two runs head the run list, each on the selected target.
    await page.getByRole("tab", { name: /^Runs/ }).click();
    const rows = page.getByRole("region", { name: "Runs" }).locator(".runs-row-executor");
    await rows.nth(1).waitFor();
    assert.deepEqual(await rows.allTextContents(), ["local", "local"]);
  });

  test("once a creative card shows its output, its model folds into a closed Edit prompt & model", async () => {
    await start({ graph: graph([generate("image-krea2-turbo")], { outputs: { image: { $ref: "nodes.gen.outputs.image" } } }), inputs: {}, sidecar: sidecar() }, "easy");
    // The card may be drawn a moment after the health chip reads Ready.
    await modelSelect().waitFor();
    assert.equal(await modelSelect().count(), 1);
    assert.equal(await card("gen").getByRole("button", { name: "Edit prompt & model" }).count(), 0);
    await page.getByRole("button", { name: "Run", exact: true }).click();
    await card("gen").locator(".card-media-stage .node-output").getByRole("img").waitFor({ timeout: 30000 });
    const disclosure = card("gen").getByRole("button", { name: "Edit prompt & model" });
    await disclosure.waitFor();
    assert.equal(await disclosure.getAttribute("aria-expanded"), "false");
    await modelSelect().waitFor({ state: "detached" });
    assert.deepEqual(await offLayout(), []);
    const closed = await height(card("gen"));

    await disclosure.click();
    assert.equal(await disclosure.getAttribute("aria-expanded"), "true");
    await modelSelect().waitFor();
    // The card grows by the layout's model row, drawn as high as the layout counts it.
    const modelRow = await page.locator(".graph-canvas").evaluate((canvas) => Number.parseFloat(getComputedStyle(canvas).getPropertyValue("--card-model-row")));
    assert.equal((await height(card("gen"))) - closed, modelRow);
    assert.deepEqual(await offLayout(), []);
    // The ordering handle follows the card's bottom edge.
    const bottom = await card("gen").locator('[data-handleid="__order-out"]').boundingBox();
    const box = await card("gen").boundingBox();
    assert.ok(Math.abs(bottom.y + bottom.height / 2 - (box.y + box.height)) <= 1.5, "the bottom handle sits on the card's edge");
    await disclosure.click();
    await modelSelect().waitFor({ state: "detached" });
  });

  test("every action of a media card's output panel lies whole inside the card, in Easy and in Pro mode, pinned or not", async () => {
    // An output as large as the panel lets it be.
    const upscale = { id: "up", kind: "image.upscale", arguments: { image: { $ref: "nodes.gen.outputs.image" }, factor: 2 } };
    const gen = { ...generate("image-krea2-turbo"), arguments: { ...generate("image-krea2-turbo").arguments, width: 128, height: 128 } };
    const document = { graph: graph([gen, upscale]), inputs: {}, sidecar: sidecar({ gen: { x: 40, y: 40 }, up: { x: 400, y: 40 } }) };
    const panel = () => card("up").locator(".node-output");
    const within = (box, area) => box.y >= area.top - 0.5 && box.y + box.height <= area.bottom + 0.5 && box.x >= area.left - 0.5 && box.x + box.width <= area.right + 0.5;
    async function actionsWhole(label, expected) {
      // The panel's frame: the media stage of an Easy card, the output section of a Pro card.
      const frame = await panel().evaluate((element) => {
        const { top, bottom, left, right } = element.parentElement.getBoundingClientRect();
        return { top, bottom, left, right, scrolls: element.parentElement.scrollHeight > element.parentElement.clientHeight };
      });
      const outer = await card("up").boundingBox();
      const names = [];
      for (const button of await panel().getByRole("button").all()) {
        const name = (await button.textContent()).trim() || (await button.getAttribute("title"));
        const box = await button.boundingBox();
        names.push(name);
        assert.ok(within(box, frame), `${label}: ${name} lies whole inside the panel`);
        assert.ok(within(box, { top: outer.y, bottom: outer.y + outer.height, left: outer.x, right: outer.x + outer.width }), `${label}: ${name} lies inside the card`);
      }
      for (const name of expected) assert.ok(names.includes(name), `${label}: ${name} among ${names}`);
      assert.equal(frame.scrolls, false, `${label}: the panel does not scroll`);
    }
    for (const mode of ["easy", "pro"]) {
      await start(document, mode);
      await page.getByRole("button", { name: "Run", exact: true }).click();
      await panel().getByRole("img").waitFor({ timeout: 30000 });
      await panel().getByRole("button", { name: "Pin output" }).waitFor({ state: "attached" });
      await actionsWhole(mode, ["Save to board", "Use as input", "Pin output", "Expand outputs"]);
      await panel().getByRole("button", { name: "Pin output" }).click();
      await panel().getByRole("button", { name: "Replace pin" }).waitFor({ state: "attached" });
      await actionsWhole(`${mode}, pinned`, ["Save to board", "Use as input", "Replace pin", "Compare outputs", "Unpin output"]);
    }
  });

  test("a finished run never makes one card cover another: an output takes the room down to the card below, all it may where none is", async () => {
    const nodes = [
      generate("image-krea2-turbo"),
      { id: "words", kind: "text.value", arguments: { value: "a lighthouse" } },
      { id: "up", kind: "image.upscale", arguments: { image: { $ref: "nodes.gen.outputs.image" }, factor: 1 } },
      { id: "below", kind: "image.generate", arguments: { prompt: { $ref: "nodes.words.outputs.text" }, width: 16, height: 16 } },
      { id: "last", kind: "text.value", arguments: { value: "the end" } },
    ];
    const ids = nodes.map((node) => node.id);
    // Where the canvas puts cards without a place: rows 520 apart.
    const document = { graph: graph(nodes), inputs: {}, sidecar: { ...sidecar({}), viewport: { x: 0, y: 0, zoom: 0.5 } } };
    const boxes = async () => Object.fromEntries(await Promise.all(ids.map(async (id) => [id, await card(id).boundingBox()])));
    const assertApart = async (what) => {
      const drawn = await boxes();
      for (const [i, a] of ids.entries()) {
        for (const b of ids.slice(i + 1)) {
          const [p, q] = [drawn[a], drawn[b]];
          const apart = p.x + p.width <= q.x || q.x + q.width <= p.x || p.y + p.height <= q.y || q.y + q.height <= p.y;
          assert.ok(apart, `${what}: ${a} ${JSON.stringify(p)} and ${b} ${JSON.stringify(q)} do not overlap`);
        }
      }
    };
    // The height of a card's output section in canvas units: the stage of an Easy media card, else the panel and its gap.
    const outputArea = (id) =>
      card(id).evaluate((wrapper) => {
        const zoom = Number(/scale\(([\d.]+)\)/.exec(document.querySelector(".react-flow__viewport").style.transform)[1]);
        const style = getComputedStyle(document.querySelector(".graph-canvas"));
        const stage = wrapper.querySelector(".card-media-stage.has-output");
        const section = stage ?? wrapper.querySelector(".card-output");
        return section.getBoundingClientRect().height / zoom + (stage ? 0 : Number.parseFloat(style.getPropertyValue("--card-output-gap")));
      });
    const most = (name) => page.locator(".graph-canvas").evaluate((canvas, name) => Number.parseFloat(getComputedStyle(canvas).getPropertyValue(name)), name);

    for (const mode of ["easy", "pro"]) {
      await start(document, mode);
      await card("last").waitFor();
      await assertApart(`${mode}, before the run`);
      await page.getByRole("button", { name: "Run", exact: true }).click();
      await page.getByRole("status", { name: "Canvas run" }).locator(".run-bar-state").getByText("Completed", { exact: true }).waitFor({ timeout: 30000 });
      for (const id of ids) await card(id).locator(".node-output").waitFor();
      await assertApart(`${mode}, after the run`);
      assert.deepEqual(await offLayout(), [], mode);
      // With no card below, an output takes all it may.
      assert.equal(await outputArea("below"), await most(mode === "easy" ? "--card-stage-output" : "--card-output"), `${mode}: below`);
      assert.equal(await outputArea("last"), await most("--card-output"), `${mode}: last`);
      // The panel of a Pro card with a card below it is held low and scrolls to the rest.
      if (mode === "pro") assert.ok((await outputArea("gen")) < (await most("--card-output")), "pro: gen gives way");

      // A card moved up under one that shows an output: that output gives way to it.
      const title = await card("last").locator(".card-title").boundingBox();
      const from = { x: title.x + title.width / 2, y: title.y + title.height / 2 };
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move(from.x, from.y - 50, { steps: 4 });
      await page.mouse.move(from.x, from.y - 100, { steps: 4 });
      await page.mouse.up();
      // About 200 units up at zoom 0.5 (the drag starts a step in, and snaps).
      await page.waitForFunction(() => {
        // A hidden page writes the recovery copy still due at once.
        window.dispatchEvent(new Event("pagehide"));
        const place = JSON.parse(localStorage.getItem("vorn.graph-ostrel.recovery.v1")).sidecar.nodes.last;
        return place !== undefined && place.y <= 450;
      });
      await assertApart(`${mode}, after a card moved up`);
      assert.deepEqual(await offLayout(), [], `${mode}, after a card moved up`);
    }
  });

  test("Use as input puts the new input card where it covers no card, the next node's included", async () => {
    const upscale = (id, from) => ({ id, kind: "image.upscale", arguments: { image: { $ref: `nodes.${from}.outputs.image` }, factor: 1 } });
    const places = { gen: { x: 40, y: 40 }, up: { x: 460, y: 40 }, next: { x: 880, y: 40 } };
    const document = { graph: graph([generate("image-krea2-turbo"), upscale("up", "gen"), upscale("next", "up")]), inputs: {}, sidecar: sidecar(places) };
    await start({ ...document, sidecar: { ...document.sidecar, viewport: { x: 0, y: 0, zoom: 0.5 } } });
    await page.getByRole("button", { name: "Run", exact: true }).click();
    // Every card at its final size: the next node's output makes its card taller.
    await page.getByRole("status", { name: "Canvas run" }).locator(".run-bar-state").getByText("Completed", { exact: true }).waitFor({ timeout: 30000 });
    await card("next").locator(".node-output").getByRole("img").waitFor();
    await card("up").locator(".node-output").getByRole("button", { name: "Use as input" }).click();
    await toasts().getByText("Output added as input").waitFor();
    const added = await card("graph-input:image").boundingBox();
    for (const id of Object.keys(places)) {
      const box = await card(id).boundingBox();
      const apart = added.x + added.width <= box.x || box.x + box.width <= added.x || added.y + added.height <= box.y || box.y + box.height <= added.y;
      assert.ok(apart, `the new input at ${JSON.stringify(added)} covers no part of ${id} at ${JSON.stringify(box)}`);
    }
  });

  test("an input's preview shows again when its saved project is opened", async () => {
    const document = {
      graph: graph([], { inputs: { photo: { type: "asset", required: true } } }),
      inputs: { photo: "assets/photo.png" },
      sidecar: sidecar({}, { photo: { x: 40, y: 40 } }),
    };
    await start(document);
    const preview = () => card("graph-input:photo").locator("img.input-preview");
    await preview().waitFor();
    await page.keyboard.press("Control+s");
    const dialog = page.getByRole("dialog", { name: "Save workflow" });
    await dialog.getByRole("textbox", { name: "Project path" }).fill("workflows/photo");
    await dialog.getByRole("button", { name: "Save", exact: true }).click();
    await toasts().getByText("Workflow saved").waitFor();

    await page.getByRole("button", { name: "New workflow" }).click();
    await card("graph-input:photo").waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Open workflow" }).click();
    await page.getByRole("dialog", { name: "Open workflow" }).getByRole("button", { name: /photo/ }).click();
    await toasts().getByText("Workflow opened").waitFor();
    await preview().waitFor();
    assert.ok((await preview().evaluate((image) => image.decode().then(() => image.naturalWidth))) > 0);
  });

  test("a file over 32 MiB is refused with its message and shows only its name", async () => {
    writeFileSync(join(workspace, "assets/long.mp4"), "");
    truncateSync(join(workspace, "assets/long.mp4"), 32 * 1024 * 1024 + 1);
    const answered = page.waitForResponse((response) => response.url().includes("/ipc/ostrel_input_asset"));
    await start({
      graph: graph([], { inputs: { clip: { type: "asset" } } }),
      inputs: { clip: "assets/long.mp4" },
      sidecar: sidecar({}, { clip: { x: 40, y: 40 } }),
    });
    const reply = await answered;
    assert.match(await reply.text(), /input asset is larger than the 32 MiB limit/);
    const clip = card("graph-input:clip");
    await clip.getByText("long.mp4", { exact: true }).waitFor();
    assert.equal(await clip.locator(".input-preview.empty").count(), 1);
    assert.equal(await clip.locator("video").count(), 0);
  });

  test("a connected prompt reads Connected value and keeps its connection while typed into; the inspector's Constant value replaces it", async () => {
    const nodes = [
      { id: "words", kind: "text.value", arguments: { value: "a lighthouse" } },
      { id: "gen", kind: "image.generate", arguments: { prompt: { $ref: "nodes.words.outputs.text" }, width: 16, height: 16 } },
    ];
    await start({ graph: graph(nodes), inputs: {}, sidecar: sidecar({ words: { x: 40, y: 40 }, gen: { x: 440, y: 40 } }) });
    const recoveredPrompt = () =>
      page.evaluate(() => {
        window.dispatchEvent(new Event("pagehide"));
        return JSON.parse(localStorage.getItem("vorn.graph-ostrel.recovery.v1") ?? "null")?.graph.nodes[1].arguments.prompt;
      });
    const prompt = card("gen").getByRole("textbox", { name: "Prompt for gen" });
    assert.equal(await prompt.inputValue(), "Connected value");
    assert.equal(await prompt.isEditable(), false);
    assert.deepEqual(await offLayout(), []);
    await prompt.click();
    await page.keyboard.type("a cat");
    await page.keyboard.press("Backspace");
    await page.getByText("2 nodes · 1 connection").waitFor();
    assert.equal(await prompt.inputValue(), "Connected value");
    assert.deepEqual(await recoveredPrompt(), { $ref: "nodes.words.outputs.text" });

    await card("gen").locator(".card-title").click();
    const source = page.getByRole("complementary", { name: "Inspector" }).getByRole("group", { name: "prompt source" });
    await source.getByRole("button", { name: "Constant value", exact: true }).click();
    await page.getByText("2 nodes · 0 connections").waitFor();
    await prompt.fill("a cat");
    assert.equal(await recoveredPrompt(), "a cat");
    assert.deepEqual(await offLayout(), []);
  });

  test("every kind of card is drawn as its layout counts it, each port's handle where the layout puts it", async () => {
    const nodes = [
      { id: "join", kind: "text.join", arguments: { parts: ["a", { $ref: "inputs.topic" }], separator: " " } },
      { id: "tpl", kind: "text.template", arguments: { template: "Hi {name}", values: { name: "x" } }, execution: { cache: "never" } },
      { id: "gen", kind: "image.generate", arguments: { prompt: "a lighthouse", model: "image-krea2-turbo" } },
      { id: "video", kind: "video.compose", arguments: { frames: [], fps: 12 } },
      { id: "choice", kind: "choice.value", arguments: { options: ["a", "b"], selected: "a" } },
      { id: "count", kind: "integer.value", arguments: { value: 3 } },
    ];
    const places = { join: { x: 320, y: 16 }, tpl: { x: 704, y: 16 }, gen: { x: 1088, y: 16 }, video: { x: 320, y: 560 }, choice: { x: 704, y: 560 }, count: { x: 1088, y: 560 } };
    const document = (zoom) => ({
      graph: graph(nodes, { inputs: { topic: { type: "string" }, photo: { type: "asset" } }, outputs: { image: { $ref: "nodes.gen.outputs.image" } } }),
      inputs: { topic: "waves", photo: "assets/photo.png" },
      sidecar: {
        ...sidecar(places, { topic: { x: 16, y: 16 }, photo: { x: 16, y: 240 } }),
        viewport: { x: 0, y: 0, zoom },
        outputs: { image: { x: 1472, y: 16 } },
        groups: { frame: { x: 1472, y: 240, width: 300, height: 200, title: "Frame", node_ids: [] } },
        notes: { note: { x: 1472, y: 480, width: 220, height: 120, text: "A note" } },
      },
    });
    for (const mode of ["pro", "easy"]) {
      await start(document(0.6), mode);
      await card("graph-input:photo").locator("img.input-preview").waitFor();
      assert.deepEqual(await offLayout(), [], mode);
      const drawn = await handlePlaces(false);
      await start(document(0.3), mode);
      await page.locator(".low-detail-layer").waitFor();
      const layout = await handlePlaces(true);
      assert.deepEqual(Object.keys(drawn).sort(), Object.keys(layout).sort(), mode);
      const moved = Object.keys(drawn).filter((key) => drawn[key].some((value, i) => Math.abs(value - layout[key][i]) > 0.5));
      const shown = (box) => box.map((value) => value.toFixed(1)).join(", ");
      assert.deepEqual(moved.map((key) => `${key}: ${shown(drawn[key])} against ${shown(layout[key])}`), [], mode);
    }
  });
});

