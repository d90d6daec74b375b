// The page the real-window benchmarks drive: the application under WebKitWebDriver, started on a
// document as its recovery copy, and the in-page probes of canvas-probe.mjs run inside it.
import { appBinary } from "../../tests/e2e/support.mjs";
import { Session } from "../../tests/e2e/webdriver.mjs";
import { DRAWN_PROBE } from "./canvas-probe.mjs";

const RECOVERY_KEY = "vorn.graph-ostrel.recovery.v1";
// The page's policy forbids eval: the probe's source goes into the driver's script itself.
const runner = (probe) => `const done = arguments[arguments.length - 1];
(${probe})(arguments[0]).then(done, (error) => done({ error: String(error) }));`;

/** Runs a probe (the source of an async function expression) in the page and answers its result. */
export async function run(session, probe, options = {}) {
  const result = await session.executeAsync(runner(probe), [options]);
  if (result && result.error) throw new Error(result.error);
  return result;
}

export const ready = (session) => session.waitFor("return document.querySelector('.health-word')?.textContent === 'Ready'", { timeout: 120000 });

/**
 * A start of the application whose recovery copy is `document`, in Pro mode with both panels
 * folded, once its cards are drawn (unless `drawn` is false: DRAWN_PROBE waits for workflow cards
 * alone). Browser storage outlives a restart: a first start writes the copy, and the second opens it.
 */
export async function startWith(driver, document, { drawn = true } = {}) {
  const first = await Session.create(driver, { binary: appBinary });
  await ready(first);
  await first.execute(
    `localStorage.clear();
     localStorage.setItem("vorn-ostrel-mode", "pro");
     localStorage.setItem("vorn-ostrel-left-collapsed", "1");
     localStorage.setItem("vorn-ostrel-right-collapsed", "1");
     localStorage.setItem(arguments[0], arguments[1]);`,
    [RECOVERY_KEY, JSON.stringify(document)],
  );
  await first.end();
  const session = await Session.create(driver, { binary: appBinary });
  await session.send("POST", "/timeouts", { script: 900000 });
  const drawnAt = drawn ? await run(session, DRAWN_PROBE, { timeout: 60000 }) : null;
  await ready(session);
  return { session, drawnAt };
}
