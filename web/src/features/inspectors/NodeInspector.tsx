// The inspector of one graph node: identity, arguments, execution settings, the reusable value
// of a value node, outputs and deletion. Shown anew for each node, so its sections and boxes
// start afresh per node and persist across edits of the same one.

import { useMemo, useState } from "react";
import { Plus, Trash2 } from "lucide-react";
import type { CatalogEntry } from "../../model/catalog";
import type { CachePolicy, WorkflowGraph, WorkflowNode } from "../../model/documents";
import { splitFieldsForMode } from "../../model/display";
import { catalogEntryFor } from "../../model/graph";
import type { OstrelMode } from "../../model/modes";
import type { ModelChoices } from "../models/ModelSelect";
import { IconButton } from "../../ui/IconButton";
import { NumberBox } from "../../ui/NumberBox";
import { isValueNodeKind, nodeReferenceOptions, valueNodeConsumers } from "./arguments";
import { ArgumentField } from "./ArgumentField";
import { InspectorRow, InspectorSection, RenameBox } from "./controls";
import {
  ATTEMPTS_RANGE,
  CACHE_CHOICES,
  TIMEOUT_MINIMUM,
  shownAttempts,
  shownCache,
  shownTimeout,
  withAttempts,
  withCache,
  withTimeout,
} from "./execution-settings";

export interface NodeCallbacks {
  onUpdateNode(node: WorkflowNode): void;
  onPromoteArgument(nodeId: string, argumentName: string): void;
  onInlineMaterial(valueNodeId: string, consumerNodeId?: string): void;
  onRenameNode(nodeId: string, desiredId: string): void;
  onDeleteNode(nodeId: string): void;
  onAddOutput(nodeId: string, outputName: string): void;
}

export interface NodeInspectorProps extends NodeCallbacks {
  graph: WorkflowGraph;
  catalog: readonly CatalogEntry[];
  node: WorkflowNode;
  mode: OstrelMode;
  models?: ModelChoices;
}

export function NodeInspector(props: NodeInspectorProps) {
  const { catalog, node, mode, onRenameNode, onDeleteNode } = props;
  const entry = catalogEntryFor(node, catalog);
  const pro = mode === "pro";
  return (
    <div className="node-inspector">
      {!pro && entry?.description && <p className="inspector-note">{entry.description}</p>}
      {pro && (
        <InspectorSection title="Identity">
          <InspectorRow label="Node ID">
            <RenameBox label="Node ID" name={node.id} onRename={(desired) => onRenameNode(node.id, desired)} />
          </InspectorRow>
          <InspectorRow label="Kind">
            <code className="inspector-fixed">{node.kind}</code>
          </InspectorRow>
          {node.provider !== undefined && (
            <InspectorRow label="Provider">
              <code className="inspector-fixed">{node.provider}</code>
            </InspectorRow>
          )}
        </InspectorSection>
      )}
      <NodeArguments {...props} entry={entry} />
      {pro && <ExecutionSection {...props} />}
      {isValueNodeKind(node.kind) && <ReusableValueSection {...props} />}
      {pro && entry && <OutputsSection {...props} entry={entry} />}
      <button type="button" className="secondary-button danger-button" onClick={() => onDeleteNode(node.id)}>
        <Trash2 size={14} aria-hidden="true" />
        Delete node
      </button>
    </div>
  );
}

function NodeArguments({ graph, catalog, node, mode, entry, models, onUpdateNode, onPromoteArgument }: NodeInspectorProps & { entry: CatalogEntry | undefined }) {
  const [advancedOpen, setAdvancedOpen] = useState(false);
  // Each key typed into an argument makes a new graph; the options stay while the graph's shape does.
  const referenceOptions = useMemo(() => nodeReferenceOptions(graph, catalog, node.id), [graph, catalog, node.id]);
  const { primary, advanced } = useMemo(() => splitFieldsForMode(entry?.inputs ?? [], mode), [entry, mode]);
  const title = mode === "easy" ? "Settings" : "Arguments";

  if (!entry) {
    return (
      <InspectorSection title={title} count={0}>
        <p className="inspector-empty">Node definition unavailable</p>
      </InspectorSection>
    );
  }
  const fields = (list: typeof primary) =>
    list.map((field) => (
      <ArgumentField
        key={field.name}
        node={node}
        entry={entry}
        field={field}
        mode={mode}
        referenceOptions={referenceOptions}
        onUpdateNode={onUpdateNode}
        onPromoteArgument={onPromoteArgument}
        models={models}
      />
    ));
  return (
    <InspectorSection title={title} count={primary.length}>
      {primary.length === 0 ? (
        <p className="inspector-empty">This node has no settings. To connect nodes, drag between compatible ports.</p>
      ) : (
        fields(primary)
      )}
      {advanced.length > 0 && (
        <>
          <button type="button" className="inspector-toggle" aria-expanded={advancedOpen} onClick={() => setAdvancedOpen(!advancedOpen)}>
            {advancedOpen ? "Hide advanced options" : `Advanced options (${advanced.length})`}
          </button>
          {advancedOpen && fields(advanced)}
        </>
      )}
    </InspectorSection>
  );
}

function ExecutionSection({ node, onUpdateNode }: NodeInspectorProps) {
  return (
    <InspectorSection title="Execution" initiallyOpen={false}>
      <InspectorRow label="Cache">
        <select aria-label="Cache" value={shownCache(node)} onChange={(event) => onUpdateNode(withCache(node, event.target.value as CachePolicy))}>
          {CACHE_CHOICES.map((choice) => (
            <option key={choice.value} value={choice.value}>
              {choice.label}
            </option>
          ))}
        </select>
      </InspectorRow>
      <InspectorRow label="Attempts">
        <NumberBox
          ariaLabel="Attempts"
          value={shownAttempts(node)}
          min={ATTEMPTS_RANGE.minimum}
          max={ATTEMPTS_RANGE.maximum}
          step={1}
          onText={(text) => onUpdateNode(withAttempts(node, text))}
        />
      </InspectorRow>
      <InspectorRow label="Timeout (seconds)">
        <NumberBox
          ariaLabel="Timeout (seconds)"
          value={shownTimeout(node)}
          min={TIMEOUT_MINIMUM}
          step="any"
          onText={(text) => onUpdateNode(withTimeout(node, text))}
        />
      </InspectorRow>
    </InspectorSection>
  );
}

function ReusableValueSection({ graph, node, onInlineMaterial }: NodeInspectorProps) {
  const consumers = useMemo(() => valueNodeConsumers(graph, node.id), [graph, node.id]);
  return (
    <InspectorSection title="Reusable value" count={consumers.length}>
      {consumers.map((consumer) => (
        <button key={consumer} type="button" className="secondary-button" onClick={() => onInlineMaterial(node.id, consumer)}>
          Use value in {consumer}
        </button>
      ))}
      <button type="button" className="secondary-button" disabled={consumers.length === 0} onClick={() => onInlineMaterial(node.id)}>
        Replace all connections with this value
      </button>
      {consumers.length === 0 && <p className="inspector-empty">No nodes use this value.</p>}
    </InspectorSection>
  );
}

function OutputsSection({ node, entry, onAddOutput }: NodeInspectorProps & { entry: CatalogEntry }) {
  return (
    <InspectorSection title="Outputs" count={entry.outputs.length} initiallyOpen={false}>
      {entry.outputs.map((output) => (
        <div key={output.name} className="inspector-line">
          <span>{output.name}</span>
          <span className="inspector-type">{output.type}</span>
          <IconButton
            title="Add as a workflow output"
            label={`Add ${output.name} as a workflow output`}
            icon={<Plus size={14} aria-hidden="true" />}
            onClick={() => onAddOutput(node.id, output.name)}
          />
        </div>
      ))}
    </InspectorSection>
  );
}
