#!/usr/bin/env node
// Typing into the JSON view in Chromium, as built here, served by ostrel-harness with the fake
// runtime: the cost of one keystroke in the text area holding a workflow of about 7 KB and 100 KB,
// beside its floor, a bare text area with the same text in the same place.
//   scripts/build --target ostrel-harness fake-vorn-run && node bench/ui/json_view.bench.mjs [keys]
// Each key is a real key press (the DevTools protocol's input events). Two times per key, from the
// keydown's first listener: to the end of the input event's handlers (React's render and commit
// included, since a typed key is rendered at once), and to the end of the next frame (style,
// layout and paint), with the frame rate unlimited so that no time is spent waiting for the display.
import { openBenchPage } from "./bench-page.mjs";
import { KEY_PROBE, benchDocument, median, percentile } from "./canvas-probe.mjs";

const keys = Number(process.argv[2] ?? 60);
const RECOVERY_KEY = "vorn.graph-ostrel.recovery.v1";

// The smallest benchmark document whose graph, as the JSON view shows it, has at least `bytes`.
function documentOf(bytes) {
  let count = 1;
  while (JSON.stringify(benchDocument(count).graph, null, 2).length < bytes) count += Math.max(1, Math.floor(count / 8));
  return benchDocument(count);
}

const { harness, browser, page, close } = await openBenchPage({ name: "json-bench", width: 1440, height: 900, args: ["--disable-frame-rate-limit", "--disable-gpu-vsync"] });

const line = (name, values) =>
  console.log(`${name.padEnd(52)} median ${median(values).toFixed(1).padStart(6)} ms  p95 ${percentile(values, 0.95).toFixed(1).padStart(6)} ms  (${values.length})`);

try {
  console.log(`Chromium ${browser.version()}, window 1440 x 900, Pro mode, ${keys} keys per document`);
  for (const target of [7_000, 100_000]) {
    const document = documentOf(target);
    if (!page.url().startsWith(harness.url)) await page.goto(harness.url);
    await page.evaluate(
      ([key, text]) => {
        localStorage.clear();
        localStorage.setItem("vorn-ostrel-mode", "pro");
        localStorage.setItem(key, text);
      },
      [RECOVERY_KEY, JSON.stringify(document)],
    );
    await page.reload();
    await page.locator(".health-chip").getByText("Ready", { exact: true }).waitFor();
    await page.keyboard.press("3");
    const area = page.getByRole("textbox", { name: "Workflow JSON" });
    const size = (await area.inputValue()).length;
    // The app's text area, then the floor: a bare text area of the same class and text put in its
    // place (the app's one hidden), which no script of the app listens to.
    for (const floor of [false, true]) {
      if (floor) {
        await area.evaluate((node) => {
          const bare = document.createElement("textarea");
          bare.className = node.className;
          bare.spellcheck = false;
          bare.value = node.value;
          bare.id = "bench-floor";
          node.after(bare);
          node.style.display = "none";
        });
      }
      const box = floor ? page.locator("#bench-floor") : area;
      // Typing goes into the value of the name near the top, where a person would edit it.
      const before = (await box.inputValue()).length;
      await box.evaluate((node) => {
        const at = node.value.indexOf('"Benchmark"') + 10;
        node.focus();
        node.setSelectionRange(at, at);
      });
      await page.evaluate((source) => (0, eval)(source)(), KEY_PROBE);
      for (let i = 0; i < keys + 5; i += 1) {
        await page.keyboard.press(i % 2 ? "Backspace" : "x");
        await page.waitForFunction((count) => globalThis.__keySamples.length >= count, i + 1);
      }
      // The first keys warm the page up; the check keeps a benchmark of a broken view from passing.
      const samples = (await page.evaluate(() => globalThis.__keySamples)).slice(5);
      if ((await box.inputValue()).length !== before + ((keys + 5) % 2)) throw new Error("the keys did not all reach the text area");
      const what = `${floor ? "bare text area" : "JSON view"}, ${(size / 1000).toFixed(1)} KB`;
      line(`${what}: keydown to input handled`, samples.map((sample) => sample.handled));
      line(`${what}: keydown to the next frame`, samples.map((sample) => sample.framed));
    }
  }
} finally {
  await close();
}
