// The two editor modes and the views of the workspace; some views exist in Pro mode only.

export type OstrelMode = "easy" | "pro";

export const OSTREL_VIEWS = ["app", "canvas", "board", "program", "json", "prepare", "runs", "catalog", "inspector"] as const;
export type OstrelView = (typeof OSTREL_VIEWS)[number];

const PRO_ONLY_VIEWS: ReadonlySet<OstrelView> = new Set(["program", "json", "prepare"]);

export function viewAvailableInMode(view: OstrelView, mode: OstrelMode): boolean {
  return mode === "pro" || !PRO_ONLY_VIEWS.has(view);
}

export function coerceViewForMode(view: OstrelView, mode: OstrelMode): OstrelView {
  return viewAvailableInMode(view, mode) ? view : "canvas";
}
