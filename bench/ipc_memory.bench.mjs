#!/usr/bin/env node
// What decoding and answering large IPC bodies costs ostrel-harness in memory, and whether it
// gives the memory back:
//   ratio [MiB]         one body of each shape and command at a time, each in a fresh harness:
//                       its peak over the idle harness, against the body's size
//                       (--command=export or save, --shape="small lists" to take one)
//   four [MiB]          four bodies at once (small lists and small objects, exported and saved)
//                       with ostrel_status called beside them every 250 ms: the peak, the slowest
//                       small call, and the memory before and 5 s after
//   series [MiB] [N]    N bodies one after another: the memory after each and 5 s after the last
// Sizes default to 16, 48 and 8 MiB. The harness is killed once its resident memory passes
// --max-rss=MiB (default 6144), so that a build that takes far more than it should cannot take
// the machine; --as=BYTES also limits its address space (glibc reserves 64 MiB of it for each
// arena's heap, so a build that decodes on many threads needs several GB of it).
//   scripts/build && node bench/ipc_memory.bench.mjs four
//   OSTREL_BIN_DIR=/other/build/bin node bench/ipc_memory.bench.mjs ratio 4
import { execFile, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { setTimeout as sleep } from "node:timers/promises";
import { promisify } from "node:util";
import { binDir, harnessBinary } from "../tests/e2e/support.mjs";

const MiB = 1024 * 1024;
const flags = process.argv.slice(2).filter((arg) => arg.startsWith("--"));
const [mode = "four", sizeArg, countArg] = process.argv.slice(2).filter((arg) => !arg.startsWith("--"));
const option = (name) => flags.find((flag) => flag.startsWith(`--${name}=`))?.slice(name.length + 3);
const addressSpace = option("as");
const maxResident = Number(option("max-rss") ?? 6144);

// Resident memory now and at its peak over the process's life, MiB.
function memory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB$`, "m").exec(status)?.[1] ?? 0) / 1024;
  return { resident: field("VmRSS"), peak: field("VmHWM") };
}
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ")[0];

// A workflow graph whose `metadata` list repeats `item` until the body is `size` bytes.
const graphHead = '{"schema_version":1,"kind":"vorn.run/workflow-graph","metadata":[';
function body(command, item, size) {
  const [head, tail] =
    command === "ostrel_save_project"
      ? ['{"request":{"path":"flows/large","graph":' + graphHead, "]}}}"]
      : ['{"request":{"graph":' + graphHead, "]}}}"];
  const count = Math.max(1, Math.floor((size - head.length - tail.length + 1) / (item.length + 1)));
  const text = head + Array(count).fill(item).join(",") + tail;
  return text + " ".repeat(Math.max(0, size - text.length));
}
const shapes = {
  "small lists": "[0]",
  "small objects": '{"a":0}',
  "empty objects": "{}",
  "graph nodes": '{"id":"n1","kind":"text.value","arguments":{"value":"hello"},"position":{"x":10,"y":20}}',
};

async function startHarness() {
  const home = mkdtempSync(join(tmpdir(), "ostrel-bench-memory-"));
  const appData = join(home, "app-data");
  const workspace = join(home, "workspace");
  mkdirSync(appData);
  mkdirSync(workspace);
  writeFileSync(
    join(appData, "config.json"),
    JSON.stringify({ schema_version: 1, onboarding_complete: true, workspace, vorn_run_command: join(binDir, "fake-vorn-run") }),
  );
  const command = [harnessBinary, "--app-data", appData];
  const child = spawn(addressSpace ? "prlimit" : command[0], addressSpace ? [`--as=${addressSpace}`, "--", ...command] : command.slice(1), {
    env: { ...process.env, FAKE_VORN_STATE_DIR: join(home, "fake-state") },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const { url, token } = await new Promise((resolve) => createInterface({ input: child.stdout }).once("line", (line) => resolve(JSON.parse(line))));
  // prlimit execs the harness: the child's pid is the harness's.
  const harness = {
    url,
    token,
    home,
    killed: false,
    // Resident memory now and at its peak; once the watchdog has killed it, the limit it passed.
    memory() {
      return harness.killed ? { resident: NaN, peak: maxResident } : memory(child.pid);
    },
    // One client process per body, so that no body waits behind another's on our side.
    async post(command, file) {
      const started = performance.now();
      const status = await promisify(execFile)("curl", [
        "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H", `X-Ostrel-Token: ${token}`, "-H", "Content-Type: application/json",
        "--data-binary", `@${file}`, `${url}/ipc/${command}`,
      ]).then(({ stdout }) => stdout, () => "none");
      return { status, ms: performance.now() - started };
    },
    async stop() {
      clearInterval(watchdog);
      child.stdin.end();
      if (child.exitCode === null && child.signalCode === null) await new Promise((resolve) => child.once("exit", resolve));
      rmSync(home, { recursive: true, force: true });
    },
  };
  const watchdog = setInterval(() => {
    try {
      if (memory(child.pid).resident > maxResident) {
        harness.killed = true;
        child.kill("SIGKILL");
      }
    } catch {
      // Ended meanwhile.
    }
  }, 20);
  // Let the start-up probes settle before the idle figure is read.
  await sleep(1000);
  return harness;
}
const killed = (harness) => (harness.killed ? ` (killed once it passed ${maxResident} MiB)` : "");

function writeBody(harness, name, command, item, size) {
  const file = join(harness.home, `${name}.json`);
  writeFileSync(file, body(command, item, size));
  return file;
}

async function ratio(size) {
  console.log(`one body of ${size / MiB} MiB at a time, load ${load()}:`);
  for (const command of ["ostrel_export_project", "ostrel_save_project"].filter((name) => name.includes(option("command") ?? ""))) {
    for (const [shape, item] of Object.entries(shapes).filter(([name]) => name === (option("shape") ?? name))) {
      const harness = await startHarness();
      try {
        const file = writeBody(harness, "body", command, item, size);
        const idle = harness.memory().resident;
        const { status, ms } = await harness.post(command, file);
        await sleep(5000);
        const after = harness.memory();
        const taken = after.peak - idle;
        console.log(
          `  ${command} ${shape}: answered ${status} in ${ms.toFixed(0)} ms; peak ${after.peak.toFixed(0)} MiB ` +
            `(${idle.toFixed(0)} idle), ${(taken / (size / MiB)).toFixed(1)}x the body; ${after.resident.toFixed(0)} MiB 5 s after${killed(harness)}`,
        );
      } finally {
        await harness.stop();
      }
    }
  }
}

async function four(size) {
  const harness = await startHarness();
  try {
    const bodies = [
      ["ostrel_export_project", shapes["small lists"]],
      ["ostrel_export_project", shapes["small objects"]],
      ["ostrel_save_project", shapes["small lists"]],
      ["ostrel_save_project", shapes["small objects"]],
    ].map(([command, item], i) => [command, writeBody(harness, `body-${i}`, command, item, size)]);
    const small = writeBody(harness, "small", "ostrel_status", "0", 2);
    writeFileSync(small, "{}");
    const before = harness.memory().resident;
    const startLoad = load();
    let done = false;
    const smallCalls = [];
    const beside = (async () => {
      while (!done) {
        smallCalls.push(await harness.post("ostrel_status", small));
        await sleep(250);
      }
    })();
    const started = performance.now();
    const answers = await Promise.all(bodies.map(([command, file]) => harness.post(command, file)));
    const elapsed = performance.now() - started;
    done = true;
    await beside;
    const peak = harness.memory().peak;
    await sleep(5000);
    const after = harness.memory().resident;
    const slowest = Math.max(...smallCalls.map((call) => call.ms));
    console.log(
      `four bodies of ${size / MiB} MiB at once, load ${startLoad} -> ${load()}: answered ${answers.map((a) => a.status).join(" ")} ` +
        `within ${(elapsed / 1000).toFixed(1)} s; peak ${peak.toFixed(0)} MiB; ${before.toFixed(0)} MiB before, ${after.toFixed(0)} MiB 5 s after ` +
        `(goal ${(2 * before + 128).toFixed(0)}); ${smallCalls.length} ostrel_status calls beside them, the slowest ${slowest.toFixed(0)} ms ` +
        `(${smallCalls.filter((call) => call.status !== "200").length} not 200)${killed(harness)}`,
    );
  } finally {
    await harness.stop();
  }
}

async function series(size, count) {
  const harness = await startHarness();
  try {
    const file = writeBody(harness, "body", "ostrel_export_project", shapes["small lists"], size);
    const before = harness.memory().resident;
    const after = [];
    const startLoad = load();
    for (let i = 0; i < count; i += 1) {
      await harness.post("ostrel_export_project", file);
      after.push(harness.memory().resident.toFixed(0));
    }
    await sleep(5000);
    const settled = harness.memory();
    console.log(
      `${count} bodies of ${size / MiB} MiB one after another, load ${startLoad} -> ${load()}: ${before.toFixed(0)} MiB before, ` +
        `${after.join(", ")} MiB after each, ${settled.resident.toFixed(0)} MiB 5 s after the last (goal ${(2 * before + 128).toFixed(0)}); peak ${settled.peak.toFixed(0)} MiB${killed(harness)}`,
    );
  } finally {
    await harness.stop();
  }
}

const size = (sizeArg ? Number(sizeArg) : { ratio: 16, four: 48, series: 8 }[mode]) * MiB;
if (mode === "ratio") await ratio(size);
else if (mode === "four") await four(size);
else if (mode === "series") await series(size, Number(countArg ?? 6));
else throw new Error(`unknown mode ${mode}`);
