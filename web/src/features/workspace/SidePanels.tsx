import { InspectorPanel } from "../inspectors/InspectorPanel";

// The two side columns: the library's and the inspector's.

export { LibraryColumn } from "../library/Library";

export function InspectorColumn() {
  return <InspectorPanel landmark="aside" />;
}
