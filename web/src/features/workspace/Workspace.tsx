import { useEffect, useState } from "react";
import { useRuntime } from "../../backend/RuntimeContext";
import { useOptionalHost } from "../../host/HostContext";
import { browserStorage } from "../../state/storage";
import { createWorkspace } from "../../state/workspace";
import { WorkspaceProvider } from "../../state/WorkspaceContext";
import { canvasCardBoxes } from "../canvas/card-boxes";
import { PlatformProvider } from "../palette/PlatformContext";
import { useTypingSteps } from "./useTypingSteps";
import { useCloseGuard, useRecoveryFlush, useWindowKeys } from "./useWindowKeys";
import { WorkspaceFrame } from "./WorkspaceFrame";

export interface WorkspaceProps {
  /** Replaces the workspace by the desktop settings; the top bar offers it only when given. */
  onOpenSettings?: () => void;
  /** The platform the desktop status reported; key hints follow it. */
  platform: string;
}

/** The editor shell shown once setup is complete: one workspace for as long as it is shown. */
export function Workspace({ onOpenSettings, platform }: WorkspaceProps) {
  const runtime = useRuntime();
  const [workspace] = useState(() => createWorkspace(runtime, browserStorage(), canvasCardBoxes));
  const { store, ops } = workspace;

  useEffect(() => {
    void ops.environment.loadEnvironment();
    void ops.runs.loadRuns();
  }, [ops]);
  useWindowKeys(store, ops);
  useCloseGuard(store, ops, useOptionalHost());
  useRecoveryFlush(ops);
  useTypingSteps(ops);

  return (
    <WorkspaceProvider workspace={workspace}>
      <PlatformProvider platform={platform}>
        <WorkspaceFrame onOpenSettings={onOpenSettings} />
      </PlatformProvider>
    </WorkspaceProvider>
  );
}
