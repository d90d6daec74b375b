// The DevTools protocol's sampling profiles of the UI build, read through the build's source maps:
// each sample's innermost frame to its source file (or package) and function.
import { readFileSync, readdirSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { sourceDir } from "../../tests/e2e/support.mjs";

const { decode } = createRequire(join(sourceDir, "web/package.json"))("@jridgewell/sourcemap-codec");
// OSTREL_UI_DIST: the folder of another build's UI (build/ui/dist by default).
const dist = process.env.OSTREL_UI_DIST ?? join(sourceDir, "build/ui/dist");

// The build's scripts and their maps: a (file, line, column) of the profile to a source file.
const maps = new Map();
for (const name of readdirSync(join(dist, "assets")).filter((each) => each.endsWith(".js"))) {
  try {
    const map = JSON.parse(readFileSync(join(dist, "assets", `${name}.map`), "utf8"));
    maps.set(name, { sources: map.sources, names: map.names, lines: decode(map.mappings) });
  } catch {
    // No map: the file's own name stands for it.
  }
}

/** With `at`, the source file's own line (and the name the map gives that place, if any). */
export function sourceOf(url, line, column, at = false) {
  const name = url.split("/").pop();
  const map = maps.get(name);
  if (!map) return url ? name : "(page)";
  const segments = map.lines[line] ?? [];
  let found = null;
  for (const segment of segments) {
    if (segment[0] > column) break;
    found = segment;
  }
  if (!found || found.length < 2) return name;
  const source = map.sources[found[1]];
  const module = /node_modules\/((?:@[^/]+\/)?[^/]+)/.exec(source);
  const file = module ? module[1] : source.replace(/^.*?\/src\//, "src/");
  if (!at) return file;
  return `${file}:${found[2] + 1}${found.length > 4 ? ` ${map.names[found[4]]}` : ""}`;
}

/** Adds a profile's self time (ms) of each sample's innermost frame to the tables by source and by function. */
export function addSelfTimes(profile, bySource, byFunction) {
  const nodes = new Map(profile.nodes.map((node) => [node.id, node]));
  const deltas = profile.timeDeltas;
  profile.samples.forEach((id, index) => {
    const frame = nodes.get(id).callFrame;
    const ms = (deltas[index + 1] ?? 0) / 1000;
    const source = frame.url ? sourceOf(frame.url, frame.lineNumber, frame.columnNumber) : frame.functionName || "(program)";
    bySource.set(source, (bySource.get(source) ?? 0) + ms);
    const name = frame.url ? sourceOf(frame.url, frame.lineNumber, frame.columnNumber, true) : source;
    byFunction.set(name, (byFunction.get(name) ?? 0) + ms);
  });
}

/** Adds a profile's total time (ms) of each function of the UI's own sources on a sample's stack (each once a sample). */
export function addTotalTimes(profile, byFunction) {
  const nodes = new Map(profile.nodes.map((node) => [node.id, node]));
  const parent = new Map();
  for (const node of profile.nodes) for (const child of node.children ?? []) parent.set(child, node.id);
  const deltas = profile.timeDeltas;
  profile.samples.forEach((id, index) => {
    const ms = (deltas[index + 1] ?? 0) / 1000;
    const seen = new Set();
    for (let at = id; at !== undefined; at = parent.get(at)) {
      const frame = nodes.get(at).callFrame;
      if (!frame.url) continue;
      const name = sourceOf(frame.url, frame.lineNumber, frame.columnNumber, true);
      if (!name.startsWith("src/") || seen.has(name)) continue;
      seen.add(name);
      byFunction.set(name, (byFunction.get(name) ?? 0) + ms);
    }
  });
}
