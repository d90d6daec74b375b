// Canonical JSON and SHA-256 fingerprint of a whole document, as the canvas computes them after
// every edit to tell whether a run was made from the document in the editor.
import { sha256Canonical } from "../../web/src/model/canonical";

// The benchmark graph as a document, with a title beyond ASCII on every node so escaping is paid
// for too, and the sidecar's card positions.
export function canonicalDocument(graph: unknown): unknown {
  const source = graph as { nodes: { id: string; arguments: object }[] };
  const nodes = source.nodes.map((node, i) => ({ ...node, arguments: { title: `Étape ${i} — café, 東京 😀`, ...node.arguments } }));
  const positions = Object.fromEntries(nodes.map((node, i) => [node.id, { y: 80 + Math.floor(i / 3) * 520, x: 80 + (i % 3) * 420 }]));
  return {
    graph: { ...source, nodes },
    inputs: { seed: 42, prompt: "Un chat qui lit le journal au café" },
    sidecar: { schema_version: 1, kind: "vorn.run/workflow-editor", viewport: { x: 0, y: 0, zoom: 1 }, nodes: positions },
  };
}

export async function fingerprintDocument(document: unknown): Promise<number> {
  const digest = await sha256Canonical(document);
  return /^[0-9a-f]{64}$/.test(digest) ? digest.length : -1;
}
