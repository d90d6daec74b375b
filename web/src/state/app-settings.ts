// The App view's settings in the sidecar: its title and tagline, and each form field's
// visibility, lock, label and place in the form. Each edit is one commit.

import { moveAppField, withAppFieldSetting, withAppText } from "../model/app-mode";
import type { EditorAppField, EditorSidecar, OstrelDocument } from "../model/documents";
import { withChanges } from "../model/editing/records";
import type { WorkspaceKit } from "./kit";

export interface AppSettingsOperations {
  setAppText(member: "title" | "tagline", text: string): void;
  /** Merges the changes into the input's field setting. */
  setAppField(name: string, changes: EditorAppField): void;
  /** One place earlier (-1) or later (+1) in the form; nothing for a field outside it or at its end. */
  moveAppField(name: string, direction: -1 | 1): void;
}

export function createAppSettingsOperations({ document: doc }: Pick<WorkspaceKit, "document">): AppSettingsOperations {
  // A null sidecar is an edit that does not apply.
  const editSidecar = (edit: (current: OstrelDocument) => EditorSidecar | null) =>
    doc.commit((current) => {
      const sidecar = edit(current);
      return sidecar ? withChanges(current, { sidecar }) : current;
    });
  return {
    setAppText: (member, text) => editSidecar(({ sidecar }) => withAppText(sidecar, member, text)),
    setAppField: (name, changes) => editSidecar(({ sidecar }) => withAppFieldSetting(sidecar, name, changes)),
    moveAppField: (name, direction) => editSidecar(({ graph, sidecar }) => moveAppField(graph, sidecar, name, direction)),
  };
}
