import { describe, expect, it } from "vitest";
import { imageDerivUrl, safeImageDataUrl } from "./api";
import { previewView, thumbSrc } from "./images";
import { PREVIEW_MAX_BYTES, TOO_LARGE_TEXT, base64ToBytes, refusal } from "./viewer";

describe("auxiliary viewer", () => {
  const info = (fileSize: number, format = "pdf") => ({ docId: "d", fileName: "f", format, mimeType: "", fileSize, lazyLoad: false });
  it.each([
    { name: "exactly the limit opens", file: info(PREVIEW_MAX_BYTES), want: "" },
    { name: "one byte more is refused before any byte is asked for", file: info(PREVIEW_MAX_BYTES + 1), want: TOO_LARGE_TEXT },
    { name: "a size that is no number is refused", file: info(Number.NaN), want: TOO_LARGE_TEXT },
    { name: "DOCX in upper case opens", file: info(10, "DOCX"), want: "" },
    { name: "a DOC file has no page view", file: info(10, "doc"), want: "该格式不支持辅助浏览，请使用对照阅读查看与定位。" },
  ])("$name", ({ file, want }) => {
    expect(refusal(file)).toBe(want);
  });

  it("decodes the service's Base64", () => {
    expect([...base64ToBytes("JVBE\nRi0=")]).toEqual([0x25, 0x50, 0x44, 0x46, 0x2d]);
  });
});

describe("image addresses", () => {
  const digest = "0123456789abcdef0123456789abcdef";
  it.each([
    { ref: digest, want: `/img-deriv/${digest}/t` },
    { ref: digest.toUpperCase(), want: `/img-deriv/${digest}/t` },
    { ref: "../../etc/passwd", want: "" },
    { ref: "abc", want: "" }, // too short for a digest
    { ref: undefined, want: "" },
  ])("digest $ref", ({ ref, want }) => {
    expect(imageDerivUrl(ref, "t")).toBe(want);
  });

  it.each([
    { url: "data:image/jpeg;base64,/9j/AA==", ok: true },
    { url: "data:image/svg+xml;base64,PHN2Zz4=", ok: false }, // a picture that can carry script
    { url: "javascript:alert(1)", ok: false },
    { url: "http://example.com/x.png", ok: false },
  ])("data URL $url", ({ url, ok }) => {
    expect(safeImageDataUrl(url)).toBe(ok ? url : "");
  });

  it("prefers the cached derivative, then the inline thumbnail", () => {
    const m = { matchType: "exact", sha256A: "", sha256B: "", thumbRefA: digest, thumbA: "data:image/jpeg;base64,AA==", thumbB: "data:image/jpeg;base64,AA==" };
    expect(thumbSrc(m, "a")).toBe(`/img-deriv/${digest}/t`);
    expect(thumbSrc(m, "b")).toBe("data:image/jpeg;base64,AA==");
  });

  it.each([
    { p: { side: "a", matchIndex: 0, previewRef: digest }, want: { src: `/img-deriv/${digest}/p`, reason: "" } },
    { p: { side: "a", matchIndex: 0, dataUrl: "data:image/jpeg;base64,AA==" }, want: { src: "data:image/jpeg;base64,AA==", reason: "" } },
    { p: { side: "b", matchIndex: 1, emptyReason: "unsupported_format" }, want: { src: "", reason: "该格式图片需在 Word 中查看（EMF/WMF）" } },
    { p: { side: "b", matchIndex: 1, emptyReason: "source_too_large" }, want: { src: "", reason: "图片过大（超过 20MB），无法预览" } },
    { p: { side: "b", matchIndex: 1 }, want: { src: "", reason: "暂无预览" } },
  ])("preview $p", ({ p, want }) => {
    expect(previewView(p)).toEqual(want);
  });
});
