import { useMemo } from "react";
import { Braces, Check, Copy, Download, Wand2 } from "lucide-react";
import { downloadFile } from "../../host/download";
import { slug } from "../../model/names";
import { useOperations, useWorkspace } from "../../state/WorkspaceContext";
import type { JsonDocumentTab } from "../../state/workspace-state";
import { TabButton } from "../../ui/TabButton";

const ICON = { size: 15, "aria-hidden": true } as const;

const TABS: { tab: JsonDocumentTab; label: string }[] = [
  { tab: "workflow", label: "Workflow" },
  { tab: "inputs", label: "Inputs" },
];

/** The graph and the input values as editable JSON text. */
export function JsonView() {
  const ops = useOperations();
  const tab = useWorkspace((state) => state.jsonDocument);
  const typed = useWorkspace((state) => (state.jsonDocument === "workflow" ? state.jsonText : state.inputsText));
  const member = useWorkspace((state) => (state.jsonDocument === "workflow" ? state.history.present.graph : state.history.present.inputs));
  const name = useWorkspace((state) => state.history.present.graph.name);
  const error = useWorkspace((state) => state.jsonError);
  // The document's own text is made only while this view shows it, and once per change.
  const text = useMemo(() => typed ?? JSON.stringify(member, null, 2), [typed, member]);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text);
      ops.pushToast("success", "Copied", tab === "workflow" ? "Workflow JSON copied." : "Inputs JSON copied.");
    } catch (failure) {
      ops.showError("Copy failed", failure);
    }
  };

  const download = () => downloadFile(`${slug(name)}.${tab}.json`, new Blob([text], { type: "application/json" }));

  return (
    <section className="json-view" aria-label="Graph JSON">
      <div className="json-toolbar">
        <div className="json-tabs" role="tablist" aria-label="JSON document">
          {TABS.map((option) => (
            <TabButton key={option.tab} selected={tab === option.tab} onSelect={() => ops.selectJsonDocument(option.tab)}>
              {option.tab === "workflow" && <Braces {...ICON} />}
              {option.label}
            </TabButton>
          ))}
        </div>
        <div className="json-actions">
          <button type="button" className="secondary-button" onClick={ops.formatJsonView}>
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
          <button type="button" className="primary-button" onClick={ops.applyJsonView}>
            <Check {...ICON} />
            Apply
          </button>
        </div>
      </div>
      <textarea
        className="json-text"
        aria-label={tab === "workflow" ? "Workflow JSON" : "Inputs JSON"}
        spellCheck={false}
        value={text}
        onChange={(event) => ops.setJsonViewText(event.target.value)}
      />
      {error !== null && (
        <p className="json-error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}
