// How the image panel shows a thumbnail or a large preview, and why one is missing.
import { imageDerivUrl, safeImageDataUrl } from "./api";
import type { ImageCompareDTO, ImageMatchDTO, ImagePreviewDTO } from "./types";

export const PREVIEW_EMPTY_TEXT: Record<string, string> = {
  extract_failed: "图片提取失败，无法预览",
  no_bytes: "文档中未找到该图片的数据",
  unsupported_format: "该格式图片需在 Word 中查看（EMF/WMF）",
  source_too_large: "图片过大（超过 20MB），无法预览",
  encode_failed: "无法生成预览图",
};

export function thumbSrc(m: ImageMatchDTO, side: "a" | "b"): string {
  const ref = side === "a" ? m.thumbRefA : m.thumbRefB;
  const inline = side === "a" ? m.thumbA : m.thumbB;
  return imageDerivUrl(ref, "t") || safeImageDataUrl(inline);
}

// The preview's address, or the text that stands in its place.
export function previewView(p: ImagePreviewDTO): { src: string; reason: string } {
  const src = imageDerivUrl(p.previewRef, "p") || safeImageDataUrl(p.dataUrl);
  if (src) return { src, reason: "" };
  const reason = p.emptyReason ?? "";
  return { src: "", reason: PREVIEW_EMPTY_TEXT[reason] ?? (reason || "暂无预览") };
}

// The comparison with thumbnails, keeping the places that only the answer
// without thumbnails carries (that one is tied to the paragraphs that hold the
// figures): each match takes them from the first unused match of the same two
// digests.
export function withPlaces(thumbs: ImageCompareDTO, placed: ImageCompareDTO | null): ImageCompareDTO {
  const pool = [...(placed?.matches ?? [])];
  const matches = (thumbs.matches ?? []).map((m) => {
    const i = pool.findIndex((p) => p.sha256A === m.sha256A && p.sha256B === m.sha256B);
    if (i < 0) return m;
    const p = pool.splice(i, 1)[0]!;
    return {
      ...m,
      segAIndex: p.segAIndex,
      segBIndex: p.segBIndex,
      figureOrdinalA: p.figureOrdinalA ?? m.figureOrdinalA,
      figureOrdinalB: p.figureOrdinalB ?? m.figureOrdinalB,
      pageA: p.pageA ?? m.pageA,
      pageB: p.pageB ?? m.pageB,
    };
  });
  return { ...thumbs, matches: thumbs.matches === null ? null : matches };
}
