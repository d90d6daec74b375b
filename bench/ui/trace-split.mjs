// Where the frames of a pan go, from a DevTools trace (the Tracing domain of the DevTools protocol,
// Chromium only): the renderer's main-thread time split as the DevTools performance panel splits
// it, each event's own time (less what nested in it) put in the bucket of its name, or of the
// nearest enclosing event that has one; the raster workers' time counts as paint.

export const TRACE_CATEGORIES = ["toplevel", "devtools.timeline", "disabled-by-default-devtools.timeline", "v8", "v8.execute", "cc", "blink"];

const BUCKETS = {
  script: ["FunctionCall", "EvaluateScript", "TimerFire", "FireAnimationFrame", "EventDispatch", "RunMicrotasks", "v8.run", "v8.compile", "V8.Execute", "MajorGC", "MinorGC", "V8.GCScavenger", "V8.GCFinalizeMC", "V8.GC_MC_BACKGROUND_MARKING", "v8.callFunction", "XHRReadyStateChange", "HandlePostMessage"],
  style: ["UpdateLayoutTree", "RecalculateStyles", "ParseAuthorStyleSheet"],
  layout: ["Layout", "UpdateLayout"],
  paint: ["Paint", "PaintImage", "RasterTask", "Decode Image", "DecodeImage", "ImageDecodeTask"],
  composite: ["UpdateLayerTree", "Layerize", "PrePaint", "CompositeLayers", "Commit", "ScrollLayer", "UpdateLayer"],
};
const BUCKET_OF = new Map(Object.entries(BUCKETS).flatMap(([bucket, names]) => names.map((name) => [name, bucket])));
export const SPLIT_NAMES = [...Object.keys(BUCKETS), "other"];

/** Milliseconds per frame in each bucket, for a trace of `frames` frames. */
export function traceSplit(events, frames) {
  const threadNames = new Map();
  for (const event of events) if (event.ph === "M" && event.name === "thread_name") threadNames.set(`${event.pid}:${event.tid}`, event.args.name);
  const byThread = new Map();
  for (const event of events) {
    if (event.ph !== "X" || typeof event.dur !== "number") continue;
    const key = `${event.pid}:${event.tid}`;
    if (!byThread.has(key)) byThread.set(key, []);
    byThread.get(key).push(event);
  }
  // The page's main thread: the renderer main thread with the most events.
  let main = null;
  for (const [key, list] of byThread) {
    if (threadNames.get(key) === "CrRendererMain" && (!main || list.length > byThread.get(main).length)) main = key;
  }
  const totals = Object.fromEntries(SPLIT_NAMES.map((name) => [name, 0]));
  if (main) {
    const list = byThread.get(main).sort((a, b) => a.ts - b.ts || b.dur - a.dur);
    const stack = [];
    for (const event of list) {
      while (stack.length && stack.at(-1).end <= event.ts) stack.pop();
      const parent = stack.at(-1);
      const bucket = BUCKET_OF.get(event.name) ?? parent?.bucket ?? "other";
      const entry = { end: event.ts + event.dur, bucket };
      totals[bucket] += event.dur;
      if (parent) totals[parent.bucket] -= event.dur;
      stack.push(entry);
    }
  }
  // Raster on the workers (software raster with the GPU off).
  const mainPid = main?.split(":")[0];
  for (const [key, list] of byThread) {
    if (key.split(":")[0] !== mainPid || !/^CompositorTileWorker/.test(threadNames.get(key) ?? "")) continue;
    for (const event of list) if (event.name === "RasterTask") totals.paint += event.dur;
  }
  return Object.fromEntries(SPLIT_NAMES.map((name) => [name, totals[name] / 1000 / Math.max(1, frames)]));
}

/** Runs `action` under a trace of `page` (a Playwright page of Chromium) and answers the events. */
export async function traced(page, action) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  const complete = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.start", { transferMode: "ReportEvents", traceConfig: { includedCategories: TRACE_CATEGORIES } });
  let result;
  try {
    result = await action();
  } finally {
    await cdp.send("Tracing.end");
    await complete;
    await cdp.detach();
  }
  return { result, events };
}
