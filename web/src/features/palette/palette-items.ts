// The command palette's entries and how a query picks among them.

import type { ReactNode } from "react";

export interface PaletteItem {
  id: string;
  title: string;
  subtitle?: string;
  /** Key glyphs shown beside the item; never searched. */
  hint?: string;
  icon?: ReactNode;
  keywords?: string;
  /** An action whose operation this build does not offer yet: listed, but it does nothing. */
  disabled?: boolean;
  run: () => void;
}

export interface PaletteGroup {
  title: string;
  items: PaletteItem[];
}

/** The query's lower-case words; an empty list matches everything. */
export function paletteTokens(query: string): string[] {
  const trimmed = query.trim().toLowerCase();
  return trimmed === "" ? [] : trimmed.split(/\s+/);
}

// Items are rebuilt only when the palette's inputs change, so each one's text is lowered once and
// every keystroke after that only searches.
const searchTexts = new WeakMap<PaletteItem, string>();

function searchText(item: PaletteItem): string {
  let text = searchTexts.get(item);
  if (text === undefined) {
    text = [item.title, item.subtitle ?? "", item.keywords ?? ""].join(" ").toLowerCase();
    searchTexts.set(item, text);
  }
  return text;
}

export function paletteItemMatches(item: PaletteItem, tokens: readonly string[]): boolean {
  if (tokens.length === 0) return true;
  const text = searchText(item);
  return tokens.every((token) => text.includes(token));
}

/** The groups with their matching items, in order; groups left without one are dropped. */
export function filterPaletteGroups(groups: readonly PaletteGroup[], query: string): PaletteGroup[] {
  const tokens = paletteTokens(query);
  if (tokens.length === 0) return groups.filter((group) => group.items.length > 0);
  const visible: PaletteGroup[] = [];
  for (const group of groups) {
    const items = group.items.filter((item) => paletteItemMatches(item, tokens));
    if (items.length > 0) visible.push({ title: group.title, items });
  }
  return visible;
}

/** The index that counts as highlighted: past the end of the list the last item does. */
export function highlightedIndex(index: number, count: number): number {
  return count === 0 ? -1 : Math.min(Math.max(index, 0), count - 1);
}

/** Down moves one further (not past the last), Up one back (not before the first). */
export function moveHighlight(index: number, count: number, step: 1 | -1): number {
  const current = highlightedIndex(index, count);
  if (current < 0) return 0;
  return Math.min(Math.max(current + step, 0), count - 1);
}
