export interface Diagnostic {
  severity: "info" | "warning" | "blocker" | "success";
  title: string;
  message: string;
  nodeId?: string;
}
