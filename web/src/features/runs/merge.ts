// Successive inspections of one run merged into one: each reply carries only the last events
// of the log and the manifest as it stands, so the history seen so far is kept.

import { isPlainRecord, type JsonObject, type JsonValue } from "../../model/json";
import type { OstrelRun } from "../../model/records";

export const MAX_MERGED_EVENTS = 5000;

type Event = NonNullable<OstrelRun["events"]>[number];

// Sequences and list positions are kept apart: the seventh event of a reply without sequences is
// not the event numbered 7.
const eventKey = (event: Event, position: number): string =>
  typeof event.sequence === "number" ? `s${event.sequence}` : `p${position}`;

function mergeEvents(previous: readonly Event[], next: readonly Event[]): Event[] {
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
  return merged.length > MAX_MERGED_EVENTS ? merged.slice(merged.length - MAX_MERGED_EVENTS) : merged;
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
      merged[place] = { ...(merged[place] as JsonObject), ...(node as JsonObject) };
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
