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
}

export const BRIDGE_GLOBAL = "__OSTREL__";

/** The label that prefixes every decoding path of an IPC reply. */
export const IPC_CHANNEL_PREFIX = "IPC";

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

/** A decoder receives the reply and the path that names it in error messages. */
export type ReplyDecoder<T> = (value: unknown, path: string) => T;

/**
 * The one invocation rule every bridge method uses: call the command, then decode the reply
 * under the path "<channel prefix> <command>". An error reply rejects with its text untouched.
 */
export async function invokeCommand<T>(
  command: string,
  args: Record<string, unknown> | undefined,
  decode: ReplyDecoder<T>,
  bridge: OstrelBridge = desktopBridge(),
): Promise<T> {
  const reply = await bridge.invoke(command, args);
  return decode(reply, `${IPC_CHANNEL_PREFIX} ${command}`);
}

/** The text a failure shows on screen: a plain error text as it is, else the error's message. */
export function errorMessage(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
