import { memo, useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { Search } from "lucide-react";
import { filterPaletteGroups, highlightedIndex, moveHighlight, type PaletteGroup, type PaletteItem } from "./palette-items";
import "./palette.css";

export interface CommandPaletteProps {
  open: boolean;
  placeholder: string;
  groups: readonly PaletteGroup[];
  onClose(): void;
}

/** Searches actions, catalog nodes and templates; Enter or a click runs the highlighted item. */
export function CommandPalette({ open, ...rest }: CommandPaletteProps) {
  // Mounted afresh on every opening: the query starts empty and the first item highlighted.
  return open ? <OpenPalette {...rest} /> : null;
}

function OpenPalette({ placeholder, groups, onClose }: Omit<CommandPaletteProps, "open">) {
  const [query, setQuery] = useState("");
  const [index, setIndex] = useState(0);
  const panel = useRef<HTMLDivElement>(null);
  const search = useRef<HTMLInputElement>(null);

  const visible = useMemo(() => filterPaletteGroups(groups, query), [groups, query]);
  const items = useMemo(() => visible.flatMap((group) => group.items), [visible]);
  const highlighted = highlightedIndex(index, items.length);
  const highlightedItem = highlighted >= 0 ? items[highlighted] : undefined;

  useEffect(() => search.current?.focus(), []);

  useEffect(() => {
    if (!highlightedItem) return;
    document.getElementById(paletteOptionId(highlightedItem))?.scrollIntoView?.({ block: "nearest" });
  }, [highlightedItem]);

  // A press anywhere outside the panel closes it.
  useEffect(() => {
    const onPointerDown = (event: PointerEvent) => {
      if (panel.current && event.target instanceof Node && !panel.current.contains(event.target)) onClose();
    };
    window.addEventListener("pointerdown", onPointerDown, true);
    return () => window.removeEventListener("pointerdown", onPointerDown, true);
  }, [onClose]);

  const runItem = useCallback(
    (item: PaletteItem) => {
      if (item.disabled) return;
      // The action runs first, so a node item still finds the canvas point the palette opened at.
      item.run();
      onClose();
    },
    [onClose],
  );

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      setIndex(moveHighlight(index, items.length, event.key === "ArrowDown" ? 1 : -1));
    } else if (event.key === "Enter" && !event.metaKey && !event.ctrlKey) {
      event.preventDefault();
      if (highlightedItem) runItem(highlightedItem);
    } else if (event.key === "Escape") {
      onClose();
    }
  };

  let position = 0;
  return (
    <div className="palette-layer">
      <div className="palette" ref={panel} role="dialog" aria-label="Command palette">
        <label className="palette-search">
          <Search size={16} aria-hidden="true" />
          <input
            ref={search}
            type="text"
            aria-label="Search commands"
            placeholder={placeholder}
            value={query}
            spellCheck={false}
            autoComplete="off"
            role="combobox"
            aria-expanded="true"
            aria-controls="palette-list"
            aria-activedescendant={highlightedItem ? paletteOptionId(highlightedItem) : undefined}
            onChange={(event) => {
              setQuery(event.target.value);
              setIndex(0);
            }}
            onKeyDown={onKeyDown}
          />
        </label>
        <div className="palette-list" id="palette-list" role="listbox" aria-label="Commands">
          {items.length === 0 ? (
            <p className="palette-empty">No results for "{query}". Try another search.</p>
          ) : (
            visible.map((group) => (
              <div key={group.title} role="group" aria-label={group.title} className="palette-group">
                <div className="palette-group-title" aria-hidden="true">
                  {group.title}
                </div>
                {group.items.map((item) => {
                  const at = position++;
                  return (
                    <PaletteRow
                      key={item.id}
                      item={item}
                      index={at}
                      highlighted={at === highlighted}
                      onHighlight={setIndex}
                      onRun={runItem}
                    />
                  );
                })}
              </div>
            ))
          )}
        </div>
      </div>
    </div>
  );
}

// Item ids hold no white space, so each one makes a distinct element id.
const paletteOptionId = (item: PaletteItem) => `palette-${item.id}`;

interface PaletteRowProps {
  item: PaletteItem;
  index: number;
  highlighted: boolean;
  onHighlight(index: number): void;
  onRun(item: PaletteItem): void;
}

// Rows re-render only when their own highlight changes, so moving through a long catalog stays cheap.
const PaletteRow = memo(function PaletteRow({ item, index, highlighted, onHighlight, onRun }: PaletteRowProps) {
  return (
    <div
      id={paletteOptionId(item)}
      role="option"
      aria-selected={highlighted}
      aria-disabled={item.disabled || undefined}
      className={`palette-item${highlighted ? " highlighted" : ""}`}
      onPointerMove={() => {
        if (!highlighted) onHighlight(index);
      }}
      onClick={() => onRun(item)}
    >
      {item.icon && <span className="palette-item-icon">{item.icon}</span>}
      <span className="palette-item-text">
        <span className="palette-item-title">{item.title}</span>
        {item.subtitle && <span className="palette-item-subtitle">{item.subtitle}</span>}
      </span>
      {item.hint && <kbd className="palette-item-hint">{item.hint}</kbd>}
    </div>
  );
});
