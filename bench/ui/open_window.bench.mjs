#!/usr/bin/env node
// Opening a document with every card in view (the "dense" bench document at zoom 0.25) in the real
// window, as a start on its recovery copy: each build given (OSTREL_BIN_DIR's, or this one's, and
// those after --other=DIR) in turn, round by round, timed by the page's frames (open-probe.mjs).
//   scripts/build && x node bench/ui/open_window.bench.mjs [cards] [rounds] [--other=DIR ...]
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { makeConfiguredHome, sourceDir } from "../../tests/e2e/support.mjs";
import { startDriver } from "../../tests/e2e/webdriver.mjs";
import { RECOVERY_KEY } from "../../tests/e2e/support.mjs";
import { benchDocument, median } from "./canvas-probe.mjs";
import { OPEN_PROBE } from "./open-probe.mjs";
import { runProbe, seededSession } from "./window-session.mjs";

const numbers = process.argv.slice(2).filter((arg) => /^\d+$/.test(arg)).map(Number);
const [count = 20000, rounds = 2] = numbers;
const builds = [process.env.OSTREL_BIN_DIR ?? join(sourceDir, "build/bin"), ...process.argv.filter((arg) => arg.startsWith("--other=")).map((arg) => arg.slice(8))];
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
const { home, env } = makeConfiguredHome();
const driver = await startDriver({ env });
const text = JSON.stringify(benchDocument(count, "dense"));
const results = new Map(builds.map((build) => [build, []]));

async function openOnce(build) {
  const binary = join(build, "vorn-graph-ostrel");
  const session = await seededSession(driver, text, { binary });
  try {
    return await runProbe(session, OPEN_PROBE, { count, copyKey: RECOVERY_KEY });
  } finally {
    await session.end().catch(() => {});
  }
}

try {
  for (let round = 1; round <= rounds; round += 1) {
    for (const build of builds) {
      const before = load();
      try {
        const result = { ...(await openOnce(build)), load: `${before} → ${load()}` };
        results.get(build).push(result);
        console.error(`round ${round}, ${build}: ${JSON.stringify(result)}`);
      } catch (error) {
        console.error(`round ${round}, ${build}: failed: ${error.message}`);
      }
    }
  }
} finally {
  await driver.stop();
  await home.cleanup();
}
const ms = (values) => `${median(values).toFixed(0)} (${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)})`;
console.log(`${count} cards all in view, ${rounds} rounds; ms from navigation, medians (min–max)`);
for (const [build, list] of results) {
  if (!list.length) continue;
  const of = (key) => ms(list.map((one) => one[key]));
  console.log(`${build}: shown ${of("shown")}, every wrapper in ${of("admitted")}, longest frame ${of("longest")}, last frame over 100 ms ended ${of("lastOver100")}, over 1 s ended ${of("lastOver1000")}, frames over 1 s ${of("over1000")}; loads ${list.map((one) => one.load).join("; ")}`);
}
