#!/usr/bin/env node
// ostrel-harness as a carrier: how long small calls take while other connections are held open,
// and how long a large reply takes to reach Chromium against the same reply read uncompressed.
//   scripts/build && node bench/harness_carrier.bench.mjs held [ROUNDS]
//   scripts/build && node bench/harness_carrier.bench.mjs large [ROUNDS]
// OSTREL_BIN_DIR=/other/build/bin runs another build's harness.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { request } from "node:http";
import { connect } from "node:net";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { launchChromium, startHarness } from "../tests/e2e/support.mjs";

const what = process.argv[2] ?? "held";
const rounds = Number(process.argv[3] ?? 5);
const load = () => loadavg()[0].toFixed(1);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(1)} ms`;

// One small call on a connection of its own; its time in ms, or null when it got no answer.
function smallCall(harness, command = "ostrel_projects", timeout = 30000) {
  const { port } = new URL(harness.url);
  return new Promise((resolve) => {
    const started = performance.now();
    const call = request(
      { host: "127.0.0.1", port, method: "POST", path: `/ipc/${command}`, agent: false, timeout,
        headers: { "Content-Type": "application/json", "X-Ostrel-Token": harness.token, "Content-Length": 2 } },
      (response) => {
        response.resume();
        response.on("end", () => resolve(performance.now() - started));
      },
    );
    call.on("timeout", () => call.destroy());
    call.on("error", () => resolve(null));
    call.end("{}");
  });
}

// `count` connections that send the headers of a call and the first byte of its body ("partial"),
// or nothing at all ("silent"), then wait; each notes when the harness closed it.
async function hold(harness, count, kind) {
  const { port } = new URL(harness.url);
  const opened = performance.now();
  const sockets = await Promise.all(
    Array.from({ length: count }, () => new Promise((resolve) => {
      const socket = connect({ host: "127.0.0.1", port }, () => resolve(socket));
      socket.closedAfter = null;
      socket.on("close", () => (socket.closedAfter = performance.now() - opened));
      socket.on("error", () => {});
      socket.resume();
    })),
  );
  if (kind === "partial") {
    for (const socket of sockets) {
      socket.write(`POST /ipc/ostrel_status HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Type: application/json\r\n` +
        `X-Ostrel-Token: ${harness.token}\r\nContent-Length: 1000\r\n\r\n{`);
    }
  }
  return sockets;
}

async function heldRound(count, kind) {
  const appData = mkdtempSync(join(tmpdir(), "ostrel-bench-held-"));
  const harness = await startHarness(appData);
  try {
    await smallCall(harness);
    const sockets = await hold(harness, count, kind);
    await sleep(200);
    const times = [];
    for (let i = 0; i < 10; i += 1) times.push(await smallCall(harness));
    const answered = times.filter((time) => time !== null);
    // How long the harness kept the held connections: until the last one was closed.
    const deadline = performance.now() + 60000;
    while (sockets.some((socket) => socket.closedAfter === null) && performance.now() < deadline) await sleep(50);
    const closed = sockets.map((socket) => socket.closedAfter).filter((time) => time !== null);
    for (const socket of sockets) socket.destroy();
    return { answered: answered.length, median: answered.length ? median(answered) : NaN, longest: Math.max(...answered),
      closed: closed.length, lastClosed: Math.max(...closed) };
  } finally {
    await harness.stop();
    rmSync(appData, { recursive: true, force: true });
  }
}

// A project whose graph file holds `nodes` text nodes: 20,000 make 2.66 MB.
function writeLargeProject(workspace, nodes) {
  const graph = {
    schema_version: 1, kind: "vorn.run/workflow-graph", name: "large", inputs: {}, outputs: {},
    nodes: Array.from({ length: nodes }, (_, i) => ({
      id: `node-${String(i).padStart(5, "0")}`, kind: "text.value",
      arguments: { value: `A line of text for node ${i}, long enough to be a real argument: xxx` },
    })),
  };
  mkdirSync(join(workspace, "workflows"), { recursive: true });
  const text = JSON.stringify(graph);
  writeFileSync(join(workspace, "workflows", "large.workflow.json"), text);
  return text.length;
}

// The reply read without compression on loopback, as Node's client asks for none: the backend's
// work and the bare transfer.
function uncompressedLoad(harness) {
  const { port } = new URL(harness.url);
  const body = JSON.stringify({ value: "workflows/large" });
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const call = request(
      { host: "127.0.0.1", port, method: "POST", path: "/ipc/ostrel_load_project",
        headers: { "Content-Type": "application/json", "X-Ostrel-Token": harness.token, "Content-Length": body.length } },
      (response) => {
        let bytes = 0;
        response.on("data", (chunk) => (bytes += chunk.length));
        response.on("end", () => resolve({ time: performance.now() - started, bytes, encoding: response.headers["content-encoding"] ?? "none" }));
      },
    );
    call.on("error", reject);
    call.end(body);
  });
}

async function largeRounds() {
  const appData = mkdtempSync(join(tmpdir(), "ostrel-bench-large-"));
  const harness = await startHarness(appData);
  const browser = await launchChromium();
  try {
    const size = writeLargeProject(join(appData, "workspace"), 20000);
    const page = await browser.newPage();
    await page.goto(harness.url);
    const inChromium = () =>
      page.evaluate(async (token) => {
        const started = performance.now();
        const response = await fetch("/ipc/ostrel_load_project", {
          method: "POST", headers: { "Content-Type": "application/json", "X-Ostrel-Token": token },
          body: JSON.stringify({ value: "workflows/large" }),
        });
        const text = await response.text();
        return { time: performance.now() - started, length: text.length, status: response.status };
      }, harness.token);
    console.log(`graph file ${(size / 1e6).toFixed(2)} MB, load ${load()}`);
    await inChromium();
    await uncompressedLoad(harness);
    const ratios = [];
    for (let i = 0; i < rounds; i += 1) {
      const chromium = await inChromium();
      const bare = await uncompressedLoad(harness);
      if (chromium.status !== 200) throw new Error(`ostrel_load_project answered ${chromium.status}`);
      ratios.push(chromium.time / bare.time);
      console.log(`  Chromium ${ms(chromium.time)} (${(chromium.length / 1e6).toFixed(2)} MB)  uncompressed ${ms(bare.time)} (${(bare.bytes / 1e6).toFixed(2)} MB, encoding ${bare.encoding})  ratio ${(chromium.time / bare.time).toFixed(2)}  load ${load()}`);
    }
    console.log(`ratio median ${median(ratios).toFixed(2)} (${Math.min(...ratios).toFixed(2)}–${Math.max(...ratios).toFixed(2)})`);
  } finally {
    await browser.close();
    await harness.stop();
    rmSync(appData, { recursive: true, force: true });
  }
}

if (what === "held") {
  for (const [count, kind] of [[100, "partial"], [200, "silent"]]) {
    for (let i = 0; i < rounds; i += 1) {
      const round = await heldRound(count, kind);
      console.log(`${count} ${kind}: small calls answered ${round.answered}/10, median ${ms(round.median)}, longest ${ms(round.longest)};` +
        ` held connections closed ${round.closed}/${count}, the last after ${ms(round.lastClosed)}; load ${load()}`);
    }
  }
} else if (what === "large") {
  await largeRounds();
} else {
  throw new Error(`unknown workload ${what}: held or large`);
}
