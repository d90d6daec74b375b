// Copy-on-change helpers for the document's records: each returns its argument itself when
// nothing changed. Results share every unchanged part with their arguments and copy only the
// path to a change: the undo history holds a hundred documents of a thousand nodes, and deep
// copies would multiply its heap by as much.
//
// Records are copied with spreads and built with Object.fromEntries, never shrunk with `delete`
// nor grown by assigning new keys one by one: V8 turns a record of a thousand positions treated
// those ways into a dictionary several times the size, and every later copy of it (one per
// dragged card) stays one, where a compact record's copies all share one layout.

import type { EditorNodeState, EditorSidecar, WorkflowGraph, WorkflowNode } from "../documents";
import { memberOf, setMember } from "../json";

export type Position = { x: number; y: number };

export function hasMember(record: object | undefined, key: string): boolean {
  return record !== undefined && Object.prototype.hasOwnProperty.call(record, key);
}

// A computed key defines an own member even when it is "__proto__".
export function withMember<T>(record: Record<string, T>, key: string, value: T): Record<string, T> {
  return { ...record, [key]: value };
}

/** Members in `updates` replace the record's where they stand; the others are appended in order. */
export function withMembers<T>(record: Record<string, T>, updates: ReadonlyMap<string, T>): Record<string, T> {
  if (updates.size === 0) return record;
  const entries: [string, T][] = Object.keys(record).map((key) => [
    key,
    updates.has(key) ? updates.get(key)! : record[key]!,
  ]);
  for (const [key, value] of updates) if (!hasMember(record, key)) entries.push([key, value]);
  return Object.fromEntries(entries);
}

export function copyWithout<T>(record: Record<string, T>, skip: (key: string, value: T) => boolean): Record<string, T> {
  return Object.fromEntries(Object.entries(record).filter(([key, value]) => !skip(key, value)));
}

export function withoutMember<T>(record: Record<string, T>, key: string): Record<string, T>;
export function withoutMember<T>(record: Record<string, T> | undefined, key: string): Record<string, T> | undefined;
export function withoutMember<T>(record: Record<string, T> | undefined, key: string): Record<string, T> | undefined {
  if (!record || !hasMember(record, key)) return record;
  return copyWithout(record, (member) => member === key);
}

/** The member under `from` goes to `to` and becomes the last member. */
export function movedMember<T>(record: Record<string, T>, from: string, to: string): Record<string, T> {
  return { ...copyWithout(record, (key) => key === from || key === to), [to]: record[from]! };
}

/** The member under `from` is renamed `to` where it stands. */
export function renamedInPlace<T>(record: Record<string, T>, from: string, to: string): Record<string, T> {
  if (from === to || !hasMember(record, from)) return record;
  return Object.fromEntries(
    Object.entries(record).flatMap(([key, value]) => (key === to ? [] : [[key === from ? to : key, value] as const])),
  );
}

export function mapRecord<T>(record: Record<string, T>, change: (value: T, key: string) => T): Record<string, T>;
export function mapRecord<T>(
  record: Record<string, T> | undefined,
  change: (value: T, key: string) => T,
): Record<string, T> | undefined;
export function mapRecord<T>(
  record: Record<string, T> | undefined,
  change: (value: T, key: string) => T,
): Record<string, T> | undefined {
  if (!record) return record;
  let copy: Record<string, T> | undefined;
  for (const key of Object.keys(record)) {
    const value = record[key]!;
    const next = change(value, key);
    if (next !== value) setMember((copy ??= { ...record }), key, next);
  }
  return copy ?? record;
}

export function filterRecord<T>(record: Record<string, T>, keep: (value: T, key: string) => boolean): Record<string, T>;
export function filterRecord<T>(
  record: Record<string, T> | undefined,
  keep: (value: T, key: string) => boolean,
): Record<string, T> | undefined;
export function filterRecord<T>(
  record: Record<string, T> | undefined,
  keep: (value: T, key: string) => boolean,
): Record<string, T> | undefined {
  if (!record || Object.keys(record).every((key) => keep(record[key]!, key))) return record;
  return copyWithout(record, (key, value) => !keep(value, key));
}

/** `target` with the given members replaced; `target` itself when each already holds its value. */
export function withChanges<T extends object>(target: T, changes: Partial<T>): T {
  let copy: T | undefined;
  for (const key of Object.keys(changes) as (keyof T)[]) {
    const value = changes[key];
    if (value !== undefined && value !== target[key]) (copy ??= { ...target })[key] = value as T[keyof T];
  }
  return copy ?? target;
}

export function mapNodes(graph: WorkflowGraph, change: (node: WorkflowNode) => WorkflowNode): WorkflowGraph {
  let nodes: WorkflowNode[] | undefined;
  graph.nodes.forEach((node, index) => {
    const next = change(node);
    if (next !== node) (nodes ??= [...graph.nodes])[index] = next;
  });
  return nodes ? { ...graph, nodes } : graph;
}

export function replaceAll(list: readonly string[], from: string, to: string): string[] | undefined {
  return list.includes(from) ? list.map((entry) => (entry === from ? to : entry)) : undefined;
}

export function positionOf(sidecar: EditorSidecar, nodeId: string): EditorNodeState | undefined {
  return memberOf(sidecar.nodes, nodeId) as EditorNodeState | undefined;
}

export function moved<T extends EditorNodeState>(state: T | undefined, x: number, y: number): T | Position {
  return state ? { ...state, x, y } : { x, y };
}

/** The record without the given keys; the record itself when it holds none of them. */
export function withoutKeys<T>(record: Record<string, T>, keys: ReadonlySet<string>): Record<string, T>;
export function withoutKeys<T>(record: Record<string, T> | undefined, keys: ReadonlySet<string>): Record<string, T> | undefined;
export function withoutKeys<T>(record: Record<string, T> | undefined, keys: ReadonlySet<string>): Record<string, T> | undefined {
  if (!record || !Object.keys(record).some((key) => keys.has(key))) return record;
  return copyWithout(record, (key) => keys.has(key));
}
