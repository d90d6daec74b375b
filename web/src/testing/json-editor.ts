// The JSON view's editor in component tests: its whole text (it draws only the lines in view), and
// edits made as the editor's own input handling makes them, which jsdom cannot type.

import { EditorView } from "@codemirror/view";
import { screen } from "@testing-library/react";

/** The editor named `name` ("Workflow JSON", "Inputs JSON"), waited for: the view loads lazily. */
export async function jsonEditor(name: string): Promise<EditorView> {
  const content = await screen.findByRole("textbox", { name });
  const view = EditorView.findFromDOM(content.closest<HTMLElement>(".cm-editor")!);
  if (view === null) throw new Error(`${name} is not an editor`);
  return view;
}

export const editorText = (view: EditorView) => view.state.doc.toString();

/** Replaces the whole text, as a paste over everything does. */
export function pasteOver(view: EditorView, text: string) {
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text }, userEvent: "input.paste" });
}

/** Types `text` at `at` (the end by default), as one run of keys. */
export function typeAt(view: EditorView, text: string, at = view.state.doc.length) {
  view.dispatch({ changes: { from: at, insert: text }, selection: { anchor: at + text.length }, userEvent: "input.type" });
}
