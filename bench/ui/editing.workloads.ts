// Workspace document model: what the undo history costs in heap when it keeps every step.
import { decodeEditorSidecar, decodeWorkflowGraph, type OstrelDocument } from "../../web/src/model/documents";
import { renameNode } from "../../web/src/model/editing/nodes";
import { createSidecar } from "../../web/src/model/graph";
import { graphReply } from "./replies.workloads";

const HISTORY_STEPS = 100;

function editorDocument(nodeCount: number): OstrelDocument {
  const graph = decodeWorkflowGraph(graphReply(nodeCount));
  const positions = Object.fromEntries(
    graph.nodes.map((node, i) => [node.id, { x: 80 + (i % 3) * 420, y: 80 + Math.floor(i / 3) * 520 }]),
  );
  const sidecar = decodeEditorSidecar(JSON.parse(JSON.stringify({ ...createSidecar(), nodes: positions })));
  return { graph, inputs: { prompt: "a lighthouse at dusk", seed: 7 }, sidecar };
}

// One edit as a user makes it, in turn: a card dragged, a node renamed, an argument typed into
// the inspector. Moves and argument edits copy their path the way the canvas and inspector do.
function userEdit(document: OstrelDocument, step: number): OstrelDocument {
  const { graph, sidecar } = document;
  const index = (step * 37) % graph.nodes.length;
  const target = graph.nodes[index]!;
  switch (step % 3) {
    case 0: {
      const at = sidecar.nodes[target.id]!;
      const nodes = { ...sidecar.nodes, [target.id]: { ...at, x: at.x + 24, y: at.y + 8 } };
      return { ...document, sidecar: { ...sidecar, nodes } };
    }
    case 1:
      return { ...document, ...renameNode(graph, sidecar, target.id, `${target.id}-r${step}`) };
    default: {
      const nodes = [...graph.nodes];
      nodes[index] = { ...target, arguments: { ...target.arguments, width: 512 + step } };
      return { ...document, graph: { ...graph, nodes } };
    }
  }
}

interface PreciseMemory {
  usedJSHeapSize: number;
}

// Collects until the figure settles: V8 frees some memory (unused bytecode, for one) only after
// several collections. Each round runs in a task of its own, which keeps the figures steadier.
async function usedHeap(): Promise<number> {
  const gc = (globalThis as { gc?: () => void }).gc;
  // Each read of `performance.memory` is a snapshot of that moment.
  const memory = () => (performance as Performance & { memory?: PreciseMemory }).memory;
  if (!gc || !memory()) throw new Error("needs Chromium with --js-flags=--expose-gc and --enable-precise-memory-info");
  let used = Infinity;
  for (let round = 0; round < 20; round += 1) {
    await new Promise((resolve) => setTimeout(resolve, 0));
    gc();
    const now = memory()!.usedJSHeapSize;
    if (Math.abs(used - now) < 1024) return now;
    used = now;
  }
  return used;
}

interface HeapSample {
  oneCopy: number;
  withHistory: number;
}

/** Heap of one 1,000-node document, and of it plus 100 user edits kept like the undo history. */
async function historyHeap(edit: typeof userEdit): Promise<HeapSample> {
  // Held in an object, not in locals, so that it can be dropped for certain before returning.
  const held: { present?: OstrelDocument; past: OstrelDocument[] } = { past: [] };
  const base = await usedHeap();
  held.present = editorDocument(1000);
  const oneCopy = (await usedHeap()) - base;
  for (let step = 0; step < HISTORY_STEPS; step += 1) {
    held.past.push(held.present);
    held.present = edit(held.present, step);
  }
  const withHistory = (await usedHeap()) - base;
  if (new Set([...held.past, held.present]).size !== HISTORY_STEPS + 1) throw new Error("workload check failed");
  held.present = undefined;
  held.past = [];
  return { oneCopy, withHistory };
}

// The same edits without renames: drags and argument edits only.
const editWithoutRenames = (document: OstrelDocument, step: number) =>
  userEdit(document, step % 3 === 1 ? step + 1 : step);

async function ratioLine(label: string, edit: typeof userEdit): Promise<string> {
  await historyHeap(edit); // warms the code up
  const samples: HeapSample[] = [];
  for (let i = 0; i < 5; i += 1) samples.push(await historyHeap(edit));
  const ratio = (sample: HeapSample) => sample.withHistory / sample.oneCopy;
  samples.sort((a, b) => ratio(a) - ratio(b));
  const median = samples[2]!;
  const kb = (bytes: number) => `${(bytes / 1024).toFixed(0)} KB`;
  return (
    `${label.padEnd(62)} min ${ratio(samples[0]!).toFixed(2)}x  median ${ratio(median).toFixed(2)}x  max ` +
    `${ratio(samples[4]!).toFixed(2)}x  ` +
    `(one copy ${kb(median.oneCopy)}, growth ${kb(median.withHistory - median.oneCopy)})`
  );
}

/** The report lines of run.mjs: heap with the history over the heap of one copy, goal < 2x. */
export async function historyHeapReport(): Promise<string> {
  return [
    "heap with 100 undo steps / heap of one copy, 1,000 nodes (goal < 2x)",
    await ratioLine("  drags, renames and argument edits in turn", userEdit),
    await ratioLine("  drags and argument edits", editWithoutRenames),
  ].join("\n");
}
