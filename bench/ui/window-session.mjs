// Shared by the benchmarks in the real window (WebKitGTK through WebKitWebDriver): in-page probes
// run through the driver, and a start of the application on a document as its recovery copy.
import { RECOVERY_KEY, appBinary } from "../../tests/e2e/support.mjs";
import { setTimeout as sleep } from "node:timers/promises";
import { Session } from "../../tests/e2e/webdriver.mjs";
import { DRAWN_PROBE } from "./canvas-probe.mjs";

// The page's policy forbids eval: the probe's source goes into the driver's script itself.
const runner = (probe) => `const done = arguments[arguments.length - 1];
(${probe})(arguments[0]).then(done, (error) => done({ error: String(error) }));`;

/** Runs a probe (the source of an async function expression) in the page; answers its result. */
export async function runProbe(session, probe, options = {}) {
  const result = await session.executeAsync(runner(probe), [options]);
  if (result && result.error) throw new Error(result.error);
  return result;
}

/** How long a first session stays after seeding storage. */
export const SEED_SETTLE_MS = 3000;

/**
 * Ends a first session's seeding script. That page holds a clean new document, which keeps storage
 * in step by removing the recovery copy whenever a write of it falls due: it is left unable to
 * remove the copy it did not write. A seeded copy missing at the next start opens a new document,
 * a blank canvas.
 */
export const KEEP_SEEDED_COPY = `{ const removeItem = Storage.prototype.removeItem;
  Storage.prototype.removeItem = function (key) { if (key !== ${JSON.stringify(RECOVERY_KEY)}) removeItem.call(this, key); }; }`;

export const workspaceReady = (session, timeout = 120000) =>
  session.waitFor("return document.querySelector('.health-word')?.textContent === 'Ready'", { timeout });

/**
 * A session of the application (`binary`, the build's unless told) started on `document` (or on a
 * new one, when null) in Pro mode with the side panels folded, the right one open if `inspector`:
 * browser storage outlives a restart, so a first start writes them and the one answered reads them.
 */
export async function seededSession(driver, document, { binary = appBinary, inspector = false } = {}) {
  const first = await Session.create(driver, { binary });
  await workspaceReady(first);
  await first.execute(
    `localStorage.clear();
     localStorage.setItem("vorn-ostrel-mode", "pro");
     localStorage.setItem("vorn-ostrel-left-collapsed", "1");
     localStorage.setItem("vorn-ostrel-right-collapsed", arguments[2] ? "0" : "1");
     if (arguments[1]) localStorage.setItem(arguments[0], arguments[1]);
     ${KEEP_SEEDED_COPY}`,
    [RECOVERY_KEY, document ? (typeof document === "string" ? document : JSON.stringify(document)) : null, inspector],
  );
  // Storage may not have written the copy yet when the window goes (a start in four or so lost it).
  await sleep(SEED_SETTLE_MS);
  await first.end();
  const session = await Session.create(driver, { binary });
  await session.send("POST", "/timeouts", { script: 900000 });
  return session;
}

/**
 * `seededSession` on a document, once its graph is drawn (unless `drawn` is false: DRAWN_PROBE
 * waits for workflow cards alone) and the workspace ready; with the time from navigation to drawn.
 */
export async function startOnDocument(driver, document, { timeout = 60000, drawn = true } = {}) {
  const session = await seededSession(driver, document);
  try {
    const drawnAt = drawn ? await runProbe(session, DRAWN_PROBE, { timeout }) : null;
    await workspaceReady(session, timeout * 2);
    return { session, drawnAt };
  } catch (error) {
    await session.end();
    throw error;
  }
}
