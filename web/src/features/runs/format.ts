// The texts the run views write: elapsed times, progress, sizes and local times.

/** "<s> s" under a minute, else "<m> min <s> s"; none without a start or with a time that does not parse. */
export function elapsedLabel(start: string | undefined, end: string | undefined, now: number): string | undefined {
  if (start === undefined) return undefined;
  const from = Date.parse(start);
  const to = end === undefined ? now : Date.parse(end);
  if (Number.isNaN(from) || Number.isNaN(to)) return undefined;
  const seconds = Math.max(0, Math.floor((to - from) / 1000));
  return seconds < 60 ? `${seconds} s` : `${Math.floor(seconds / 60)} min ${seconds % 60} s`;
}

export function percentText(fraction: number): string {
  return `${Math.round(fraction * 100)}%`;
}

/** A phase word as the runtime writes it ("loading_model") shown as words. */
export function phaseText(phase: string): string {
  return phase.replace(/_/g, " ");
}

const BYTE_UNITS = ["B", "KB", "MB", "GB", "TB"];

export function formatBytes(bytes: number | undefined): string {
  if (bytes === undefined) return "Size unavailable";
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < BYTE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const digits = unit === 0 || value >= 10 ? 0 : 1;
  return `${value.toFixed(digits)} ${BYTE_UNITS[unit]}`;
}

const two = (value: number) => String(value).padStart(2, "0");

/** Local hours and minutes; the text itself when it is no time. */
export function localClock(time: string): string {
  const date = new Date(time);
  return Number.isNaN(date.getTime()) ? time : `${two(date.getHours())}:${two(date.getMinutes())}`;
}

/** Local date and time; the text itself when it is no time. */
export function localDateTime(time: string): string {
  const date = new Date(time);
  return Number.isNaN(date.getTime()) ? time : date.toLocaleString();
}
