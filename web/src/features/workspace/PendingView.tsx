import type { OstrelView } from "../../model/modes";

// Temporary: the views that later parts of the workspace build show their name until they land.
const VIEW_NAMES: Record<OstrelView, string> = {
  app: "App",
  canvas: "Canvas",
  board: "Board",
  program: "Program",
  json: "JSON",
  prepare: "Prepare",
  runs: "Runs",
  catalog: "Library",
  inspector: "Inspector",
};

export function PendingView({ view }: { view: OstrelView }) {
  const name = VIEW_NAMES[view];
  return (
    <section className="pending-view" role="region" aria-label={name}>
      <p>{name}</p>
    </section>
  );
}
