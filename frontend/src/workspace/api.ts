// The bound calls of the pair workspace. Lists that may arrive as null come back as [].
import { invoke } from "../api/client";
import type {
  DocumentFigureDTO,
  DocumentPreviewDTO,
  DocumentPreviewInfoDTO,
  FormatCompareDTO,
  ImageCompareDTO,
  ImagePreviewDTO,
  PairWorkspaceDTO,
  ParagraphManifestDTO,
} from "./types";

export type Side = "a" | "b";

export const workspaceApi = {
  getPairWorkspace: (pairId: string) => invoke<PairWorkspaceDTO>("CompareService", "GetPairWorkspace", pairId, true),
  getPairFormatCompare: (pairId: string) => invoke<FormatCompareDTO>("CompareService", "GetPairFormatCompare", pairId),
  getPairImageCompare: (pairId: string, withThumbs: boolean) =>
    invoke<ImageCompareDTO>("CompareService", "GetPairImageCompare", pairId, withThumbs),
  getPairImagePreview: (pairId: string, matchIndex: number, side: Side) =>
    invoke<ImagePreviewDTO>("CompareService", "GetPairImagePreview", pairId, matchIndex, side),
  getParagraphRange: async (pairId: string, side: Side, start: number, end: number) =>
    (await invoke<ParagraphManifestDTO[] | null>("CompareService", "GetWorkspaceParagraphRange", pairId, side, start, end)) ?? [],
  getParagraphsFull: async (pairId: string, side: Side) =>
    (await invoke<ParagraphManifestDTO[] | null>("CompareService", "GetWorkspaceParagraphsFull", pairId, side)) ?? [],
  getLatestResult: (projectId: string) => invoke<{ projectId?: string; topPairs?: unknown[] | null }>("CompareService", "GetLatestResult", projectId),
  exportPairExcel: (pairId: string) => invoke<string>("CompareService", "ExportPairExcel", pairId),
  getDocumentFigure: (docId: string, ordinal: number) =>
    invoke<DocumentFigureDTO>("DocumentService", "GetDocumentFigure", docId, ordinal),
  getDocumentPreviewInfo: (docId: string) => invoke<DocumentPreviewInfoDTO>("DocumentService", "GetDocumentPreviewInfo", docId),
  getDocumentPreview: (docId: string) => invoke<DocumentPreviewDTO>("DocumentService", "GetDocumentPreview", docId),
};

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
