// The library's rules apart from React: its tabs, the tab it opens on, and the search and
// category filter of its node catalog.

import type { CatalogEntry } from "../../model/catalog";
import { categoryKey, categoryTitle, type CategoryKey } from "../../model/display";
import { providerId } from "../../model/graph";
import type { OstrelMode } from "../../model/modes";

export type LibraryTab = "nodes" | "inputs" | "templates" | "saved";
export type CategoryFilter = "all" | CategoryKey;

export const CATEGORY_ORDER: readonly CategoryKey[] = ["values", "text", "image", "video", "audio", "model", "dataset", "other"];

export function libraryTabs(mode: OstrelMode): LibraryTab[] {
  return mode === "easy" ? ["templates", "nodes", "inputs", "saved"] : ["nodes", "inputs", "templates", "saved"];
}

export const tabLabel = (tab: LibraryTab) => tab.charAt(0).toUpperCase() + tab.slice(1);

/** Until the user picks a tab it follows mode and templates; then it stays the user's. */
export function currentTab(picked: LibraryTab | null, mode: OstrelMode, templateCount: number): LibraryTab {
  if (picked !== null) return picked;
  return mode === "easy" && templateCount > 0 ? "templates" : "nodes";
}

export function entryMatches(entry: CatalogEntry, query: string): boolean {
  if (query === "") return true;
  const texts = [entry.kind, entry.title, entry.description ?? "", entry.category ?? "", providerId(entry)];
  return texts.some((text) => text.toLowerCase().includes(query));
}

export interface CatalogGroup {
  category: CategoryKey;
  title: string;
  entries: CatalogEntry[];
}

/** Matching entries by category, in catalog order within a group and the category order between. */
export function catalogGroups(catalog: readonly CatalogEntry[], search: string, filter: CategoryFilter): CatalogGroup[] {
  const query = search.trim().toLowerCase();
  const byCategory = new Map<CategoryKey, CatalogEntry[]>();
  for (const entry of catalog) {
    if (!entryMatches(entry, query)) continue;
    const key = categoryKey(entry.category);
    const list = byCategory.get(key);
    if (list) list.push(entry);
    else byCategory.set(key, [entry]);
  }
  return CATEGORY_ORDER.filter((key) => byCategory.has(key) && (filter === "all" || filter === key)).map((key) => ({
    category: key,
    title: categoryTitle(key),
    entries: byCategory.get(key)!,
  }));
}

/** The categories offered as filters: those of any catalog entry, whatever the search. */
export function filterCategories(catalog: readonly CatalogEntry[]): CategoryKey[] {
  const present = new Set(catalog.map((entry) => categoryKey(entry.category)));
  return CATEGORY_ORDER.filter((key) => present.has(key));
}
