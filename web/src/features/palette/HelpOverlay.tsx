import { useEffect, useRef } from "react";
import { X } from "lucide-react";
import type { OstrelMode } from "../../model/modes";
import { IconButton } from "../../ui/IconButton";
import type { Chord } from "./hints";
import { useChordKeys } from "./PlatformContext";
import "./palette.css";

export interface ShortcutRow {
  keys: string[];
  label: string;
  proOnly?: boolean;
}

export function shortcutRows(keys: (chord: Chord) => string[]): ShortcutRow[] {
  return [
    { keys: keys("mod+k"), label: "Search actions, nodes, and templates" },
    { keys: keys("mod+s"), label: "Save workflow" },
    { keys: keys("mod+z"), label: "Undo" },
    { keys: keys("shift+mod+z"), label: "Redo" },
    { keys: keys("mod+enter"), label: "Run workflow" },
    { keys: ["1"], label: "Canvas view" },
    { keys: ["2"], label: "Program view", proOnly: true },
    { keys: ["3"], label: "JSON view", proOnly: true },
    { keys: ["4"], label: "Prepare view", proOnly: true },
    { keys: ["5"], label: "Runs view" },
    { keys: ["⌫"], label: "Delete selected canvas items" },
    { keys: ["?"], label: "Open shortcuts and tips" },
  ];
}

const CANVAS_TIPS = [
  "To add a node, drag it from the library onto the canvas.",
  "In the desktop app, drop files onto the canvas to create workflow inputs.",
  "To add a node at a specific position, double-click an empty area of the canvas.",
  "To connect nodes, drag from an output port to a compatible input port.",
  "To zoom, scroll or use the zoom controls. To pan, drag an empty area of the canvas.",
];

const MODE_NOTES: Record<OstrelMode, string> = {
  easy: "Easy mode shows templates and essential settings. The execution target stays visible in the toolbar.",
  pro: "Pro mode adds Program, Prepare, and JSON views, layout tools, cache settings, references, and secret references.",
};

export interface HelpOverlayProps {
  open: boolean;
  mode: OstrelMode;
  onClose(): void;
}

/** The keyboard shortcuts and pointer tips, over a dimmed backdrop that closes it when pressed. */
export function HelpOverlay({ open, mode, onClose }: HelpOverlayProps) {
  const keys = useChordKeys();
  const close = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (open) close.current?.focus();
  }, [open]);
  if (!open) return null;
  const rows = shortcutRows(keys).filter((row) => mode === "pro" || !row.proOnly);
  return (
    <div
      className="help-backdrop"
      onPointerDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div className="help" role="dialog" aria-label="Keyboard shortcuts">
        <header className="help-header">
          <h2>Shortcuts and tips</h2>
          <IconButton ref={close} title="Close help" icon={<X size={16} aria-hidden="true" />} onClick={onClose} />
        </header>
        <div className="help-columns">
          <section aria-labelledby="help-keyboard">
            <h3 id="help-keyboard">Keyboard</h3>
            <ul className="help-keys">
              {rows.map((row) => (
                <li key={row.label}>
                  <span className="help-key-group">
                    {row.keys.map((key, index) => (
                      <kbd key={index}>{key}</kbd>
                    ))}
                  </span>
                  <span>{row.label}</span>
                </li>
              ))}
            </ul>
          </section>
          <section aria-labelledby="help-canvas">
            <h3 id="help-canvas">Canvas</h3>
            <ul className="help-tips">
              {CANVAS_TIPS.map((tip) => (
                <li key={tip}>{tip}</li>
              ))}
            </ul>
            <p className="help-mode-note">{MODE_NOTES[mode]}</p>
          </section>
        </div>
      </div>
    </div>
  );
}
