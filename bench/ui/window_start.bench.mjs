#!/usr/bin/env node
// The application's start on a 1,000-node recovery copy against its start on an empty document
// plus the opening of the same graph through the JSON view, in the real window (WebKitGTK through
// WebKitWebDriver), each from navigation: to the workspace ready, to the graph drawn.
//   scripts/build && xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session node bench/ui/window_start.bench.mjs [rounds]
import { join } from "node:path";
import { binDir, makeHome, pasteText } from "../../tests/e2e/support.mjs";
import { CONTROL, chord, click, startDriver } from "../../tests/e2e/webdriver.mjs";
import { DRAWN_PROBE, benchDocument, median } from "./canvas-probe.mjs";
import { runProbe, seededSession, workspaceReady } from "./window-session.mjs";

const READY_PROBE = `async () => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  for (;;) {
    const now = await frame();
    if (document.querySelector(".health-word")?.textContent === "Ready" && document.querySelector(".react-flow")) return now;
    if (now > 60000) throw new Error("not ready");
  }
}`;
const home = makeHome();
home.writeConfig(JSON.stringify({ schema_version: 1, onboarding_complete: true, workspace: join(home.home, "workspace"), vorn_run_command: join(binDir, "fake-vorn-run") }));
const driver = await startDriver({ env: { ...home.env, FAKE_VORN_STATE_DIR: join(home.home, "fake-state") } });
const run = runProbe;
const prepare = (document) => seededSession(driver, document);
const text = JSON.stringify(benchDocument(1000).graph, null, 2);
const rows = [];
try {
  for (let round = 0; round < Number(process.argv[2] ?? 3); round += 1) {
    let session = await prepare(null);
    const empty = await run(session, READY_PROBE);
    await click(session, "//*[@role='tab' and @title='Graph JSON (3)']");
    await click(session, "//*[@role='textbox' and @aria-label='Workflow JSON']");
    await chord(session, [CONTROL], "a");
    await session.execute(`(${pasteText})(arguments[0])`, [text]);
    await session.waitFor("return [...document.querySelectorAll('button')].some((each) => each.textContent === 'Apply')", { timeout: 30000 });
    // The page's policy forbids eval: the probe's source goes into the driver's script itself.
    const open = await session.executeAsync(`const done = arguments[arguments.length - 1];
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      const drawn = ${DRAWN_PROBE};
      const start = performance.now();
      [...document.querySelectorAll("button")].find((each) => each.textContent === "Apply").click();
      drawn({ timeout: 60000 }).then((at) => done(at - start), (error) => done({ error: String(error) }));`, []);
    if (open && open.error) throw new Error(open.error);
    await session.end();
    session = await prepare(benchDocument(1000));
    const full = await run(session, DRAWN_PROBE, { timeout: 60000 });
    await workspaceReady(session);
    await session.end();
    rows.push({ empty, open, full, ratio: full / (empty + open) });
    console.log(`round ${round + 1}: empty start ${empty.toFixed(0)} ms, open ${open.toFixed(0)} ms, start on 1,000 nodes ${full.toFixed(0)} ms, ratio ${(full / (empty + open)).toFixed(2)}`);
  }
  const m = (key) => {
    const values = rows.map((row) => row[key]);
    const digits = key === "ratio" ? 2 : 0;
    return `${median(values).toFixed(digits)} (${Math.min(...values).toFixed(digits)}–${Math.max(...values).toFixed(digits)})`;
  };
  console.log(`medians: empty ${m("empty")}, open ${m("open")}, 1,000 nodes ${m("full")}, ratio ${m("ratio")}`);
} finally {
  await driver.stop();
  await home.cleanup();
}
