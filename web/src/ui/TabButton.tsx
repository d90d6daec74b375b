import type { ReactNode } from "react";

export interface TabButtonProps {
  selected: boolean;
  title?: string;
  onSelect(): void;
  children: ReactNode;
}

/** One tab of a tab list: marked selected for assistive technology and styled "active". */
export function TabButton({ selected, title, onSelect, children }: TabButtonProps) {
  return (
    <button type="button" role="tab" aria-selected={selected} title={title} className={selected ? "active" : undefined} onClick={onSelect}>
      {children}
    </button>
  );
}
