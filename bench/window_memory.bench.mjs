#!/usr/bin/env node
// Memory once idle of the application on the workspace of a set-up user, against the bare window
// (bench/bare_window.c), started in turn A B A B …: the proportional set size (PSS) of each
// program's process tree (the UI process with WebKit's web and network processes), summed from
// /proc/<pid>/smaps_rollup, as smem sums it; and what each web process holds, by kind of mapping.
//   scripts/build && xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session node bench/window_memory.bench.mjs [pairs]
import { execFile } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { promisify } from "node:util";
import { appBinary, binDir, makeConfiguredHome } from "../tests/e2e/support.mjs";
import { cpuTicks, nameOf, proportionalKiB, tree, waitForExit } from "./proc.mjs";

const pairs = Number(process.argv[2] ?? 5);
const probe = join(binDir, "window-paint-probe");
const { home, env: homeEnv } = makeConfiguredHome();
delete homeEnv.MESA_SHADER_CACHE_DISABLE;
const env = { ...process.env, ...homeEnv };


// Idle: the whole tree used under 30 ms of processor time in each of two seconds running, after at
// least five seconds (the workspace's page loads and asks the backend after its first paint).
async function untilIdle(pid) {
  await sleep(5000);
  let quiet = 0;
  let last = cpuTicks(tree(pid));
  for (let second = 0; second < 40 && quiet < 2; second += 1) {
    await sleep(1000);
    const now = cpuTicks(tree(pid));
    quiet = now - last < 3 ? quiet + 1 : 0;
    last = now;
  }
}

// PSS by kind of mapping, from /proc/<pid>/smaps.
function byKind(pid) {
  const kinds = {};
  let kind = "other";
  for (const line of readFileSync(`/proc/${pid}/smaps`, "utf8").split("\n")) {
    const header = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (header) {
      const path = header[1];
      if (path === "") kind = "anonymous";
      else if (path === "[heap]") kind = "malloc heap";
      else if (path.startsWith("[")) kind = "stack and kernel";
      else if (/\/memfd:|\/dev\/shm|SYSV/.test(path)) kind = "shared memory (memfd, shm)";
      else if (path.startsWith("/dev/dri")) kind = "GPU device";
      else if (/\.so(\.|$)/.test(path)) kind = "libraries";
      else if (/\.(ttf|otf|ttc|pcf|woff2?)$/i.test(path) || path.includes("/fonts/")) kind = "fonts";
      else kind = "other files";
      continue;
    }
    const value = /^Pss:\s+(\d+) kB$/.exec(line);
    if (value) kinds[kind] = (kinds[kind] ?? 0) + Number(value[1]);
  }
  return kinds;
}

const programs = [
  { name: "application", title: "Vorn Graph Ostrel", binary: appBinary, totals: [], processes: [], kinds: [] },
  { name: "bare window", title: "bare-window", binary: join(binDir, "bare-window"), totals: [], processes: [], kinds: [] },
];
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
const loads = [load()];

try {
  // The first pair fills the caches of the shared home (fonts, GStreamer's registry, shaders).
  for (let pair = 0; pair <= pairs; pair += 1) {
    for (const program of programs) {
      const { stdout } = await promisify(execFile)(probe, [program.title, "0c0e12", "30000", program.binary], { env });
      const pid = Number(stdout.trim().split(" ")[1]);
      await untilIdle(pid);
      const pids = tree(pid);
      if (pair > 0) {
        const each = pids.map((one) => ({ name: nameOf(one), pss: proportionalKiB(one) }));
        program.processes.push(each);
        program.totals.push(each.reduce((sum, one) => sum + one.pss, 0));
        const web = pids.find((one) => nameOf(one).startsWith("WebKitWebProces"));
        if (web) program.kinds.push(byKind(web));
      }
      process.kill(pid, "SIGTERM");
      await waitForExit(pid);
    }
  }
} finally {
  loads.push(load());
  await home.cleanup();
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const mib = (kib) => (kib / 1024).toFixed(1);
const [app, bare] = programs;
console.log(`${pairs} pairs; load average (1, 5, 15 min) ${loads.join(" → ")}`);
for (const program of programs) {
  const names = [...new Set(program.processes.flat().map((one) => one.name))];
  const parts = names.map((name) => `${name} ${mib(median(program.processes.map((each) => each.filter((one) => one.name === name).reduce((sum, one) => sum + one.pss, 0))))}`);
  console.log(`${program.name}: PSS of the process tree once idle, median ${mib(median(program.totals))} MiB (${mib(Math.min(...program.totals))}–${mib(Math.max(...program.totals))}); ${parts.join(", ")}`);
}
const ratios = app.totals.map((total, i) => total / bare.totals[i]);
console.log(`application / bare window, pair by pair: median ${median(ratios).toFixed(3)} (${Math.min(...ratios).toFixed(3)}–${Math.max(...ratios).toFixed(3)})`);
console.log("web process by kind of mapping, MiB (application / bare window, medians):");
const kinds = [...new Set([...app.kinds, ...bare.kinds].flatMap((each) => Object.keys(each)))];
for (const kind of kinds) {
  const of = (program) => mib(median(program.kinds.map((each) => each[kind] ?? 0)));
  console.log(`  ${kind.padEnd(28)} ${of(app).padStart(7)} / ${of(bare).padStart(7)}`);
}
