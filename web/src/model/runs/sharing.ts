// Keeps the previous objects of a recomputed per-node map wherever nothing changed, so a card
// that selects its own entry re-renders only when its entry did.

/** Deep equality of plain data (JSON values and objects of them). */
export function sameData(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i += 1) if (!sameData(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  let count = 0;
  for (const key in x) {
    if (!Object.prototype.hasOwnProperty.call(x, key)) continue;
    count += 1;
    if (!Object.prototype.hasOwnProperty.call(y, key) || !sameData(x[key], y[key])) return false;
  }
  for (const key in y) if (Object.prototype.hasOwnProperty.call(y, key)) count -= 1;
  return count === 0;
}

/** `next` with every entry equal to the previous one replaced by it; `previous` itself when all are. */
export function reuseEqualEntries<K, V>(previous: ReadonlyMap<K, V>, next: Map<K, V>): ReadonlyMap<K, V> {
  let changed = previous.size !== next.size;
  for (const [key, value] of next) {
    const old = previous.get(key);
    if (old !== undefined && sameData(old, value)) next.set(key, old);
    else changed = true;
  }
  return changed ? next : previous;
}
