// The inspector panel: its rail when collapsed, otherwise a heading and the inspector the
// selection calls for.

import type { ReactNode } from "react";
import { ArrowLeft, Braces, PanelRightClose, PanelRightOpen, Workflow } from "lucide-react";
import type { CatalogEntry } from "../../model/catalog";
import type { EditorGroupState, EditorNoteState, EditorSidecar, GraphInputDefinition, InputValues, WorkflowGraph } from "../../model/documents";
import type { JsonValue } from "../../model/json";
import type { OstrelMode } from "../../model/modes";
import type { ModelChoices } from "../models/ModelSelect";
import { CategoryIcon } from "../../ui/CategoryIcon";
import { IconButton } from "../../ui/IconButton";
import { GraphInspector } from "./GraphInspector";
import { EditorItemInspector, InputInspector, MultiSelection, OutputInspector } from "./ItemInspectors";
import { NodeInspector, type NodeCallbacks } from "./NodeInspector";
import { chooseInspector, editorItemOf, inspectorHeading, type HeadingIcon, type InspectorSelection } from "./panel";
import "./inspectors.css";

const ICON = { size: 16, "aria-hidden": true } as const;

export interface InspectorProps extends NodeCallbacks, InspectorSelection {
  graph: WorkflowGraph;
  inputs: InputValues;
  sidecar: EditorSidecar;
  catalog: readonly CatalogEntry[];
  mode: OstrelMode;
  collapsed: boolean;
  onCollapsedChange(collapsed: boolean): void;
  onSetGraphName(name: string): void;
  onSetParallelNodes(count: number | undefined): void;
  onRemoveGraphOutput(name: string): void;
  onRemoveSelectionSet(name: string): void;
  onSetInputDefinition(name: string, changes: Partial<GraphInputDefinition>): void;
  onSetInputValue(name: string, value: JsonValue | undefined): void;
  onSetOutputSource(name: string, reference: string): void;
  onUpdateGroup(name: string, changes: Partial<EditorGroupState>): void;
  onUpdateNote(name: string, changes: Partial<EditorNoteState>): void;
  onSelectNodes(ids: readonly string[]): void;
  onRevealNode(id: string): void;
  onRenameInput(name: string, desired: string): void;
  onDeleteInput(name: string): void;
  onRenameOutput(name: string, desired: string): void;
  onDeleteOutput(name: string): void;
  onDeleteEditorItem(id: string): void;
  /** The models of the selected target, for model fields. */
  models?: ModelChoices;
  /** The side column's complementary landmark, or a region when shown as a view of its own. */
  landmark?: "aside" | "region";
}

function HeadingMark({ icon }: { icon: HeadingIcon }) {
  if (icon.kind === "category") return <CategoryIcon category={icon.category} size={ICON.size} />;
  if (icon.kind === "braces") return <Braces {...ICON} />;
  return <Workflow {...ICON} />;
}

export function Inspector(props: InspectorProps) {
  const { graph, sidecar, catalog, mode, collapsed, onCollapsedChange, landmark = "aside" } = props;
  const choice = chooseInspector(props, graph);
  const heading = inspectorHeading(choice, { graph, sidecar }, catalog, mode);
  const accent = heading.icon.kind === "category" ? ` cat-${heading.icon.category}` : "";
  const body: ReactNode = collapsed ? (
    <div className="panel-rail">
      <IconButton title="Expand inspector" icon={<PanelRightOpen {...ICON} />} onClick={() => onCollapsedChange(false)} />
      <span className={`inspector-rail-mark${accent}`}>
        <HeadingMark icon={heading.icon} />
      </span>
    </div>
  ) : (
    <div className="inspector-body">
      <header className={`inspector-heading${accent}`}>
        <span className="inspector-heading-mark">
          <HeadingMark icon={heading.icon} />
        </span>
        <div className="inspector-heading-text">
          <h2 title={heading.title}>{heading.title}</h2>
          <p title={heading.subtitle}>{heading.subtitle}</p>
        </div>
        <IconButton title="Collapse inspector" icon={<PanelRightClose {...ICON} />} onClick={() => onCollapsedChange(true)} />
      </header>
      {choice.kind === "node" && (
        <button type="button" className="inspector-back" onClick={() => props.onSelectNodes([])}>
          <ArrowLeft size={14} aria-hidden="true" />
          Back to workflow
        </button>
      )}
      <div className="inspector-content">
        <ChosenInspector {...props} choice={choice} />
      </div>
    </div>
  );
  return landmark === "aside" ? (
    <aside className="side-panel inspector-column" aria-label="Inspector">
      {body}
    </aside>
  ) : (
    <section className="inspector-view" role="region" aria-label="Inspector">
      {body}
    </section>
  );
}

function ChosenInspector({ choice, ...props }: InspectorProps & { choice: ReturnType<typeof chooseInspector> }) {
  switch (choice.kind) {
    case "node":
      return <NodeInspector key={choice.node.id} {...props} node={choice.node} />;
    case "nodes":
      return <MultiSelection ids={choice.ids} />;
    case "input":
      return <InputInspector key={choice.name} {...props} name={choice.name} />;
    case "output":
      return <OutputInspector key={choice.name} {...props} name={choice.name} />;
    case "editor-item":
      return <EditorItemInspector key={choice.id} {...props} id={choice.id} item={editorItemOf(props.sidecar, choice.id)} />;
    case "graph":
      return <GraphInspector {...props} />;
  }
}
