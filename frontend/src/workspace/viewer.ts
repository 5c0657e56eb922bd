// The auxiliary viewer's decisions that need no renderer: which files it opens,
// and turning the service's Base64 answer into bytes.
import type { DocumentPreviewInfoDTO } from "./types";

export const PREVIEW_MAX_BYTES = 73_400_320;
export const TOO_LARGE_TEXT = "文件过大（超过 70MB），无法打开辅助浏览。请使用对照阅读查看与定位。";
export const TEXT_ONLY_TEXT = "该格式不支持辅助浏览，请使用对照阅读查看与定位。";

export type ViewerKind = "pdf" | "docx" | null;

export function viewerKind(format: string | undefined, mimeType?: string): ViewerKind {
  const f = (format ?? "").trim().toLowerCase();
  if (f === "pdf" || mimeType === "application/pdf") return "pdf";
  if (f === "docx") return "docx";
  return null;
}

// Why the viewer will not open a file, or "" when it will.
export function refusal(info: DocumentPreviewInfoDTO): string {
  if (!Number.isFinite(info.fileSize) || info.fileSize > PREVIEW_MAX_BYTES) return TOO_LARGE_TEXT;
  if (viewerKind(info.format, info.mimeType) === null) return TEXT_ONLY_TEXT;
  return "";
}

export function base64ToBytes(b64: string): Uint8Array {
  const bin = atob(b64.replace(/\s+/g, ""));
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

// After a DOCX is laid out: nothing in it may navigate or run. Links inside the
// document stay; every other link, handler attribute and active element goes.
export function disarmRendered(root: ParentNode): void {
  for (const el of root.querySelectorAll("script, iframe, object, embed, form, link[rel=import], meta")) el.remove();
  for (const el of root.querySelectorAll("*")) {
    for (const attr of [...el.attributes]) {
      const name = attr.name.toLowerCase();
      const value = attr.value.trim().toLowerCase();
      if (name.startsWith("on")) el.removeAttribute(attr.name);
      else if ((name === "href" || name === "src" || name === "xlink:href" || name === "action") && /^(?:javascript|vbscript|data:text)/.test(value)) {
        el.removeAttribute(attr.name);
      } else if (name === "href" && !value.startsWith("#")) el.removeAttribute(attr.name);
    }
  }
}
