// The widget copies each of its handler props into its own store whenever one is a new function,
// and each copy wakes every drawn card's and edge's subscription. Handlers declared in a render are
// new functions on every render: the widget is given functions that stay the same instead, each
// calling the one of the latest render.

import { useMemo, useRef } from "react";

type Handlers = Record<string, (...args: never[]) => unknown>;
type Forward = (...args: unknown[]) => unknown;

/** Forwarders that stay the same objects for the component's life; the set of names must not change. */
export function forwarders<T extends Handlers>(latest: { current: T }): T {
  const stable: Record<string, Forward> = {};
  for (const name of Object.keys(latest.current)) stable[name] = (...args) => (latest.current[name] as Forward)(...args);
  return stable as unknown as T;
}

/** `handlers` as functions that stay the same from render to render. */
export function useStableHandlers<T extends Handlers>(handlers: T): T {
  const latest = useRef(handlers);
  latest.current = handlers;
  // eslint-disable-next-line react-hooks/exhaustive-deps
  return useMemo(() => forwarders(latest), []);
}
