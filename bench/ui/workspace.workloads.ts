// Workspace workloads: undo and redo through the store on a large document, and one palette
// keystroke over every command with a large catalog.
import { decodeCatalogCommand } from "../../web/src/backend/replies";
import type { OstrelRuntime } from "../../web/src/backend/runtime";
import { paletteGroups } from "../../web/src/features/palette/palette-groups";
import { chordHint } from "../../web/src/features/palette/hints";
import { filterPaletteGroups, type PaletteGroup } from "../../web/src/features/palette/palette-items";
import { decodeWorkflowGraph } from "../../web/src/model/documents";
import { createSidecar } from "../../web/src/model/graph";
import { RECOVERY_KEY } from "../../web/src/model/history";
import { memoryStorage } from "../../web/src/testing/memory-storage";
import { createWorkspace, type Workspace } from "../../web/src/state/workspace";
import { catalogReply, graphReply } from "./replies.workloads";

type Time = (prepare: () => unknown, work: (input: never) => number) => Promise<unknown>;

// A workspace on a 1,000-node document with one edit behind it (to undo) or one undone (to redo).
function workspaceWithStep(undone: boolean): Workspace {
  const storage = memoryStorage();
  const graph = decodeWorkflowGraph(graphReply(1000));
  storage.setItem(RECOVERY_KEY, JSON.stringify({ graph, inputs: { prompt: "a fox" }, sidecar: createSidecar() }));
  const workspace = createWorkspace({} as OstrelRuntime, storage);
  const present = workspace.store.getState().history.present.graph;
  workspace.ops.document.setGraph({ ...present, nodes: present.nodes.map((node, i) => (i === 500 ? { ...node, arguments: { ...node.arguments, seed: 1 } } : node)) });
  if (undone) workspace.ops.document.undo();
  return workspace;
}

function step(workspace: Workspace, direction: "undo" | "redo"): number {
  const before = workspace.store.getState().history;
  workspace.ops.document[direction]();
  const after = workspace.store.getState().history;
  return after === before ? -1 : after.present.graph.nodes.length;
}

function palette(): PaletteGroup[] {
  const catalog = decodeCatalogCommand(catalogReply(2000), "IPC ostrel_catalog").result?.nodes ?? [];
  const none = () => {};
  return paletteGroups({
    scope: "all",
    mode: "pro",
    catalog,
    templates: [{ id: "tone-demo", title: "Tone demo", description: "A tone", tags: ["audio"] }],
    executor: "local",
    hint: (chord) => chordHint(chord, "linux"),
    actions: {
      runGraph: none,
      showView: none,
      validate: none,
      preflight: none,
      save: none,
      open: none,
      importProject: none,
      exportProject: none,
      newWorkflow: none,
      undo: none,
      redo: none,
      switchMode: none,
      openHelp: none,
    },
    addNode: none,
    loadTemplate: none,
  });
}

// The query as it stands after the keystroke; it matches a few hundred of the entries.
const keystroke = (groups: PaletteGroup[]) => filterPaletteGroups(groups, "kind1 image").reduce((count, group) => count + group.items.length, 0) || -1;

export async function workspaceWorkloads(time: Time): Promise<Record<string, unknown>> {
  const warm = palette();
  keystroke(warm);
  return {
    "undo one step, 1,000-node document, through the store": await time(() => workspaceWithStep(false), (w: Workspace) => step(w, "undo")),
    "redo one step, 1,000-node document, through the store": await time(() => workspaceWithStep(true), (w: Workspace) => step(w, "redo")),
    "palette keystroke, 2,000-entry catalog, first after opening": await time(palette, keystroke),
    "palette keystroke, 2,000-entry catalog, later ones": await time(() => warm, keystroke),
  };
}
