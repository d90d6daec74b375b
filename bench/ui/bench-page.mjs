// The page the Chromium benchmarks drive: a set-up home on the fake runtime, ostrel-harness
// serving the UI as the shell does, and one headless Chromium page of the given size.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { binDir, sourceDir, startHarness } from "../../tests/e2e/support.mjs";

const { chromium } = createRequire(join(sourceDir, "web/package.json"))("playwright-core");

/** `close` ends the browser and the harness and removes the home. */
export async function openBenchPage({ name, width = 1920, height = 1080, args = [] }) {
  const home = mkdtempSync(join(tmpdir(), `ostrel-${name}-`));
  const appData = join(home, "app-data");
  mkdirSync(appData);
  writeFileSync(
    join(appData, "config.json"),
    JSON.stringify({ schema_version: 1, onboarding_complete: true, workspace: join(home, "workspace"), vorn_run_command: join(binDir, "fake-vorn-run") }),
  );
  const harness = await startHarness(appData, { FAKE_VORN_STATE_DIR: join(home, "fake-state") });
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", ...args],
  });
  const page = await browser.newPage({ viewport: { width, height } });
  page.setDefaultTimeout(60000);
  // A document changed by the bench asks before a reload leaves it.
  page.on("dialog", (dialog) => void (dialog.type() === "beforeunload" ? dialog.accept() : dialog.dismiss()));
  return {
    harness,
    browser,
    page,
    async close() {
      await browser.close();
      await harness.stop();
      rmSync(home, { recursive: true, force: true });
    },
  };
}

export const RECOVERY_KEY = "vorn.graph-ostrel.recovery.v1";

/**
 * Browser storage as the next load reads it: Pro mode, both side panels folded, and `text` (when
 * given) as the recovery copy.
 */
export async function seedStorage(page, text) {
  await page.evaluate(
    ([key, copy]) => {
      // A recovery copy the last page still owed is written now, not over this one on the reload.
      window.dispatchEvent(new Event("pagehide"));
      localStorage.clear();
      localStorage.setItem("vorn-ostrel-mode", "pro");
      localStorage.setItem("vorn-ostrel-left-collapsed", "1");
      localStorage.setItem("vorn-ostrel-right-collapsed", "1");
      if (copy) localStorage.setItem(key, copy);
    },
    [RECOVERY_KEY, text],
  );
}
