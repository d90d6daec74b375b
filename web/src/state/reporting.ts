// The two reporting channels of every workspace operation: toasts and the diagnostics drawer,
// plus the one busy label shared by every backend operation.

import { errorMessage } from "../model/errors";
import type { Store } from "./store";
import type { ToastAction, ToastItem, ToastTone, WorkspaceState } from "./workspace-state";

export const TOAST_LIMIT = 4;
export const ERROR_TOAST_MS = 6000;
export const TOAST_MS = 3600;

export interface Reporting {
  pushToast(tone: ToastTone, title: string, message?: string, action?: ToastAction): void;
  dismissToast(id: number): void;
  /** A blocker diagnostic replacing the list, the drawer opened, and an error toast. */
  showError(title: string, error: unknown): void;
  /**
   * Runs one backend operation under its busy label. Overlapping operations share the slot: the
   * later label replaces the earlier one, and whichever ends first clears it.
   */
  withBusy<T>(label: string, work: () => Promise<T>): Promise<T>;
}

export function createReporting(store: Store<WorkspaceState>): Reporting {
  let toastCounter = 0;

  const dismissToast = (id: number) => {
    store.setState((state) => {
      const toasts = state.toasts.filter((toast) => toast.id !== id);
      return toasts.length === state.toasts.length ? {} : { toasts };
    });
  };

  const pushToast = (tone: ToastTone, title: string, message?: string, action?: ToastAction) => {
    toastCounter += 1;
    const id = toastCounter;
    const toast: ToastItem = { id, tone, title };
    if (message !== undefined) toast.message = message;
    if (action !== undefined) toast.action = action;
    store.setState((state) => ({ toasts: [...state.toasts.slice(-(TOAST_LIMIT - 1)), toast] }));
    setTimeout(() => dismissToast(id), tone === "error" ? ERROR_TOAST_MS : TOAST_MS);
  };

  const showError = (title: string, error: unknown) => {
    const message = errorMessage(error);
    store.setState({
      diagnosticTitle: title,
      diagnostics: [{ severity: "blocker", title, message }],
      drawerOpen: true,
    });
    pushToast("error", title, message);
  };

  const withBusy = async <T,>(label: string, work: () => Promise<T>): Promise<T> => {
    store.setState({ busy: label });
    try {
      return await work();
    } finally {
      store.setState({ busy: null });
    }
  };

  return { pushToast, dismissToast, showError, withBusy };
}
