// Successive inspections of one run merged into one: each reply carries only the last events
// of the log and the manifest as it stands, so the history seen so far is kept.

import { isPlainRecord, type JsonObject, type JsonValue } from "../json";
import type { OstrelRun } from "../records";

export const MAX_MERGED_EVENTS = 5000;

type Event = NonNullable<OstrelRun["events"]>[number];

// Sequences and list positions are kept apart: the seventh event of a reply without sequences is
// not the event numbered 7.
const eventKey = (event: Event, position: number): string =>
  typeof event.sequence === "number" ? `s${event.sequence}` : `p${position}`;

function mergeByKey(previous: readonly Event[], next: readonly Event[]): Event[] {
  const merged: Event[] = [];
  const places = new Map<string, number>();
  for (const list of [previous, next]) {
    list.forEach((event, position) => {
      const key = eventKey(event, position);
      const place = places.get(key);
      if (place === undefined) {
        places.set(key, merged.length);
        merged.push(event);
      } else {
        merged[place] = event;
      }
    });
  }
  return merged;
}

// Merged lists known to be in strictly ascending sequence order, so the next merge need not check.
const ascendingLists = new WeakSet<readonly Event[]>();

function strictlyAscending(events: readonly Event[]): boolean {
  if (ascendingLists.has(events)) return true;
  let last = -Infinity;
  for (const event of events) {
    if (typeof event.sequence !== "number" || !(event.sequence > last)) return false;
    last = event.sequence;
  }
  return true;
}

function placeOf(events: readonly Event[], sequence: number, from: number): number {
  let low = from;
  let high = events.length - 1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    const found = events[middle].sequence!;
    if (found === sequence) return middle;
    if (found < sequence) low = middle + 1;
    else high = middle - 1;
  }
  return -1;
}

// The usual case, a window of the log that overlaps the end of what was seen, in the time of the
// window: replacements found by binary search, newer events appended. Null when the window does
// not fit that shape (an event missing in the middle would go to the end).
function mergeAscending(previous: readonly Event[], next: readonly Event[]): Event[] | null {
  const merged = previous.slice();
  let last = merged.length > 0 ? merged[merged.length - 1].sequence! : -Infinity;
  let from = 0;
  for (const event of next) {
    const sequence = event.sequence!;
    if (sequence > last) {
      merged.push(event);
      last = sequence;
      continue;
    }
    const place = placeOf(previous, sequence, from);
    if (place < 0) return null;
    merged[place] = event;
    from = place + 1;
  }
  return merged;
}

function mergeEvents(previous: readonly Event[], next: readonly Event[]): Event[] {
  const fast = strictlyAscending(previous) && strictlyAscending(next) ? mergeAscending(previous, next) : null;
  const merged = fast ?? mergeByKey(previous, next);
  const kept = merged.length > MAX_MERGED_EVENTS ? merged.slice(merged.length - MAX_MERGED_EVENTS) : merged;
  if (fast) ascendingLists.add(kept);
  return kept;
}

// A node reported with every member it had before needs no copy (the usual case).
function overlay(previous: JsonObject, next: JsonObject): JsonObject {
  for (const key in previous) {
    if (Object.prototype.hasOwnProperty.call(previous, key) && !Object.prototype.hasOwnProperty.call(next, key)) return { ...previous, ...next };
  }
  return next;
}

function mergeNodes(previous: JsonValue | undefined, next: JsonValue | undefined): JsonValue | undefined {
  if (!Array.isArray(previous) || !Array.isArray(next)) return next;
  const merged: JsonValue[] = [];
  const places = new Map<string, number>();
  for (const node of previous) {
    if (isPlainRecord(node) && typeof node.id === "string" && !places.has(node.id)) {
      places.set(node.id, merged.length);
      merged.push(node);
    }
  }
  for (const node of next) {
    const place = isPlainRecord(node) && typeof node.id === "string" ? places.get(node.id) : undefined;
    if (place === undefined) {
      if (isPlainRecord(node) && typeof node.id === "string") places.set(node.id, merged.length);
      merged.push(node);
    } else {
      merged[place] = overlay(merged[place] as JsonObject, node as JsonObject);
    }
  }
  return merged;
}

function mergeManifests(previous: JsonValue | undefined, next: JsonValue | undefined): JsonValue | undefined {
  if (next === undefined || next === null) return previous;
  if (!isPlainRecord(previous) || !isPlainRecord(next)) return next;
  const merged: JsonObject = { ...(previous as JsonObject), ...(next as JsonObject) };
  const nodes = mergeNodes(previous.nodes as JsonValue | undefined, next.nodes as JsonValue | undefined);
  if (nodes !== undefined) merged.nodes = nodes;
  return merged;
}

/** `next` with the events seen so far and the manifest built up over the replies. */
export function mergeRunUpdate(previous: OstrelRun | null | undefined, next: OstrelRun): OstrelRun {
  if (!previous || previous.id !== next.id) return next;
  const merged: OstrelRun = { ...next, events: mergeEvents(previous.events ?? [], next.events ?? []) };
  const manifest = mergeManifests(previous.manifest, next.manifest);
  if (manifest === undefined) delete merged.manifest;
  else merged.manifest = manifest;
  return merged;
}
