// The JSON view's editing: the texts of its two tabs, Format and Apply. A text that does not
// parse or decode only sets the view's error line; the document stays as it was.

import { decodeWorkflowGraph, type InputValues, type WorkflowGraph } from "../model/documents";
import { decodeJsonObject, parseJsonValue, type JsonValue } from "../model/json";
import { errorMessage } from "../model/errors";
import { shareUnchanged } from "../model/history";
import type { DocumentOperations } from "./document";
import type { Reporting } from "./reporting";
import type { Store } from "./store";
import { documentOf, type JsonDocumentTab, type WorkspaceState } from "./workspace-state";

export interface JsonViewOperations {
  selectJsonDocument(tab: JsonDocumentTab): void;
  setJsonViewText(text: string): void;
  formatJsonView(): void;
  applyJsonView(): void;
}

export const prettyJson = (value: unknown) => JSON.stringify(value, null, 2);

/** The text the current tab edits: typed text, else the document's own member. */
export function jsonViewText(state: WorkspaceState): string {
  const document = documentOf(state);
  if (state.jsonDocument === "workflow") return state.jsonText ?? prettyJson(document.graph);
  return state.inputsText ?? prettyJson(document.inputs);
}

/**
 * Reads a tab's text as what that tab holds: a workflow graph, or an object of input values.
 * Gives the parsed text as it stands and the decoded value; throws the message the error line shows.
 */
export function readJsonTab(tab: JsonDocumentTab, text: string): { parsed: JsonValue; value: WorkflowGraph | InputValues } {
  if (tab === "workflow") {
    const parsed = parseJsonValue(text, "workflow JSON");
    return { parsed, value: decodeWorkflowGraph(parsed) };
  }
  const parsed = parseJsonValue(text, "inputs JSON");
  return { parsed, value: decodeJsonObject(parsed, "inputs JSON") };
}

export function createJsonViewOperations(
  store: Store<WorkspaceState>,
  document: DocumentOperations,
  report: Reporting,
): JsonViewOperations {
  const textMember = (tab: JsonDocumentTab) => (tab === "workflow" ? "jsonText" : "inputsText");

  return {
    selectJsonDocument: (jsonDocument) => store.setState({ jsonDocument, jsonError: null }),
    setJsonViewText: (text) => store.setState((state) => ({ [textMember(state.jsonDocument)]: text })),

    formatJsonView() {
      const state = store.getState();
      try {
        // The text keeps what was typed, members a graph does not know included.
        const { parsed } = readJsonTab(state.jsonDocument, jsonViewText(state));
        store.setState({ [textMember(state.jsonDocument)]: prettyJson(parsed), jsonError: null });
      } catch (error) {
        store.setState({ jsonError: errorMessage(error) });
      }
    },

    applyJsonView() {
      const state = store.getState();
      const tab = state.jsonDocument;
      let value: WorkflowGraph | InputValues;
      try {
        value = readJsonTab(tab, jsonViewText(state)).value;
      } catch (error) {
        store.setState({ jsonError: errorMessage(error) });
        return;
      }
      // What the text left as it was stays the document's own, so that the canvas draws again only
      // what changed, after the Apply and after its undo.
      const present = documentOf(state);
      if (tab === "workflow") document.setGraph(shareUnchanged(present.graph, value as WorkflowGraph));
      else document.setInputs(shareUnchanged(present.inputs, value as InputValues));
      // An apply that changes nothing still leaves the typed text: drop it so the view shows the
      // document's own text again.
      store.setState({ [textMember(tab)]: null, jsonError: null, view: "canvas" });
      report.pushToast("success", "JSON applied", tab === "workflow" ? "Workflow updated." : "Input values updated.");
    },
  };
}
