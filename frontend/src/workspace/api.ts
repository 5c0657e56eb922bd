// The pair workspace's side of the client: its bound calls (kept in the one
// client, re-exported here so the workspace's modules name one place) and the
// addresses its images are shown from.
export { workspaceApi, type Side } from "../api/client";

const DIGEST = /^[0-9a-f]{16,64}$/;

// The address of a cached image derivative, or "" for anything that is not a digest.
export function imageDerivUrl(digest: string | undefined, kind: "t" | "p"): string {
  const d = (digest ?? "").trim().toLowerCase();
  return DIGEST.test(d) ? `/img-deriv/${d}/${kind}` : "";
}

// Only inline raster images are shown from data URLs; anything else is dropped.
export function safeImageDataUrl(url: string | undefined): string {
  const u = (url ?? "").trim();
  return /^data:image\/(?:jpeg|png|gif|bmp|webp);base64,[A-Za-z0-9+/=]+$/.test(u) ? u : "";
}
