import { useState, useEffect } from "react";
import { ReactFlowProvider } from "@xyflow/react";
import { errorMessage } from "./bridge";
import { DesktopSetup } from "./components/DesktopSetup";
import { DesktopTools } from "./components/DesktopTools";
import { StartupScreen } from "./components/StartupScreen";
import { Workspace } from "./components/Workspace";
import { NativeRuntime, type DesktopConfiguration, type DesktopStatus } from "./runtime";

/** The desktop application: the start-up screen, then the setup screen or the workspace. */
export function NativeApp() {
  const [runtime] = useState(() => new NativeRuntime());
  const [status, setStatus] = useState<DesktopStatus | null>(null);
  const [settings, setSettings] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    runtime.status().then(
      (next) => {
        if (live) setStatus(next);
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

  const ready = status.onboarding_complete && status.vorn_run.available;
  if (ready && !settings) {
    return (
      <ReactFlowProvider>
        <Workspace runtime={runtime} onOpenSettings={() => setSettings(true)} />
      </ReactFlowProvider>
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
