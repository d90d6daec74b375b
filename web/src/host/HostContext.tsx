import { createContext, useContext, type ReactNode } from "react";
import type { Host } from "./bridge";

const HostContext = createContext<Host | null>(null);

export function HostProvider({ host, children }: { host: Host; children: ReactNode }) {
  return <HostContext.Provider value={host}>{children}</HostContext.Provider>;
}

/** The shell's dialog, scale factor and file drops, as the app was given them. */
export function useHost(): Host {
  const host = useContext(HostContext);
  if (!host) throw new Error("useHost outside a HostProvider");
  return host;
}

/** The host where the app has one; none in a plain page, where there are no desktop drops. */
export function useOptionalHost(): Host | null {
  return useContext(HostContext);
}
