// The one invocation rule: call a command, then decode its reply under "<channel prefix> <command>".

/** The label that prefixes every decoding path of an IPC reply. */
export const IPC_CHANNEL_PREFIX = "IPC";

export type Invoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

/** A decoder receives the reply and the path that names it in error messages. */
export type ReplyDecoder<T> = (value: unknown, path: string) => T;

/**
 * Calls the command, then decodes the reply under the path "<channel prefix> <command>". An
 * error reply rejects with its text untouched; only a reply that arrived is decoded.
 */
export async function invokeCommand<T>(
  invoke: Invoke,
  command: string,
  args: Record<string, unknown> | undefined,
  decode: ReplyDecoder<T>,
): Promise<T> {
  const reply = await (args === undefined ? invoke(command) : invoke(command, args));
  return decode(reply, `${IPC_CHANNEL_PREFIX} ${command}`);
}
