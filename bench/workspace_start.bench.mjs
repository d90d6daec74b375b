#!/usr/bin/env node
// Process start to the workspace drawn, for a set-up user: the application binaries given start
// in turn, each round after one warm-up, in one configured home on the fake runtime; the time is
// taken when the mark at the top bar's left shows (the start-up screen has it in the middle).
//   scripts/build && xvfb-run -a -s "-screen 0 1920x1080x24" node bench/workspace_start.bench.mjs 15 build/bin/vorn-graph-ostrel OTHER
import { execFile, spawn } from "node:child_process";
import { setTimeout as sleep } from "node:timers/promises";
import { promisify } from "node:util";
import { makeConfiguredHome, xWindowBinary } from "../tests/e2e/support.mjs";

const [rounds, ...binaries] = process.argv.slice(2);
const { home, env } = makeConfiguredHome();
const times = new Map(binaries.map((binary) => [binary, []]));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

try {
  for (let round = 0; round <= Number(rounds); round++) {
    for (const binary of binaries) {
      const start = performance.now();
      const child = spawn(binary, [], { env: { ...process.env, ...env }, stdio: "ignore" });
      // The mark's green, in the window's top-left corner below the 25 px menu bar.
      await promisify(execFile)(xWindowBinary, ["shows", "Vorn Graph Ostrel", "10", "30", "45", "45", "55e0a8"]);
      if (round > 0) times.get(binary).push(performance.now() - start);
      child.kill("SIGKILL");
      await new Promise((resolve) => child.once("exit", resolve));
      await sleep(300);
    }
  }
} finally {
  await home.cleanup();
}
for (const [binary, values] of times) {
  console.log(`${binary}: start -> workspace drawn, median ${median(values).toFixed(0)} ms (${Math.min(...values).toFixed(0)} to ${Math.max(...values).toFixed(0)}), ${values.length} starts`);
}
