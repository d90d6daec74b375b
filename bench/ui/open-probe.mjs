// The opening of a document with every card in view, timed inside the page by its frames: when
// the cards first show (the frame drawn after the low-detail layer holds its picture), when every
// card's wrapper is in the widget, the longest frame, and the end of the last long frame. The
// times are from navigation; a probe started late sees the time it waited as one frame.

/** Answers { started, shown, admitted, longest, lastOver100, lastOver1000, over1000, frames }. */
export const OPEN_PROBE = `async ({ count, copyKey, settle = 3000, timeout = 180000 }) => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const wrappers = document.getElementsByClassName("react-flow__node");
  const started = performance.now();
  const frames = [started];
  let shownAt = -1;
  let admittedAt = -1;
  for (;;) {
    const now = await frame();
    frames.push(now);
    const layer = document.querySelector("canvas.low-detail-layer");
    // Seen in this frame's callback, it is on the screen once the frame is drawn: at the next one.
    // The canvas is sized as its picture is handed to it: until then it has the default 300 x 150.
    if (shownAt < 0 && layer && (layer.width !== 300 || layer.height !== 150)) shownAt = frames.length;
    if (admittedAt < 0 && wrappers.length >= count) admittedAt = frames.length;
    if (shownAt >= 0 && admittedAt >= 0 && frames.length > Math.max(shownAt, admittedAt) && now - frames[Math.max(shownAt, admittedAt)] > settle) break;
    // A start that found no recovery copy opened a new document: no card will come.
    if (copyKey && wrappers.length === 0 && now - started > 10000 && localStorage.getItem(copyKey) === null) throw new Error("the page holds no recovery copy: it opened a new document");
    if (now - started > timeout) throw new Error(\`the cards were not all drawn in time: \${wrappers.length} wrappers, shown at \${frames[shownAt]}, \${frames.length} frames\`);
  }
  let longest = 0;
  let lastOver100 = 0;
  let lastOver1000 = 0;
  let over1000 = 0;
  for (let i = 1; i < frames.length; i += 1) {
    const length = frames[i] - frames[i - 1];
    longest = Math.max(longest, length);
    if (length > 100) lastOver100 = frames[i];
    if (length > 1000) {
      lastOver1000 = frames[i];
      over1000 += 1;
    }
  }
  return { started, shown: frames[shownAt], admitted: frames[admittedAt], longest, lastOver100, lastOver1000, over1000, frames: frames.length };
}`;
