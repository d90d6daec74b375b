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
 * A number box that keeps what is being typed ("1.", "-") while the value it stands for has not
 * changed or while the box has focus (an emptied box whose owner writes a fallback stays empty
 * for the next digit), and follows the value when it changes elsewhere (undo, the inspector).
 */
export function NumberBox({ value, onText, ariaLabel, className, min, max, step, placeholder, readOnly }: NumberBoxProps) {
  const shown = value === undefined ? "" : String(value);
  const [draft, setDraft] = useState({ text: shown, from: shown });
  const [focused, setFocused] = useState(false);
  // A new value from outside replaces the draft, unless the draft already reads as it.
  const text = focused || draft.from === shown || (draft.text !== "" && Number(draft.text) === value) ? draft.text : shown;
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
      onFocus={() => {
        setFocused(true);
        setDraft({ text, from: shown });
      }}
      onBlur={() => setFocused(false)}
      onChange={(event) => {
        const next = event.target.value;
        setDraft({ text: next, from: shown });
        // Text the browser cannot read as a number arrives as "" with badInput: not a clearing.
        if (event.target.validity?.badInput) return;
        onText(next);
      }}
    />
  );
}
