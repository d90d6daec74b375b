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

/**
 * The window's width class: "narrow" up to 680 px, "medium" up to 1080 px, "wide" beyond. It
 * decides which side columns the frame shows, and so which views stand in for them.
 */
export type WindowWidth = "narrow" | "medium" | "wide";

/** The library and the inspector are views of their own only while their column is not shown. */
export function viewAvailableAtWidth(view: OstrelView, width: WindowWidth): boolean {
  if (view === "catalog") return width === "narrow";
  if (view === "inspector") return width !== "wide";
  return true;
}

/** A view whose tab the window's width takes away gives way to the canvas, the workspace's first view. */
export function coerceViewForWidth(view: OstrelView, width: WindowWidth): OstrelView {
  return viewAvailableAtWidth(view, width) ? view : "canvas";
}
