import { useState, useEffect } from "react";
import { ReactFlowProvider } from "@xyflow/react";
import type { DesktopConfiguration, DesktopStatus } from "./backend/replies";
import { NativeRuntime, type OstrelRuntime } from "./backend/runtime";
import { withStartupAnswers } from "./backend/startup-answers";
import { DesktopSetup } from "./features/setup/DesktopSetup";
import { DesktopTools } from "./features/setup/DesktopTools";
import { StartupScreen } from "./features/setup/StartupScreen";
import { Workspace } from "./features/workspace/Workspace";
import { errorMessage } from "./model/errors";
import { RuntimeProvider } from "./backend/RuntimeContext";
import { desktopHost } from "./host/bridge";
import { HostProvider } from "./host/HostContext";

/** The desktop application: the start-up screen, then the setup screen or the workspace. */
export function NativeApp() {
  const [runtime] = useState(() => new NativeRuntime());
  const [host] = useState(desktopHost);
  return (
    <HostProvider host={host}>
      <RuntimeProvider runtime={runtime}>
        <DesktopScreens runtime={runtime} />
      </RuntimeProvider>
    </HostProvider>
  );
}

const workspaceReady = (status: DesktopStatus) => status.onboarding_complete && status.vorn_run.available;

function DesktopScreens({ runtime }: { runtime: NativeRuntime }) {
  const [status, setStatus] = useState<DesktopStatus | null>(null);
  const [settings, setSettings] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The first workspace's opening calls, asked for with the start status that opens it.
  const [opening, setOpening] = useState<OstrelRuntime | null>(null);

  useEffect(() => {
    let live = true;
    runtime.status().then(
      (next) => {
        if (!live) return;
        if (workspaceReady(next)) setOpening(withStartupAnswers(runtime));
        setStatus(next);
      },
      (failure: unknown) => {
        if (live) setError(errorMessage(failure));
      },
    );
    return () => {
      live = false;
    };
  }, [runtime]);

  if (!status) return <StartupScreen error={error} />;

  const ready = workspaceReady(status);
  if (ready && !settings) {
    // The opening answers are taken once; a workspace opened again later asks the backend itself.
    return (
      <RuntimeProvider runtime={opening ?? runtime}>
        <ReactFlowProvider>
          <Workspace platform={status.platform} onOpenSettings={() => setSettings(true)} />
        </ReactFlowProvider>
      </RuntimeProvider>
    );
  }

  const save = async (configuration: DesktopConfiguration) => {
    setSaving(true);
    setError(null);
    try {
      setStatus(await runtime.configure(configuration));
      setSettings(false);
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setSaving(false);
    }
  };
  const cancel = () => {
    setError(null);
    setSettings(false);
  };

  return (
    <DesktopSetup
      status={status}
      settings={settings || status.onboarding_complete}
      saving={saving}
      error={error}
      onSave={save}
      onCancel={ready ? cancel : undefined}
      tools={<DesktopTools runtime={runtime} status={status} onStatus={setStatus} />}
    />
  );
}
