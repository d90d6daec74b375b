// What the window benchmarks read of processes from /proc.
import { readFileSync, readdirSync } from "node:fs";
import { setTimeout as sleep } from "node:timers/promises";

// Proportional set size: shared pages (the WebKit library maps into every process) are split
// between the processes that share them, so a sum over processes counts each page once.
export function proportionalKiB(pid) {
  return Number(/^Pss:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))?.[1] ?? 0);
}

/** Every live process's parent, by pid. */
export function parents() {
  const found = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      found.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // Gone meanwhile.
    }
  }
  return found;
}

/** `pid` and every process below it. */
export function tree(pid) {
  const parentOf = parents();
  const found = [pid];
  for (let i = 0; i < found.length; i += 1) for (const [child, parent] of parentOf) if (parent === found[i]) found.push(child);
  return found;
}

export const nameOf = (pid) => readFileSync(`/proc/${pid}/comm`, "utf8").trim();

/** Processor time used so far by these processes (all their threads), in clock ticks of 10 ms. */
export function cpuTicks(pids) {
  let ticks = 0;
  for (const pid of pids) {
    try {
      const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // Gone meanwhile.
    }
  }
  return ticks;
}

export async function waitForExit(pid) {
  for (;;) {
    try {
      process.kill(pid, 0);
    } catch {
      return;
    }
    await sleep(20);
  }
}
