import { createContext, useContext, useRef, useSyncExternalStore, type ReactNode } from "react";
import type { Store } from "./store";
import type { Workspace, WorkspaceOperations } from "./workspace";
import type { WorkspaceState } from "./workspace-state";

const WorkspaceContext = createContext<Workspace | null>(null);

export function WorkspaceProvider({ workspace, children }: { workspace: Workspace; children: ReactNode }) {
  return <WorkspaceContext.Provider value={workspace}>{children}</WorkspaceContext.Provider>;
}

function useWorkspaceContext(): Workspace {
  const workspace = useContext(WorkspaceContext);
  if (!workspace) throw new Error("workspace hooks used outside a WorkspaceProvider");
  return workspace;
}

/**
 * The one way views read the workspace: the part a selector picks. The view re-renders only when
 * that part changes (by `isEqual`, identity unless given), not on every change of the workspace.
 */
export function useWorkspace<T>(selector: (state: WorkspaceState) => T, isEqual: (a: T, b: T) => boolean = Object.is): T {
  const { store } = useWorkspaceContext();
  const cache = useRef<{ state: WorkspaceState; selector: (state: WorkspaceState) => T; value: T } | null>(null);
  const snapshot = () => {
    const state = store.getState();
    const cached = cache.current;
    if (cached && cached.state === state && cached.selector === selector) return cached.value;
    const value = selector(state);
    if (cached && isEqual(cached.value, value)) {
      cache.current = { state, selector, value: cached.value };
      return cached.value;
    }
    cache.current = { state, selector, value };
    return value;
  };
  return useSyncExternalStore(store.subscribe, snapshot, snapshot);
}

/** The workspace's operations; stable for the workspace's lifetime. */
export function useOperations(): WorkspaceOperations {
  return useWorkspaceContext().ops;
}

/** For the few places that read the state at the moment of an event rather than render it. */
export function useWorkspaceStore(): Store<WorkspaceState> {
  return useWorkspaceContext().store;
}
