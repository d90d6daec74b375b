// The flow of the active edges' dashes: the 7/6 pattern moves one period every 0.9 s, in a few
// steps set by a timer. A CSS animation of the dash offset has the browser make a frame at the
// display's rate for as long as a node is selected, and where the page is composited on the
// processor (no GPU driver) each frame costs tens of milliseconds; a step costs one frame.

/** One period of the dash pattern (7 drawn, 6 gap), in the edge's units. */
export const FLOW_PERIOD = 13;
export const FLOW_CYCLE_MS = 900;
export const FLOW_STEPS = 4;
const STEP_MS = FLOW_CYCLE_MS / FLOW_STEPS;

/** The custom property the edge style sheet takes the dash offset from. */
export const FLOW_PROPERTY = "--edge-flow-offset";

/** The dash offset at a time (ms): the pattern moves from the source towards the target. */
export function flowOffset(now: number): string {
  const step = Math.floor(now / STEP_MS) % FLOW_STEPS;
  return `${step === 0 ? 0 : -(step * FLOW_PERIOD) / FLOW_STEPS}px`;
}

/**
 * Moves the dash offset on each of `targets` (looked up at each step: the widget owns those
 * elements) while the page is shown, its window has the focus and the system allows motion; still
 * dashes otherwise. Answers the stop.
 */
export function startEdgeFlow(targets: () => Iterable<ElementCSSInlineStyle>): () => void {
  const motion = window.matchMedia?.("(prefers-reduced-motion: reduce)");
  let focused = document.hasFocus();
  let timer: ReturnType<typeof setTimeout> | undefined;

  const step = () => {
    const now = performance.now();
    const offset = flowOffset(now);
    for (const target of targets()) target.style.setProperty(FLOW_PROPERTY, offset);
    // At the next step's start, so that a late timer does not hold a step twice as long.
    timer = setTimeout(step, STEP_MS - (now % STEP_MS) + 1);
  };
  const update = () => {
    const flowing = focused && document.visibilityState === "visible" && !motion?.matches;
    if (flowing && timer === undefined) step();
    if (!flowing && timer !== undefined) {
      clearTimeout(timer);
      timer = undefined;
    }
  };
  const onFocus = () => {
    focused = true;
    update();
  };
  const onBlur = () => {
    focused = false;
    update();
  };

  window.addEventListener("focus", onFocus);
  window.addEventListener("blur", onBlur);
  document.addEventListener("visibilitychange", update);
  motion?.addEventListener("change", update);
  update();
  return () => {
    window.removeEventListener("focus", onFocus);
    window.removeEventListener("blur", onBlur);
    document.removeEventListener("visibilitychange", update);
    motion?.removeEventListener("change", update);
    clearTimeout(timer);
    timer = undefined;
  };
}
