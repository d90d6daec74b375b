import { useEffect, useId, useRef, type ReactNode } from "react";
import { X } from "lucide-react";
import { IconButton } from "./IconButton";

export interface ModalDialogProps {
  heading: ReactNode;
  /** Accessible name of the heading's close button, e.g. "Close save dialog". */
  closeLabel: string;
  onClose(): void;
  children: ReactNode;
  /** The buttons along the bottom edge. */
  footer?: ReactNode;
  /** Wraps body and footer in a form whose submit calls this. */
  onSubmit?(): void;
  className?: string;
  /** False while the dialog must stay open: no close button, and Escape does nothing. */
  closable?: boolean;
  /** A press on the backdrop closes it too (while closable). */
  closeOnOutsideClick?: boolean;
}

/**
 * A modal dialog over a dimmed backdrop. It takes the focus when it opens (its first field, else
 * itself), gives it back when it closes, and Escape closes it.
 */
export function ModalDialog({ heading, closeLabel, onClose, children, footer, onSubmit, className, closable = true, closeOnOutsideClick = false }: ModalDialogProps) {
  const headingId = useId();
  const panel = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const field = panel.current?.querySelector<HTMLElement>("input, textarea, select");
    (field ?? panel.current)?.focus();
    return () => previous?.focus?.();
  }, []);

  const body = (
    <>
      <div className="dialog-body">{children}</div>
      {footer && <div className="dialog-footer">{footer}</div>}
    </>
  );

  return (
    <div
      className="dialog-backdrop"
      onMouseDown={(event) => {
        if (closeOnOutsideClick && closable && event.target === event.currentTarget) onClose();
      }}
    >
      <div
        ref={panel}
        className={className ? `dialog ${className}` : "dialog"}
        role="dialog"
        aria-modal="true"
        aria-labelledby={headingId}
        tabIndex={-1}
        onKeyDown={(event) => {
          if (event.key === "Escape") {
            // The workspace's own key listener would close it a second time.
            event.preventDefault();
            event.stopPropagation();
            if (closable) onClose();
          }
        }}
      >
        <header className="dialog-header">
          <h2 id={headingId}>{heading}</h2>
          {closable && <IconButton title={closeLabel} icon={<X size={16} aria-hidden="true" />} onClick={onClose} />}
        </header>
        {onSubmit ? (
          <form
            className="dialog-form"
            onSubmit={(event) => {
              event.preventDefault();
              onSubmit();
            }}
          >
            {body}
          </form>
        ) : (
          body
        )}
      </div>
    </div>
  );
}
