// The small controls every inspector is made of: sections, rename boxes, switches and the select
// of reference options.

import { useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { flushSync } from "react-dom";
import { ChevronDown, ChevronRight } from "lucide-react";
import type { ReferenceOption } from "./arguments";
import { referenceSelectEntries } from "./arguments";

export interface InspectorSectionProps {
  title: string;
  count?: number;
  /** Open when first shown unless false; the state lasts as long as the inspector does. */
  initiallyOpen?: boolean;
  children: ReactNode;
}

export function InspectorSection({ title, count, initiallyOpen = true, children }: InspectorSectionProps) {
  const [open, setOpen] = useState(initiallyOpen);
  const Chevron = open ? ChevronDown : ChevronRight;
  return (
    <section className="inspector-section" aria-label={title}>
      <h3 className="inspector-section-head">
        <button type="button" aria-expanded={open} onClick={() => setOpen(!open)}>
          <Chevron size={14} aria-hidden="true" />
          <span>{title}</span>
        </button>
        {count !== undefined && <span className="inspector-count">{count}</span>}
      </h3>
      {open && <div className="inspector-section-body">{children}</div>}
    </section>
  );
}

const leaveOnEnter = (event: KeyboardEvent<HTMLInputElement>) => {
  if (event.key === "Enter") event.currentTarget.blur();
};

export interface RenameBoxProps {
  label: string;
  name: string;
  onRename(desired: string): void;
}

/**
 * A name applied when the box loses focus (Enter leaves it). A refused name stays in the box;
 * the owner shows a new box for each item, which starts from that item's name.
 */
export function RenameBox({ label, name, onRename }: RenameBoxProps) {
  const [text, setText] = useState(name);
  return (
    <input
      type="text"
      aria-label={label}
      value={text}
      spellCheck={false}
      onChange={(event) => setText(event.target.value)}
      onKeyDown={leaveOnEnter}
      onBlur={() => {
        if (text !== name) onRename(text);
      }}
    />
  );
}

export interface KeyBoxProps {
  label: string;
  name: string;
  onRename(desired: string): void;
}

/** A key applied when the box loses focus; afterwards the box shows the key as it then stands. */
export function KeyBox({ label, name, onRename }: KeyBoxProps) {
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <input
      type="text"
      aria-label={label}
      value={draft ?? name}
      spellCheck={false}
      onFocus={() => setDraft(name)}
      onChange={(event) => setDraft(event.target.value)}
      onKeyDown={leaveOnEnter}
      onBlur={() => {
        if (draft !== null && draft !== name) onRename(draft);
        setDraft(null);
      }}
    />
  );
}

export interface SwitchProps {
  label: string;
  checked: boolean;
  onChange(checked: boolean): void;
}

export function Switch({ label, checked, onChange }: SwitchProps) {
  return (
    <button type="button" role="switch" className="inspector-switch" aria-label={label} aria-checked={checked} onClick={() => onChange(!checked)}>
      <span className="inspector-switch-track" aria-hidden="true" />
      {checked ? "On" : "Off"}
    </button>
  );
}

export interface ReferenceSelectProps {
  label: string;
  options: readonly ReferenceOption[];
  current: string;
  onChoose(reference: string): void;
}

/**
 * Above this many entries a reference select holds only its chosen one until the user reaches for
 * it. In the window each option costs the web view about 17 µs to build and lay out, so the
 * thousands of outputs of a large graph would cost a click on a card over 100 ms; 200 stay
 * within about 3 ms, which a node with a few reference arguments can afford on every show.
 */
export const LAZY_SELECT_ENTRIES = 200;

// What a select without compatible references holds.
const NO_REFERENCES: readonly ReferenceOption[] = [{ value: "", label: "No compatible references" }];

const sameEntries = (a: readonly ReferenceOption[], b: readonly ReferenceOption[]) =>
  a.length === b.length && a.every((entry, i) => entry.value === b[i]!.value && entry.label === b[i]!.label);

// Every option in one insertion. Through React each option is a fiber of its own, inserted one at
// a time: 6,667 of them cost about 160 ms in the window, against about 25 ms for this.
function writeOptions(select: HTMLSelectElement, entries: readonly ReferenceOption[]) {
  const fragment = select.ownerDocument.createDocumentFragment();
  for (const entry of entries) {
    const option = select.ownerDocument.createElement("option");
    option.value = entry.value;
    option.textContent = entry.label;
    fragment.append(option);
  }
  select.replaceChildren(fragment);
}

/**
 * The reference options, holding the current reference; a lone entry says when there are none.
 * A long list is filled when the select is focused, pressed or sent a key (before the list opens
 * or a key moves through it), and stays filled while the select lasts.
 *
 * The component writes the options itself (React renders none) and rewrites them when they
 * change; React owns the value, which it sets over whatever options the select holds.
 */
export function ReferenceSelect({ label, options, current, onChoose }: ReferenceSelectProps) {
  const [reached, setReached] = useState(false);
  const select = useRef<HTMLSelectElement>(null);
  const written = useRef<readonly ReferenceOption[]>([]);
  // The entries (referenceSelectEntries) always hold the current reference, so an unfilled select
  // shows it as a filled one would; they are made only for a filled one, a long list being copied.
  const listed = options.filter((option) => option.value === current);
  const count = options.length === 0 ? 0 : options.length + (listed.length > 0 ? 0 : 1);
  const none = count === 0;
  const filled = reached || count <= LAZY_SELECT_ENTRIES;
  const shown = none ? NO_REFERENCES : filled ? referenceSelectEntries(options, current) : listed.length > 0 ? listed : [{ value: current, label: current }];
  const value = none ? "" : current;
  useLayoutEffect(() => {
    const element = select.current!;
    if (!sameEntries(written.current, shown)) {
      writeOptions(element, shown);
      written.current = shown;
      // Written after React set the value over the options it replaced.
      element.value = value;
    }
  });
  // Synchronous, so the list the event's own default action opens or moves through is already whole.
  const reach = reached || none ? undefined : () => flushSync(() => setReached(true));
  return (
    <select
      ref={select}
      aria-label={label}
      disabled={none}
      value={value}
      onChange={(event) => onChoose(event.target.value)}
      onFocus={reach}
      onPointerDown={reach}
      onKeyDown={reach}
    />
  );
}

/** A labelled row of an inspector: the label above its control. */
export function InspectorRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="inspector-row">
      <span className="inspector-row-label">{label}</span>
      {children}
    </div>
  );
}
