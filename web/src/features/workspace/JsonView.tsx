import { useLayoutEffect, useRef } from "react";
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

  const download = () => downloadFile(`${slug(name)}.${tab}.json`, new Blob([currentText()], { type: "application/json" }));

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
          <button type="button" className="secondary-button" onClick={download}>
            <Download {...ICON} />
            Download
          </button>
          <button type="button" className="primary-button" onClick={ops.jsonView.applyJsonView}>
            <Check {...ICON} />
            Apply
          </button>
        </div>
      </div>
      <JsonText store={store} label={tab === "workflow" ? "Workflow JSON" : "Inputs JSON"} onText={ops.jsonView.setJsonViewText} />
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
    ? { typed: state.jsonText, member: state.history.present.graph as unknown }
    : { typed: state.inputsText, member: state.history.present.inputs as unknown };
}

/**
 * The text area, left to the browser while typing: a keystroke goes to the store and renders
 * nothing (a controlled area of a large document costs a render and a rewrite of its whole text
 * per key). The area follows the store's text when that changes otherwise: another tab, Format,
 * Apply, a change of the document.
 */
function JsonText({ store, label, onText }: { store: Store<WorkspaceState>; label: string; onText(text: string): void }) {
  const area = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    const node = area.current!;
    let seen: ReturnType<typeof textSources> | null = null;
    const follow = () => {
      const sources = textSources(store.getState());
      if (seen !== null && sources.typed === seen.typed && sources.member === seen.member) return;
      seen = sources;
      // The document's own text is made only while the view shows it, and once per change.
      const text = sources.typed ?? prettyJson(sources.member);
      if (node.value !== text) node.value = text;
    };
    follow();
    return store.subscribe(follow);
  }, [store]);
  return <textarea ref={area} className="json-text" aria-label={label} spellCheck={false} onChange={(event) => onText(event.target.value)} />;
}
