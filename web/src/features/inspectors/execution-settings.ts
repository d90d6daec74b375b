// A node's execution settings as the inspector edits them: each control changes one member.

import type { CachePolicy, NodeExecution, WorkflowNode } from "../../model/documents";
import { typedNumber } from "./editors";

export const CACHE_CHOICES: readonly { value: CachePolicy; label: string }[] = [
  { value: "auto", label: "Automatic" },
  { value: "never", label: "Never cache" },
  { value: "refresh", label: "Refresh cache" },
];

export const ATTEMPTS_RANGE = { minimum: 1, maximum: 10 } as const;
export const TIMEOUT_MINIMUM = 1;

function withExecutionMember<K extends keyof NodeExecution>(node: WorkflowNode, key: K, value: NodeExecution[K] | undefined): WorkflowNode {
  const { [key]: _previous, ...others } = node.execution ?? {};
  if (value === undefined && node.execution === undefined) return node;
  return { ...node, execution: value === undefined ? others : { ...node.execution, [key]: value } };
}

export const shownCache = (node: WorkflowNode): CachePolicy => node.execution?.cache ?? "auto";
export const shownAttempts = (node: WorkflowNode): number => node.execution?.max_attempts ?? 1;
export const shownTimeout = (node: WorkflowNode): number | undefined => node.execution?.timeout_seconds;

export const withCache = (node: WorkflowNode, cache: CachePolicy) => withExecutionMember(node, "cache", cache);

/** The typed number of attempts; an empty box (or text that reads as none) leaves the runtime's default. */
export function withAttempts(node: WorkflowNode, text: string): WorkflowNode {
  return withExecutionMember(node, "max_attempts", typedNumber(text, "integer"));
}

/** The typed timeout; an empty box or 0 means no timeout. */
export function withTimeout(node: WorkflowNode, text: string): WorkflowNode {
  const seconds = typedNumber(text, "number");
  return withExecutionMember(node, "timeout_seconds", seconds === 0 ? undefined : seconds);
}
