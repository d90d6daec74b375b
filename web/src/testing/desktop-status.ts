// The desktop status the backend answers, for tests: a fresh install unless told otherwise.

import type { DesktopCommandStatus, DesktopStatus } from "../backend/replies";

export const UNSET_COMMAND: DesktopCommandStatus = { path: null, available: false, version: null, error: null };

export function desktopStatus(overrides: Partial<DesktopStatus> = {}): DesktopStatus {
  return {
    app_version: "0.3.5",
    platform: "linux",
    architecture: "x86_64",
    config_path: "/home/me/.config/ostrel/config.json",
    workspace: "/home/me/Ostrel",
    onboarding_complete: false,
    vorn_run: UNSET_COMMAND,
    workflow_tools: UNSET_COMMAND,
    ...overrides,
  };
}
