import { Clock } from "lucide-react";
import { useEffect, useState } from "react";
import { elapsedLabel } from "./format";

const TICK_MS = 1000;

/** The current time, refreshed every second while `active`. */
export function useNow(active: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), TICK_MS);
    return () => clearInterval(timer);
  }, [active]);
  return now;
}

export interface ElapsedTimeProps {
  start?: string;
  /** Without an end the time runs to now. */
  end?: string;
  /** Ticks once a second while set. */
  active: boolean;
}

export function ElapsedTime({ start, end, active }: ElapsedTimeProps) {
  // A node waiting to start shows no time, so it need not tick (a large graph has many).
  const now = useNow(active && start !== undefined);
  const label = elapsedLabel(start, active ? undefined : end, now);
  if (label === undefined) return null;
  return (
    <span className="elapsed-time">
      <Clock size={12} aria-hidden="true" />
      {label}
    </span>
  );
}
