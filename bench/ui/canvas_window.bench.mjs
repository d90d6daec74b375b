#!/usr/bin/env node
// The canvas in the real window (WebKitGTK through WebKitWebDriver) with 1,000 cards: frame times
// while panning at zoom 1 and with all in view, and a start of the application with the document
// as its recovery copy, from navigation to drawn. The probes are those of the Chromium benchmark.
//   scripts/build && xvfb-run -a -s "-screen 0 1920x1080x24" node bench/ui/canvas_window.bench.mjs
import { join } from "node:path";
import { appBinary, binDir, makeHome } from "../../tests/e2e/support.mjs";
import { Session, startDriver } from "../../tests/e2e/webdriver.mjs";
import { DRAWN_PROBE, PAN_PROBE, benchDocument, median, percentile } from "./canvas-probe.mjs";

const RECOVERY_KEY = "vorn.graph-ostrel.recovery.v1";
// The page's policy forbids eval: the probe's source goes into the driver's script itself.
const runner = (probe) => `const done = arguments[arguments.length - 1];
(${probe})(arguments[0]).then(done, (error) => done({ error: String(error) }));`;

const home = makeHome();
home.writeConfig(
  JSON.stringify({ schema_version: 1, onboarding_complete: true, workspace: join(home.home, "workspace"), vorn_run_command: join(binDir, "fake-vorn-run") }),
);
const driver = await startDriver({ env: { ...home.env, FAKE_VORN_STATE_DIR: join(home.home, "fake-state") } });

async function run(session, probe, options = {}) {
  const result = await session.executeAsync(runner(probe), [options]);
  if (result && result.error) throw new Error(result.error);
  return result;
}

const ready = (session) => session.waitFor("return document.querySelector('.health-word')?.textContent === 'Ready'", { timeout: 30000 });

const line = (name, values) =>
  console.log(`${name.padEnd(58)} median ${median(values).toFixed(1).padStart(6)} ms  p95 ${percentile(values, 0.95).toFixed(1).padStart(6)} ms  (${values.length})`);

// Browser storage outlives a restart: the document is written as the recovery copy, and the next
// start of the application opens it.
async function startWith(document) {
  const first = await Session.create(driver, { binary: appBinary });
  await ready(first);
  await first.execute(
    `localStorage.clear();
     localStorage.setItem("vorn-ostrel-mode", "pro");
     localStorage.setItem("vorn-ostrel-left-collapsed", "1");
     localStorage.setItem("vorn-ostrel-right-collapsed", "1");
     localStorage.setItem(arguments[0], arguments[1]);`,
    [RECOVERY_KEY, JSON.stringify(document)],
  );
  await first.end();
  const session = await Session.create(driver, { binary: appBinary });
  await session.send("POST", "/timeouts", { script: 180000 });
  const drawnAt = await run(session, DRAWN_PROBE, { timeout: 60000 });
  await ready(session);
  return { session, drawnAt };
}

try {
  const starts = [];
  for (const layout of ["spread", "dense"]) {
    const { session, drawnAt } = await startWith(benchDocument(1000, layout));
    try {
      starts.push(drawnAt);
      const drawn = await session.execute("return document.querySelectorAll('.react-flow__node').length");
      const times = await run(session, PAN_PROBE, layout === "spread" ? { step: 6, swing: 50 } : { step: 2, swing: 20 });
      line(`pan, 1000 cards, ${layout === "spread" ? "zoom 1" : "all in view (zoom 0.25)"}, ${drawn} drawn`, times);
    } finally {
      await session.end();
    }
  }
  line("start with a 1,000-node recovery copy, navigation to drawn", starts);
} finally {
  await driver.stop();
  home.cleanup();
}
