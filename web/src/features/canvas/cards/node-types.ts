import type { NodeTypes } from "@xyflow/react";
import { GraphInputNode } from "./GraphInputNode";
import { EditorGroupNode, EditorNoteNode, GraphOutputNode } from "./SmallCards";
import { WorkflowNode } from "./WorkflowNode";

/** Declared once: a new map on each render would make the widget remount every card. */
export const NODE_TYPES = {
  workflow: WorkflowNode,
  "graph-input": GraphInputNode,
  "graph-output": GraphOutputNode,
  "editor-group": EditorGroupNode,
  "editor-note": EditorNoteNode,
} as NodeTypes;
