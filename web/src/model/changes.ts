// Which members an edit replaced when it copied a large record or list: a comparison of the copy
// with the one it came from (or with one a few copies back) then looks at those members only,
// where it would otherwise walk every member of both. A drop of one card copies the map of every
// card's position, a key typed into a node's field the list of nodes; the history compares the
// copy with the present one and the dirty check with the saved one, both in proportion to what
// the edit changed. A list's members are named by their index.

// The record a copy was made from is held weakly: a copy must not keep every older map alive.
interface Derivation {
  readonly base: WeakRef<object>;
  readonly replaced: readonly string[];
}

const derivations = new WeakMap<object, Derivation>();

/** How many copies back a comparison looks for the other record before it walks every member. */
const MAX_LINKS = 128;

/**
 * Records that `copy` holds the members of `base` under the same keys (or indexes) in the same
 * order, each the very value `base` holds, except those under `replaced` (keys `base` has too).
 */
export function noteReplacedMembers(copy: object, base: object, replaced: readonly string[]): void {
  if (copy !== base) derivations.set(copy, { base: new WeakRef(base), replaced });
}

function replacedSince(record: object, ancestor: object): Set<string> | null {
  const keys = new Set<string>();
  let at: object | undefined = record;
  for (let links = 0; links < MAX_LINKS; links += 1) {
    const derivation = derivations.get(at);
    if (derivation === undefined) return null;
    for (const key of derivation.replaced) keys.add(key);
    at = derivation.base.deref();
    if (at === undefined) return null;
    if (at === ancestor) return keys;
  }
  return null;
}

/**
 * The keys under which `a` and `b` may hold different values, when one was copied from the other
 * (directly or through a few recorded copies) with every other member kept as it was; else null,
 * and only a walk of every member tells.
 */
export function replacedBetween(a: object, b: object): ReadonlySet<string> | null {
  return replacedSince(b, a) ?? replacedSince(a, b);
}
