import { CircleCheck, Info, TriangleAlert, X } from "lucide-react";
import type { ToastItem, ToastTone } from "../../state/workspace-state";
import { IconButton } from "../../ui/IconButton";

const TONE_ICONS: Record<ToastTone, typeof Info> = { success: CircleCheck, error: TriangleAlert, info: Info };

export interface ToastStackProps {
  toasts: readonly ToastItem[];
  onDismiss(id: number): void;
}

/** Outcomes of operations, newest last, at the bottom right above the drawer. */
export function ToastStack({ toasts, onDismiss }: ToastStackProps) {
  // The live region stays in the page while empty, so that the first toast is announced too.
  return (
    <div className="toast-stack" role="region" aria-label="Notifications" aria-live="polite">
      {toasts.map((toast) => {
        const Icon = TONE_ICONS[toast.tone];
        return (
          <div key={toast.id} className={`toast toast-${toast.tone}`}>
            <Icon size={16} aria-hidden="true" className="toast-icon" />
            <div className="toast-text">
              <strong>{toast.title}</strong>
              {toast.message && <p>{toast.message}</p>}
            </div>
            {toast.action && (
              <button
                type="button"
                className="secondary-button toast-action"
                onClick={() => {
                  onDismiss(toast.id);
                  toast.action!.run();
                }}
              >
                {toast.action.label}
              </button>
            )}
            <IconButton title="Dismiss notification" icon={<X size={14} aria-hidden="true" />} onClick={() => onDismiss(toast.id)} />
          </div>
        );
      })}
    </div>
  );
}
