// The page's entry: the styles, then the application's code once the first frame is drawn. The
// start-up screen is in the page's markup, so that frame shows it without waiting for the bundle
// to be evaluated (a tenth of a second and more on a busy machine).
import "@xyflow/react/dist/style.css";
import "./styles.css";
import "./ui/ui.css";

let started = false;
function start() {
  if (started) return;
  started = true;
  void import("./boot");
}

// A hidden page draws no frame: it starts at once, or as soon as it is hidden.
if (document.visibilityState === "hidden") start();
else {
  document.addEventListener("visibilitychange", start, { once: true });
  requestAnimationFrame(() => setTimeout(start));
}
