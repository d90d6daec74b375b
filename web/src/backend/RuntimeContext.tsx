import { createContext, useContext, type ReactNode } from "react";
import type { OstrelRuntime } from "./runtime";

const RuntimeContext = createContext<OstrelRuntime | null>(null);

export function RuntimeProvider({ runtime, children }: { runtime: OstrelRuntime; children: ReactNode }) {
  return <RuntimeContext.Provider value={runtime}>{children}</RuntimeContext.Provider>;
}

/** The backend the views talk to; tests provide their own. */
export function useRuntime(): OstrelRuntime {
  const runtime = useContext(RuntimeContext);
  if (!runtime) throw new Error("useRuntime outside a RuntimeProvider");
  return runtime;
}
