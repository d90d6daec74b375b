// The desktop shell (and the test harness) define one object on `window` before any page
// script runs. Everything the page asks of the host goes through it.

export type FileDropKind = "enter" | "over" | "drop" | "leave";

export interface FileDropEvent {
  kind: FileDropKind;
  /** Physical pixels relative to the web view; divide by the scale factor for page pixels. */
  position: { x: number; y: number };
  /** The dropped files' absolute paths; empty for "over" and "leave". */
  paths: string[];
}

export interface OpenDialogOptions {
  title?: string;
  /** Choose a folder instead of a file. */
  directory?: boolean;
  defaultPath?: string;
}

export interface OstrelBridge {
  /**
   * Calls one IPC command. Resolves with the parsed JSON reply, or an ArrayBuffer for a byte
   * reply; rejects with the command's error text (a string), unchanged.
   */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  dialog: {
    /** One selection; resolves with the chosen path, or null when dismissed. */
    open(options?: OpenDialogOptions): Promise<string | null>;
  };
  scaleFactor(): Promise<number>;
  /** Returns the function that ends the subscription. */
  onFileDrop(listener: (event: FileDropEvent) => void): () => void;
  /**
   * Gives the answer to the shell's question before the window closes (one answer at a time, the
   * latest given); returns the function that withdraws it.
   */
  onCloseAsked(answer: () => CloseAnswer): () => void;
  /**
   * Only where the host saves the page's downloads itself (the desktop shell). Asked before the
   * page follows `url` (a blob or data URL) as a download: resolves with the path the file was
   * saved under, or rejects with the host's message when it was not saved.
   */
  savedDownload?(url: string): Promise<string>;
}

/**
 * Whether closing the window loses anything: "unsaved" when the document has unsaved changes
 * that its recovery copy holds, "unsaved-not-kept" when storage refused that copy.
 */
export type CloseAnswer = "clean" | "unsaved" | "unsaved-not-kept";

export const BRIDGE_GLOBAL = "__OSTREL__";

declare global {
  interface Window {
    __OSTREL__?: OstrelBridge;
  }
}

export function isNativeDesktop(): boolean {
  if (typeof window === "undefined") return false;
  const bridge = window[BRIDGE_GLOBAL];
  return typeof bridge === "object" && bridge !== null && typeof bridge.invoke === "function";
}

export function desktopBridge(): OstrelBridge {
  const bridge = typeof window === "undefined" ? undefined : window[BRIDGE_GLOBAL];
  if (!bridge) throw new Error("The desktop bridge is not available");
  return bridge;
}

/** What the views use of the host besides the IPC commands, which go through the runtime. */
export type Host = Pick<OstrelBridge, "dialog" | "scaleFactor" | "onFileDrop" | "onCloseAsked">;

export function desktopHost(bridge: OstrelBridge = desktopBridge()): Host {
  return {
    dialog: { open: (options) => bridge.dialog.open(options) },
    scaleFactor: () => bridge.scaleFactor(),
    onFileDrop: (listener) => bridge.onFileDrop(listener),
    onCloseAsked: (answer) => bridge.onCloseAsked(answer),
  };
}
