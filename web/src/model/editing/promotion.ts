// Promotion of a constant argument to a value node of its own, and inlining of a value node
// back into the arguments that use it. Both throw one EditRefusal whose message the workspace shows.

import type { CatalogEntry, CatalogField } from "../catalog";
import type { EditorNodeState, EditorPromotionState, EditorSidecar, WorkflowGraph, WorkflowNode } from "../documents";
import { EditRefusal } from "../errors";
import { catalogEntryFor, clone, isGraphReference, isSecretReference, nodeOutputReference, uniqueId } from "../graph";
import { memberOf, type JsonValue } from "../json";
import { mapArgumentReferences, refersTo } from "./nodes";
import {
  hasMember,
  mapNodes,
  moved,
  positionOf,
  withChanges,
  withMember,
  withMembers,
  withoutMember,
  type Position,
} from "./records";

/** The nodes that hold one literal value: the output they publish and the argument holding it. */
export const VALUE_NODE_KINDS: Readonly<Record<string, { output: string; argument: string }>> = {
  "text.value": { output: "text", argument: "value" },
  "integer.value": { output: "value", argument: "value" },
  "number.value": { output: "value", argument: "value" },
  "boolean.value": { output: "value", argument: "value" },
  "json.value": { output: "value", argument: "value" },
  "seed.value": { output: "seed", argument: "seed" },
  "choice.value": { output: "value", argument: "selected" },
};

const ASSET_FIELD_TYPES: ReadonlySet<string> = new Set(["asset", "asset_directory", "asset_array", "asset_collection"]);

const PROMOTION_OFFSET = 340;
const PROMOTION_EDGE = 360;
const UNPLACED_CONSUMER: Position = { x: 360, y: 120 };

interface Material {
  kind: string;
  arguments: Record<string, JsonValue>;
}

function materialFor(argumentName: string, field: CatalogField, value: JsonValue): Material | undefined {
  if (argumentName === "seed" && Number.isInteger(value)) return { kind: "seed.value", arguments: { seed: value } };
  switch (field.type) {
    case "string":
      return typeof value === "string" ? { kind: "text.value", arguments: { value } } : undefined;
    case "enum":
      return typeof value === "string"
        ? { kind: "choice.value", arguments: { options: field.values ? [...field.values] : [value], selected: value } }
        : undefined;
    case "integer":
      return Number.isInteger(value) ? { kind: "integer.value", arguments: { value } } : undefined;
    case "number":
      return typeof value === "number" ? { kind: "number.value", arguments: { value } } : undefined;
    case "boolean":
      return typeof value === "boolean" ? { kind: "boolean.value", arguments: { value } } : undefined;
    case "json":
      return { kind: "json.value", arguments: { value } };
    default:
      return undefined;
  }
}

export function promoteNodeArgument(
  graph: WorkflowGraph,
  sidecar: EditorSidecar,
  catalog: readonly CatalogEntry[],
  nodeId: string,
  argumentName: string,
): { graph: WorkflowGraph; sidecar: EditorSidecar; materialNodeId: string } {
  const index = graph.nodes.findIndex((node) => node.id === nodeId);
  const consumer = graph.nodes[index];
  if (!consumer) throw new EditRefusal(`Unknown node: ${nodeId}`);
  const field = catalogEntryFor(consumer, catalog)?.inputs.find((input) => input.name === argumentName);
  const value = memberOf(consumer.arguments, argumentName) as JsonValue | undefined;
  if (!field || value === undefined || isGraphReference(value) || isSecretReference(value)) {
    throw new EditRefusal("Only constant, non-secret arguments can be promoted.");
  }
  if (ASSET_FIELD_TYPES.has(field.type)) throw new EditRefusal("Asset arguments remain direct media bindings.");
  const material = materialFor(argumentName, field, value);
  if (!material) throw new EditRefusal(`Argument '${argumentName}' cannot be promoted as a material value.`);

  const materialNodeId = uniqueId(
    `${nodeId}-${argumentName}`.replace(/_/g, "-"),
    graph.nodes.map((node) => node.id),
  );
  const output = VALUE_NODE_KINDS[material.kind]!.output;
  const promoted: WorkflowNode = {
    ...consumer,
    arguments: withMember(consumer.arguments, argumentName, nodeOutputReference(materialNodeId, output)),
  };
  const nodes = [...graph.nodes];
  nodes.splice(index, 1, { id: materialNodeId, kind: material.kind, arguments: material.arguments }, promoted);

  const at = positionOf(sidecar, nodeId) ?? UNPLACED_CONSUMER;
  const placed = new Map<string, EditorNodeState>();
  if (at.x < PROMOTION_EDGE) {
    placed.set(nodeId, { x: at.x + PROMOTION_OFFSET, y: at.y });
    placed.set(materialNodeId, { x: at.x, y: at.y });
  } else {
    placed.set(materialNodeId, { x: at.x - PROMOTION_OFFSET, y: at.y });
  }
  const promotion: EditorPromotionState = {
    consumer_id: nodeId,
    argument_name: argumentName,
    consumer_position: { x: at.x, y: at.y },
  };
  return {
    graph: { ...graph, nodes },
    sidecar: {
      ...sidecar,
      nodes: withMembers(sidecar.nodes, placed),
      promotions: withMember(sidecar.promotions ?? {}, materialNodeId, promotion),
    },
    materialNodeId,
  };
}

export function inlineMaterialNode(
  graph: WorkflowGraph,
  sidecar: EditorSidecar,
  materialNodeId: string,
  consumerNodeId?: string,
): { graph: WorkflowGraph; sidecar: EditorSidecar; deleted: boolean } {
  const material = graph.nodes.find((node) => node.id === materialNodeId);
  const valueNode =
    material && hasMember(VALUE_NODE_KINDS, material.kind) ? VALUE_NODE_KINDS[material.kind] : undefined;
  const value =
    material && valueNode ? (memberOf(material.arguments, valueNode.argument) as JsonValue | undefined) : undefined;
  if (!valueNode || value === undefined || isGraphReference(value)) {
    throw new EditRefusal("Only literal material nodes can be inlined.");
  }
  const reference = nodeOutputReference(materialNodeId, valueNode.output).$ref;
  const outputRefers = Object.values(graph.outputs).some((output) => output.$ref === reference);
  if (consumerNodeId === undefined && outputRefers) {
    throw new EditRefusal("Remove or reconnect the graph output before inlining this material everywhere.");
  }
  if (consumerNodeId !== undefined && !graph.nodes.some((node) => node.id === consumerNodeId)) {
    throw new EditRefusal(`Unknown consumer node: ${consumerNodeId}`);
  }

  const inline = (text: string) => (text === reference ? clone(value) : undefined);
  const inlined = mapNodes(graph, (node) =>
    consumerNodeId === undefined || node.id === consumerNodeId ? mapArgumentReferences(node, inline) : node,
  );
  const deleted = !outputRefers && !inlined.nodes.some((node) => refersTo(node, reference));
  if (!deleted) return { graph: inlined, sidecar, deleted };

  let positions = withoutMember(sidecar.nodes, materialNodeId);
  const promotion = memberOf(sidecar.promotions ?? {}, materialNodeId) as EditorPromotionState | undefined;
  const consumerState = promotion && positionOf(sidecar, promotion.consumer_id);
  if (promotion && consumerState) {
    const { x, y } = promotion.consumer_position;
    positions = withMember(positions, promotion.consumer_id, moved(consumerState, x, y));
  }
  return {
    graph: { ...inlined, nodes: inlined.nodes.filter((node) => node.id !== materialNodeId) },
    sidecar: withChanges(sidecar, { nodes: positions, promotions: withoutMember(sidecar.promotions, materialNodeId) }),
    deleted,
  };
}
