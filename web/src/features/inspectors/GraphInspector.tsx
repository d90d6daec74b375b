// The inspector of the graph itself, shown when nothing is selected: name, parallelism, a
// summary, the outline of its nodes, its outputs and the saved selections.

import { Fragment, memo, useLayoutEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { X } from "lucide-react";
import type { CatalogEntry } from "../../model/catalog";
import { countLabel } from "../../model/connection-count";
import type { EditorSidecar, WorkflowGraph } from "../../model/documents";
import type { OstrelMode } from "../../model/modes";
import { IconButton } from "../../ui/IconButton";
import { NumberBox } from "../../ui/NumberBox";
import { InspectorRow, InspectorSection } from "./controls";
import { PARALLEL_RANGE, drawnRows, graphOutline, graphSummary, parallelNodes, shownParallelNodes, type DrawnRows, type OutlineRow } from "./graph-fields";

const ICON = { size: 14, "aria-hidden": true } as const;

export interface GraphInspectorProps {
  graph: WorkflowGraph;
  sidecar: EditorSidecar;
  catalog: readonly CatalogEntry[];
  mode: OstrelMode;
  onSetGraphName(name: string): void;
  onSetParallelNodes(count: number | undefined): void;
  /** The graph without the output; its stored position stays. */
  onRemoveGraphOutput(name: string): void;
  onRemoveSelectionSet(name: string): void;
  onSelectNodes(ids: readonly string[]): void;
  /** An outline row picked: selects that node and brings its card into view. */
  onRevealNode(id: string): void;
}

export function GraphInspector(props: GraphInspectorProps) {
  const { graph, sidecar, catalog, mode, onSetGraphName, onSetParallelNodes, onRemoveGraphOutput, onRemoveSelectionSet, onSelectNodes, onRevealNode } = props;
  const pro = mode === "pro";
  // A new name or parallelism keeps the nodes, inputs and outputs: the summary and outline stay.
  const { nodes, inputs, outputs: graphOutputs } = graph;
  const summary = useMemo(() => graphSummary({ nodes, inputs, outputs: graphOutputs }), [nodes, inputs, graphOutputs]);
  const outputs = Object.entries(graph.outputs);
  const sets = Object.entries(sidecar.selection_sets ?? {});
  return (
    <div className="graph-inspector">
      <InspectorSection title={pro ? "Graph" : "Workflow"}>
        <InspectorRow label="Name">
          <input type="text" aria-label="Name" value={graph.name} onChange={(event) => onSetGraphName(event.target.value)} />
        </InspectorRow>
        {pro && (
          <InspectorRow label="Parallel nodes">
            <NumberBox
              ariaLabel="Parallel nodes"
              value={shownParallelNodes(graph)}
              min={PARALLEL_RANGE.minimum}
              max={PARALLEL_RANGE.maximum}
              step={1}
              onText={(text) => onSetParallelNodes(parallelNodes(text))}
            />
          </InspectorRow>
        )}
        <div className="graph-summary" role="group" aria-label="Workflow summary">
          <span>{summary.nodes}</span>
          <span>{summary.connections}</span>
          <span>{summary.inputs}</span>
          <span>{summary.outputs}</span>
        </div>
      </InspectorSection>
      <WorkflowOutline nodes={nodes} catalog={catalog} onRevealNode={onRevealNode} />
      {pro ? (
        <>
          <InspectorSection title="Graph outputs" count={outputs.length}>
            {outputs.length === 0 && <p className="inspector-empty">No graph outputs</p>}
            {outputs.map(([name, reference]) => (
              <div key={name} className="inspector-line graph-output-line">
                <span title={name}>{name}</span>
                <code className="inspector-reference">{breakableReference(reference.$ref)}</code>
                <IconButton title="Remove output" label={`Remove output ${name}`} icon={<X {...ICON} />} onClick={() => onRemoveGraphOutput(name)} />
              </div>
            ))}
          </InspectorSection>
          <InspectorSection title="Saved selections" count={sets.length}>
            {sets.length === 0 && <p className="inspector-empty">No saved selections</p>}
            {sets.map(([name, set]) => (
              <div key={name} className="inspector-line">
                <button type="button" className="selection-set" onClick={() => onSelectNodes(set.node_ids)}>
                  <span>{name}</span>{" "}
                  <span className="inspector-type">{countLabel(set.node_ids.length, "node")}</span>
                </button>
                <IconButton title="Remove selection" icon={<X {...ICON} />} onClick={() => onRemoveSelectionSet(name)} />
              </div>
            ))}
          </InspectorSection>
        </>
      ) : (
        <p className="inspector-note">To edit a node, select it on the canvas or in the workflow outline.</p>
      )}
    </div>
  );
}

// Apart, so that moving a card (a change of the sidecar alone) or naming the graph does not render a long outline again.
const WorkflowOutline = memo(function WorkflowOutline({ nodes, catalog, onRevealNode }: { nodes: WorkflowGraph["nodes"] } & Pick<GraphInspectorProps, "catalog" | "onRevealNode">) {
  const outline = useMemo(() => graphOutline(nodes, catalog), [nodes, catalog]);
  return (
    <InspectorSection title="Workflow outline" count={outline.length}>
      {outline.length === 0 ? (
        <p className="inspector-empty">To start the workflow outline, add a node.</p>
      ) : (
        <OutlineRows rows={outline} onRevealNode={onRevealNode} />
      )}
    </InspectorSection>
  );
});

/**
 * The outline's rows near the view, with the room of the others kept above and below them: a graph
 * of many thousand nodes would otherwise hold as many rows, made and laid out each time the graph's
 * inspector is shown and taken down each time it gives way to another.
 */
function OutlineRows({ rows, onRevealNode }: { rows: readonly OutlineRow[]; onRevealNode(id: string): void }) {
  const list = useRef<HTMLOListElement>(null);
  const [drawn, setDrawn] = useState<DrawnRows & { pitch: number }>(() => ({ ...drawnRows(rows.length, 0, 0, 0), pitch: 0 }));
  const count = rows.length;
  useLayoutEffect(() => {
    const element = list.current!;
    const scroller = element.closest<HTMLElement>(".inspector-content");
    const update = () => {
      const items = element.children;
      // The distance from one row to the next: all rows are alike.
      const pitch = items.length > 1 ? (items[1] as HTMLElement).offsetTop - (items[0] as HTMLElement).offsetTop : 0;
      const viewTop = scroller ? scroller.getBoundingClientRect().top : 0;
      const start = viewTop - element.getBoundingClientRect().top;
      const next = { ...drawnRows(count, pitch, start, start + (scroller ? scroller.clientHeight : window.innerHeight)), pitch };
      setDrawn((last) => (last.first === next.first && last.last === next.last && last.pitch === next.pitch ? last : next));
    };
    update();
    // Drawn before the next paint, so that a scroll never shows the empty room.
    const onChange = () => flushSync(update);
    const target: HTMLElement | Window = scroller ?? window;
    target.addEventListener("scroll", onChange, { passive: true });
    const resizes = new ResizeObserver(onChange);
    resizes.observe(scroller ?? element);
    return () => {
      target.removeEventListener("scroll", onChange);
      resizes.disconnect();
    };
  }, [count]);
  const first = Math.min(drawn.first, count);
  const last = Math.min(drawn.last, count);
  const room = drawn.pitch > 0 ? { paddingTop: first * drawn.pitch, paddingBottom: (count - last) * drawn.pitch } : undefined;
  return (
    <ol ref={list} className="graph-outline" style={room}>
      {rows.slice(first, last).map((row, i) => (
        <li key={row.id} aria-setsize={count} aria-posinset={first + i + 1}>
          <button type="button" onClick={() => onRevealNode(row.id)}>
            <span className="outline-position">{row.position}</span>{" "}
            <span className="outline-title" title={row.title}>
              {row.title}
            </span>{" "}
            <code className="outline-id" title={row.id}>
              {row.id}
            </code>
          </button>
        </li>
      ))}
    </ol>
  );
}

/** A reference text that wraps after its dots rather than inside a name. */
function breakableReference(reference: string) {
  return reference.split(".").map((part, index) => (
    <Fragment key={index}>
      {index > 0 && (
        <>
          .<wbr />
        </>
      )}
      {part}
    </Fragment>
  ));
}
