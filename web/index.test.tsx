// index.html carries the start-up screen so the window's first frame shows it before the script
// runs; it must be what StartupScreen renders, or the screen would change when the UI mounts.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { renderToStaticMarkup } from "react-dom/server";
import { expect, test } from "vitest";
import { StartupScreen } from "./src/features/setup/StartupScreen";

test("the page's start-up screen is the one the UI renders first", () => {
  const page = readFileSync(join(import.meta.dirname, "index.html"), "utf8");
  const root = /<div id="root">(.*)<\/div>\s*<\/body>/s.exec(page)?.[1];
  // React hoists a preload hint for the image; the page's own icon link already loads it.
  const rendered = renderToStaticMarkup(<StartupScreen error={null} />).replace(/^<link [^>]*\/>/, "");
  expect(root).toBe(rendered);
  expect(rendered).toContain("Starting Graph Ostrel");
});
