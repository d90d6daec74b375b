import { useState } from "react";

export interface NumberBoxProps {
  value: number | undefined;
  /** The typed text after every change the browser accepts as a number or as empty. */
  onText(text: string): void;
  ariaLabel?: string;
  className?: string;
  min?: number;
  max?: number;
  step?: number | "any";
  placeholder?: string;
  readOnly?: boolean;
}

/**
 * A number box that keeps what is being typed ("1.", "-", an emptied box whose owner writes a
 * fallback) while it has focus; without focus it shows the value it is given, always, so a value
 * put back from outside (undo, another editor) is never hidden behind an earlier draft.
 */
export function NumberBox({ value, onText, ariaLabel, className, min, max, step, placeholder, readOnly }: NumberBoxProps) {
  const shown = value === undefined ? "" : String(value);
  // The typed text, held only between focus and blur.
  const [draft, setDraft] = useState<string | null>(null);
  const text = draft ?? shown;
  return (
    <input
      type="number"
      className={className}
      aria-label={ariaLabel}
      value={text}
      min={min}
      max={max}
      step={step}
      placeholder={placeholder}
      readOnly={readOnly}
      onFocus={() => setDraft(shown)}
      onBlur={() => setDraft(null)}
      onChange={(event) => {
        const next = event.target.value;
        setDraft(next);
        // Text the browser cannot read as a number arrives as "" with badInput: not a clearing.
        if (event.target.validity?.badInput) return;
        onText(next);
      }}
    />
  );
}
