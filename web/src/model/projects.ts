// The projects area's rules: names and paths made from a graph's name, the package file, the
// publish form, and which document a whole-document replacement puts in place.

import type { OstrelDocument, OstrelProjectPackage, WorkflowGraph } from "./documents";
import { slug } from "./names";

/** The publish form as typed: the tags are one comma-separated text. */
export interface PublishDraft {
  template_id: string;
  title: string;
  description: string;
  tags: string;
}

/** What publishing a template sends beside the graph and its inputs. */
export interface TemplatePublication {
  template_id: string;
  title: string;
  description: string;
  tags: string[];
}

/** Where the first save of a document proposes to put it. */
export const firstSavePath = (graphName: string) => `workflows/${slug(graphName)}`;

export const packageFileName = (graphName: string) => `${slug(graphName)}.vorngraph.json`;

/** The package file's text: two-space JSON and one final newline, so equal documents give equal files. */
export const packageText = (projectPackage: OstrelProjectPackage) => `${JSON.stringify(projectPackage, null, 2)}\n`;

/** The Tags field: comma-separated, each piece trimmed, empty pieces dropped. */
export function parseTags(text: string): string[] {
  return text
    .split(",")
    .map((tag) => tag.trim())
    .filter((tag) => tag !== "");
}

export function publishDefaults(graph: WorkflowGraph): PublishDraft {
  return {
    template_id: slug(graph.name),
    title: graph.name,
    description: `Reusable ${graph.name} workflow.`,
    tags: "",
  };
}

export function publication(draft: PublishDraft): TemplatePublication {
  return { template_id: draft.template_id, title: draft.title, description: draft.description, tags: parseTags(draft.tags) };
}

export const templateHeading = (graph: WorkflowGraph) => graph.name || "Workflow template";

/** A project's modification time as a date in the user's format; a text that is no time stays as it is. */
export function projectDate(modifiedAt: string, locales?: Intl.LocalesArgument): string {
  const date = new Date(modifiedAt);
  return Number.isNaN(date.getTime()) ? modifiedAt : date.toLocaleDateString(locales);
}

/** The info toast an imported graph gets when it names models that are not installed; none otherwise. */
export function missingModelsNotice(missing: readonly string[]): { title: string; message: string } | null {
  if (missing.length === 0) return null;
  return {
    title:
      missing.length === 1
        ? "This graph needs a model you haven\u2019t installed"
        : `This graph needs ${missing.length} models you haven\u2019t installed`,
    message: `${missing.join(", ")}. Choose another model on the node or use an executor with the required model.`,
  };
}

/** The ways a whole new document comes in. */
export type Replacement = "open" | "import" | "template" | "comfy";

/** Only an opened project counts as saved: what came from elsewhere has not been saved here yet. */
export const REPLACEMENT_SAVED: Readonly<Record<Replacement, boolean>> = {
  open: true,
  import: false,
  template: false,
  comfy: false,
};

/** The document a replacement puts in place: a template or a Comfy import never brings a program. */
export function replacementDocument(kind: Replacement, source: OstrelDocument): OstrelDocument {
  const { graph, inputs, sidecar, program } = source;
  const keepsProgram = kind === "open" || kind === "import";
  return keepsProgram && program !== undefined ? { graph, inputs, sidecar, program } : { graph, inputs, sidecar };
}
