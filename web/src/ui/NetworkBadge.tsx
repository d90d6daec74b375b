import { memo } from "react";
import type { CatalogEntry } from "../model/catalog";
import { networkRequirement } from "./network";

/** The entry's network requirement as small text, its detail as the tooltip. */
export const NetworkBadge = memo(function NetworkBadge({ entry }: { entry: CatalogEntry | undefined }) {
  const { label, detail, state } = networkRequirement(entry);
  return (
    <span className={`network-badge ${state}`} title={detail}>
      {label}
    </span>
  );
});
