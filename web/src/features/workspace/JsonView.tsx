import { useLayoutEffect, useRef } from "react";
import { history, historyKeymap, isolateHistory, standardKeymap } from "@codemirror/commands";
import { Annotation, EditorState } from "@codemirror/state";
import { EditorView, keymap, type ViewUpdate } from "@codemirror/view";
import { Braces, Check, Copy, Download, Wand2 } from "lucide-react";
import { downloadFile } from "../../host/download";
import { slug } from "../../model/names";
import { jsonViewText, prettyJson } from "../../state/json-view";
import type { Store } from "../../state/store";
import { useOperations, useWorkspace, useWorkspaceStore } from "../../state/WorkspaceContext";
import type { JsonDocumentTab, WorkspaceState } from "../../state/workspace-state";
import { TabButton } from "../../ui/TabButton";

const ICON = { size: 15, "aria-hidden": true } as const;

const TABS: { tab: JsonDocumentTab; label: string }[] = [
  { tab: "workflow", label: "Workflow" },
  { tab: "inputs", label: "Inputs" },
];

/** The graph and the input values as editable JSON text. */
export function JsonView() {
  const ops = useOperations();
  const store = useWorkspaceStore();
  const tab = useWorkspace((state) => state.jsonDocument);
  const name = useWorkspace((state) => state.history.present.graph.name);
  const error = useWorkspace((state) => state.jsonError);
  // Read when used, so that no keystroke renders the view.
  const currentText = () => jsonViewText(store.getState());

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(currentText());
      ops.report.pushToast("success", "Copied", tab === "workflow" ? "Workflow JSON copied." : "Inputs JSON copied.");
    } catch (failure) {
      ops.report.showError("Copy failed", failure);
    }
  };

  const download = () =>
    downloadFile(`${slug(name)}.${tab}.json`, new Blob([currentText()], { type: "application/json" })).catch((failure: unknown) =>
      ops.report.showError("Download failed", failure),
    );

  return (
    <section className="json-view" aria-label="Graph JSON">
      <div className="json-toolbar">
        <div className="json-tabs" role="tablist" aria-label="JSON document">
          {TABS.map((option) => (
            <TabButton key={option.tab} selected={tab === option.tab} onSelect={() => ops.jsonView.selectJsonDocument(option.tab)}>
              {option.tab === "workflow" && <Braces {...ICON} />}
              {option.label}
            </TabButton>
          ))}
        </div>
        <div className="json-actions">
          <button type="button" className="secondary-button" onClick={ops.jsonView.formatJsonView}>
            <Wand2 {...ICON} />
            Format
          </button>
          <button type="button" className="secondary-button" onClick={() => void copy()}>
            <Copy {...ICON} />
            Copy
          </button>
          <button type="button" className="secondary-button" onClick={() => void download()}>
            <Download {...ICON} />
            Download
          </button>
          <button type="button" className="primary-button" onClick={ops.jsonView.applyJsonView}>
            <Check {...ICON} />
            Apply
          </button>
        </div>
      </div>
      <JsonText store={store} onText={ops.jsonView.setJsonViewText} />
      {error !== null && (
        <p className="json-error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}

/** The members the shown text comes from: typed text, else the document's own member. */
function textSources(state: WorkspaceState) {
  return state.jsonDocument === "workflow"
    ? { tab: state.jsonDocument, typed: state.jsonText, member: state.history.present.graph as unknown }
    : { tab: state.jsonDocument, typed: state.inputsText, member: state.history.present.inputs as unknown };
}

const LABELS: Record<JsonDocumentTab, string> = { workflow: "Workflow JSON", inputs: "Inputs JSON" };

/** The editor's own state for a text: its history starts here, under the tab's label. */
function editorState(text: string, tab: JsonDocumentTab, onText: (update: ViewUpdate) => void) {
  return EditorState.create({
    doc: text,
    extensions: [
      history(),
      // Only the editing keys: the workspace's own chords (Ctrl+Enter, Ctrl+K, Ctrl+S) stay its own.
      keymap.of([...historyKeymap, ...standardKeymap]),
      EditorState.tabSize.of(2),
      EditorView.lineWrapping,
      EditorView.darkTheme.of(true),
      // An editable element is in the tab order already; the index says so to the checkers that
      // look for keyboard access to the scrolled region by it.
      EditorView.contentAttributes.of({ "aria-label": LABELS[tab], spellcheck: "false", autocorrect: "off", autocapitalize: "off", tabindex: "0" }),
      EditorView.updateListener.of(onText),
    ],
  });
}

/** The change that turns `from` into `to`: the part between their common start and end. */
function changeBetween(from: string, to: string) {
  let start = 0;
  const shorter = Math.min(from.length, to.length);
  while (start < shorter && from.charCodeAt(start) === to.charCodeAt(start)) start += 1;
  let end = 0;
  while (end < shorter - start && from.charCodeAt(from.length - 1 - end) === to.charCodeAt(to.length - 1 - end)) end += 1;
  return { from: start, to: from.length - end, insert: to.slice(start, to.length - end) };
}

// Marks the editor's changes that came from the store, which the store need not be told of.
const fromStore = Annotation.define<boolean>();

/**
 * The text of the current tab in an editor that draws only the lines in view: a key costs the
 * same at 1 MB as at 1 KB, where a text area lays out and paints its whole text on every key.
 * A key goes to the store and renders nothing. The editor follows the store's text when that
 * changes otherwise: another tab, a change of the document (each starts its own undo history),
 * and Format (a step of that history, so that Ctrl+Z gives the typed text back).
 */
function JsonText({ store, onText }: { store: Store<WorkspaceState>; onText(text: string): void }) {
  const host = useRef<HTMLDivElement>(null);
  const report = useRef(onText);
  report.current = onText;
  useLayoutEffect(() => {
    // The text last sent to the store: when it comes back, the editor already shows it.
    let sent: string | null = null;
    const changed = (update: ViewUpdate) => {
      if (!update.docChanged || update.transactions.some((transaction) => transaction.annotation(fromStore))) return;
      sent = update.state.doc.toString();
      report.current(sent);
    };
    // The document's own text is made only while the view shows it, and once per change.
    const shown = (sources: ReturnType<typeof textSources>) => sources.typed ?? prettyJson(sources.member);
    let seen = textSources(store.getState());
    const view = new EditorView({ parent: host.current!, state: editorState(shown(seen), seen.tab, changed) });
    const follow = () => {
      const sources = textSources(store.getState());
      if (sources.tab === seen.tab && sources.typed === seen.typed && sources.member === seen.member) return;
      const fresh = sources.tab !== seen.tab || sources.member !== seen.member;
      seen = sources;
      if (fresh) {
        sent = null;
        view.setState(editorState(shown(sources), sources.tab, changed));
      } else if (sources.typed !== sent) {
        const text = shown(sources);
        const doc = view.state.doc.toString();
        // A step of its own, however soon after the last key.
        if (doc !== text) view.dispatch({ changes: changeBetween(doc, text), annotations: [fromStore.of(true), isolateHistory.of("full")] });
        sent = sources.typed;
      }
    };
    const unsubscribe = store.subscribe(follow);
    return () => {
      unsubscribe();
      view.destroy();
    };
  }, [store]);
  return <div ref={host} className="json-text" />;
}
