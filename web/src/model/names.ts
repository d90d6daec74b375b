/**
 * The file-name slug of a graph name: lower case, every run of characters outside a-z and 0-9 one
 * "-", one leading and one trailing "-" dropped; "workflow" when nothing is left.
 */
export function slug(name: string): string {
  const text = name.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-/, "").replace(/-$/, "");
  return text === "" ? "workflow" : text;
}
