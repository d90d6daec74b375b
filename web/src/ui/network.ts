// What a catalog entry declares about network access, as the cards and the library show it.

import type { CatalogEntry } from "../model/catalog";

export type NetworkState = "required" | "local" | "unknown";

export interface NetworkRequirement {
  label: string;
  detail: string;
  state: NetworkState;
}

const REQUIRED: NetworkRequirement = {
  label: "Internet required",
  detail: "The provider declares network access for this node.",
  state: "required",
};
const LOCAL: NetworkRequirement = {
  label: "Local processing",
  detail: "The provider declares no network access. Install its models and dependencies before going offline.",
  state: "local",
};
const UNKNOWN: NetworkRequirement = {
  label: "Network unspecified",
  detail: "The provider has not declared its network requirement. Check preflight before relying on offline execution.",
  state: "unknown",
};

export function networkRequirement(entry: CatalogEntry | undefined): NetworkRequirement {
  const access = entry?.requirements?.network_access;
  return access === true ? REQUIRED : access === false ? LOCAL : UNKNOWN;
}
