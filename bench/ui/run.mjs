#!/usr/bin/env node
// Times the UI benchmark workloads inside Debian's Chromium. Usage: node bench/ui/run.mjs [runs]
// Prints one line per workload: minimum, median, 95th percentile and maximum of the runs, in ms; each
// run starts after a full garbage collection.
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const web = join(here, "..", "..", "web");
const runs = Number(process.argv[2] ?? 30);

const { build } = await import(pathToFileURL(join(web, "node_modules", "vite", "dist", "node", "index.js")).href);
const { chromium } = createRequire(join(web, "package.json"))("playwright-core");

const bundle = await build({
  configFile: false,
  root: here,
  logLevel: "silent",
  // The workloads render React views: one copy of React, the UI's own, in its production build.
  resolve: { alias: { react: join(web, "node_modules", "react"), "react-dom": join(web, "node_modules", "react-dom") } },
  define: { "process.env.NODE_ENV": JSON.stringify("production") },
  build: {
    write: false,
    minify: true,
    lib: { entry: join(here, "workloads.ts"), name: "OstrelBench", formats: ["iife"], fileName: "workloads" },
  },
});
const code = (Array.isArray(bundle) ? bundle[0] : bundle).output[0].code;

const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium", args: ["--no-sandbox", "--js-flags=--expose-gc", "--enable-precise-memory-info"] });
try {
  const page = await browser.newPage();
  // A page of a loopback origin is a secure context, so crypto.subtle exists as in the app's page.
  await page.route("http://localhost/", (route) => route.fulfill({ contentType: "text/html", body: "<!doctype html><title>bench</title>" }));
  await page.goto("http://localhost/");
  await page.addScriptTag({ content: code });
  const version = browser.version();
  const results = await page.evaluate(async (runs) => {
    const bench = globalThis.OstrelBench;
    const time = async (prepare, work) => {
      const samples = [];
      for (let i = 0; i < runs + 3; i += 1) {
        const input = prepare();
        globalThis.gc?.(); // each run starts on a clean heap, so no run pays for another's garbage
        const start = performance.now();
        let result = work(input);
        if (result instanceof Promise) result = await result; // async workloads are timed to completion
        const elapsed = performance.now() - start;
        if (result === -1) throw new Error("workload check failed");
        if (i >= 3) samples.push(elapsed); // the first runs warm the JIT up
      }
      samples.sort((a, b) => a - b);
      const at = (q) => samples[Math.min(samples.length - 1, Math.floor(q * samples.length))];
      return { min: samples[0], median: at(0.5), p95: at(0.95), max: samples[samples.length - 1] };
    };
    const graph = bench.graphReply(1000);
    const catalog = bench.catalogReply(2000);
    const ostrelDocument = bench.canonicalDocument(graph);
    return {
      "decode a 1,000-node workflow graph": await time(() => graph, bench.decodeGraph),
      "decode a 2,000-entry catalog reply": await time(() => catalog, bench.decodeCatalog),
      "connect 1,000 edges one by one, cycle check (near end first)": await time(() => bench.unconnectedGraph(1001), (g) => bench.connectChain(g, 1000, true)),
      "connect 1,000 edges one by one, cycle check (far end first)": await time(() => bench.unconnectedGraph(1001), (g) => bench.connectChain(g, 1000, false)),
      "canonical JSON + SHA-256 of a 1,000-node document": await time(() => ostrelDocument, bench.fingerprintDocument),
      ...(await bench.workspaceWorkloads(time)),
      ...(await bench.runsWorkloads(time)),
    };
  }, runs);
  console.log(`Chromium ${version}, ${runs} runs each (ms)`);
  for (const [name, r] of Object.entries(results)) {
    console.log(`${name.padEnd(62)} min ${r.min.toFixed(2).padStart(7)}  median ${r.median.toFixed(2).padStart(7)}  p95 ${r.p95.toFixed(2).padStart(7)}  max ${r.max.toFixed(2).padStart(7)}`);
  }
  console.log(await page.evaluate(() => globalThis.OstrelBench.historyHeapReport()));
} finally {
  await browser.close();
}
