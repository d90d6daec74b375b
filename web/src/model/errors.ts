/** The text a failure shows on screen: a plain error text as it is, else the error's message. */
export function errorMessage(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/**
 * A change the editing rules refuse, with the text the user is shown. Only refusals are raised
 * as this class, so a caller that drops refused changes quietly still lets a fault through.
 */
export class EditRefusal extends Error {
  override readonly name = "EditRefusal";
}
