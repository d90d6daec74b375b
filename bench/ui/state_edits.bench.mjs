#!/usr/bin/env node
// The document state layer alone, in Node, at a large graph (state-edits.workloads.ts): what a typed
// key, a card's drop and an undo cost through the workspace's operations (no view subscribed), the
// recovery write after them (its text made; the storage is in memory, so setItem is not in it), and
// the heap kept by a hundred typed keys after a collection. The floor is the same change made to
// the document with no workspace: the edit's own copy of the path to the change.
//   node --expose-gc bench/ui/state_edits.bench.mjs [nodes=20000] [--cpu-prof] (node's own flag)
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const web = join(here, "..", "..", "web");
const count = Number(process.argv.slice(2).find((arg) => /^\d+$/.test(arg)) ?? 20000);

const { build } = await import(pathToFileURL(join(web, "node_modules", "vite", "dist", "node", "index.js")).href);
const bundle = await build({
  configFile: false,
  root: here,
  logLevel: "silent",
  build: { write: false, minify: false, lib: { entry: join(here, "state-edits.workloads.ts"), formats: ["es"], fileName: "state-edits" } },
});
const out = join(mkdtempSync(join(tmpdir(), "state-edits-")), "state-edits.mjs");
writeFileSync(out, (Array.isArray(bundle) ? bundle[0] : bundle).output[0].code);
const bench = await import(pathToFileURL(out).href);

const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const time = (work) => {
  const start = performance.now();
  work();
  return performance.now() - start;
};
const line = (label, samples, floor) =>
  console.log(`${label.padEnd(58)} median ${median(samples).toFixed(2).padStart(7)} ms  max ${Math.max(...samples).toFixed(2).padStart(7)}${floor === undefined ? "" : `  (floor ${median(floor).toFixed(2)})`}`);

const document = bench.gridDocument(count);
const { workspace, storage, typing } = bench.workspaceOn(document);
const present = () => workspace.store.getState().history.present;
const ROUNDS = 40;

// Typed keys, all in one field: the step they join.
typing.field = "prompt";
const keys = [];
const keyFloor = [];
for (let i = 0; i < ROUNDS; i += 1) {
  keys.push(time(() => bench.key(workspace, "n3", `Line 3${"x".repeat(i % 7)}`)));
  const graph = present().graph;
  keyFloor.push(time(() => graph.nodes.map((node) => (node.id === "n3" ? { ...node, arguments: { ...node.arguments, value: "y" } } : node))));
}
typing.field = null;
// Saved, so that each commit's dirty check compares the present document with the saved one.
workspace.ops.document.markSaved();

const drops = [];
const dropFloor = [];
for (let i = 0; i < ROUNDS; i += 1) {
  drops.push(time(() => bench.drop(workspace, `n${(i * 37) % count}`, 1000 + i)));
  const nodes = present().sidecar.nodes;
  dropFloor.push(time(() => ({ ...nodes, n5: { x: i, y: 1 } })));
}

const undos = [];
for (let i = 0; i < ROUNDS; i += 1) undos.push(time(() => workspace.ops.document.undo()));

const writes = [];
for (let i = 0; i < 10; i += 1) {
  bench.drop(workspace, "n7", 3000 + i);
  writes.push(time(() => workspace.ops.document.flushRecoveryCopy()));
}
// The delayed write as the page runs it: the longest of its tasks (the timer's and each slice's).
const tasks = [];
const { setTimeout: realSetTimeout } = globalThis;
globalThis.setTimeout = (callback, delay, ...rest) =>
  realSetTimeout(() => {
    const start = performance.now();
    callback(...rest);
    tasks.push(performance.now() - start);
  }, delay);
const delayed = [];
for (let i = 0; i < 5; i += 1) {
  bench.drop(workspace, "n9", 5000 + i);
  tasks.length = 0;
  const expected = JSON.stringify(present());
  while (storage.getItem("vorn.graph-ostrel.recovery.v1") !== expected) await new Promise((resolve) => realSetTimeout(resolve, 20));
  delayed.push(Math.max(...tasks));
  if (process.env.TASKS) console.log(tasks.map((t) => t.toFixed(1)).join(" "));
}
globalThis.setTimeout = realSetTimeout;
const stringify = [];
for (let i = 0; i < 10; i += 1) stringify.push(time(() => JSON.stringify(present())));
const copy = storage.getItem("vorn.graph-ostrel.recovery.v1");
if (copy !== JSON.stringify(present())) throw new Error("the recovery copy is not the present document's text");

console.log(`${count} nodes, Node ${process.version}, load ${load()}`);
line("a typed key (joins the field's step)", keys, keyFloor);
line("a card's drop (saved before the first)", drops, dropFloor);
line("undo of a drop", undos);
line("the recovery write at once (page hidden), text only", writes, stringify);
line("the delayed recovery write after a drop, its longest task", delayed, stringify);

// The heap a hundred typed keys keep, after a collection.
if (globalThis.gc) {
  // In a task of its own: what a WeakRef reached in this task is kept until the task ends.
  const heap = async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
    for (let i = 0; i < 4; i += 1) globalThis.gc();
    return process.memoryUsage().heapUsed;
  };
  const before = await heap();
  typing.field = "prompt-2";
  for (let i = 0; i < 100; i += 1) {
    bench.key(workspace, "n4", `${"k".repeat(i % 9)}${i}`);
    workspace.ops.document.flushRecoveryCopy();
  }
  typing.field = null;
  const after = await heap();
  console.log(`heap kept by 100 typed keys, each with its recovery write: ${((after - before) / 1048576).toFixed(1)} MB`);
}
