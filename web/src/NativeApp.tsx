import { useEffect, useState } from "react";
import { errorMessage, invokeCommand } from "./bridge";
import { DesktopReady, type StartStatus } from "./components/DesktopReady";
import { StartupScreen } from "./components/StartupScreen";

function decodeStartStatus(value: unknown, path: string): StartStatus {
  if (typeof value !== "object" || value === null || Array.isArray(value)) {
    throw new Error(`Invalid ${path}: expected an object`);
  }
  const record = value as Record<string, unknown>;
  if (typeof record.app_version !== "string") {
    throw new Error(`Invalid ${path}.app_version: expected a string`);
  }
  return record as StartStatus;
}

/** The desktop application: asks the backend for its status once, then opens the app. */
export function NativeApp() {
  const [status, setStatus] = useState<StartStatus | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    invokeCommand("ostrel_status", undefined, decodeStartStatus).then(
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
  }, []);

  if (!status) return <StartupScreen error={error} />;
  return <DesktopReady status={status} onStatus={setStatus} />;
}
