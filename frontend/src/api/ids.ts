// Project ids that can only come from a broken or hand-typed link: the router
// sends them back to the project list and the service wrappers refuse them.
const PLACEHOLDER_IDS = new Set(["new", "undefined", "null"]);

export function isInvalidProjectId(id: unknown): boolean {
  if (Array.isArray(id)) return id.length !== 1 || isInvalidProjectId(id[0]);
  if (typeof id !== "string") return true;
  const trimmed = id.trim();
  return trimmed === "" || PLACEHOLDER_IDS.has(trimmed.toLowerCase());
}
