/** The text a failure shows on screen: a plain error text as it is, else the error's message. */
export function errorMessage(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
