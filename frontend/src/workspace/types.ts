// Wire records of the pair workspace as the compare and document services send them.
// Only the members the page reads are typed; every list may arrive as null.

export type Tier = "red" | "orange" | "blue";

export interface DisplayMarkDTO {
  start: number; // rune offsets in the paragraph's display text, end exclusive
  end: number;
  kind?: string;
  matchId?: string;
  evidenceTier?: string;
}

export interface TableCellDTO {
  row: number;
  col: number;
  colSpan?: number;
  rowSpan?: number;
  pathKey?: string;
  paraIndex: number;
}

export interface ParagraphManifestDTO {
  index: number;
  text: string;
  textPreview: string;
  textLength?: number;
  displayText?: string;
  marks?: DisplayMarkDTO[] | null;
  page?: number;
  pageLabel?: string;
  parseBlockId?: string;
  normalizedId?: string;
  pathKey?: string;
  matched: boolean;
  highlightLevel?: string;
  matchId?: string;
  matchIds?: string[] | null;
  excludedByTender?: boolean;
  excluded?: boolean;
  excludedReason?: string;
  tenderSource?: string;
  sectionId?: string;
  isHeading?: boolean;
  headingLevel?: number;
  blockType?: string;
  figureOrdinal?: number;
  tableGrid?: { tableOrd: number; colCount: number; rows: TableCellDTO[][] } | null;
}

export interface TableViewCellDTO {
  col: number;
  pathKey?: string;
  segIndexes?: number[] | null;
  colSpan?: number;
  rowSpan?: number;
}

export interface TableRowViewRowDTO {
  row: number;
  leaderSegIndex: number;
  memberSegIndexes: number[] | null;
  cells: TableViewCellDTO[] | null;
  cellRuneOffsets?: number[] | null;
  combinedText?: string;
  sep?: string;
  rowSpans?: number[] | null;
}

export interface TableRowViewDTO {
  tableOrd: number;
  rows: TableRowViewRowDTO[] | null;
}

export interface MatchSpanDTO {
  segIndex: number;
  parseBlockId?: string;
  localStart: number;
  localEnd: number;
}

export interface MatchAnchorDTO {
  id: string;
  segAIndex: number;
  segBIndex: number;
  score: number;
  highlightLevel?: string;
  textAPreview?: string;
  textBPreview?: string;
  excludedByTender?: boolean;
  pageA?: number;
  pageB?: number;
  matchTier?: string;
  overlapRunes?: number;
  overlapPreview?: string;
  sectionId?: string;
  sectionTitle?: string;
  evidenceTier?: string;
  evidenceScale?: string;
  tier?: string;
  scale?: string;
  isTableRowMatch?: boolean;
  spanA?: MatchSpanDTO | null;
  spanB?: MatchSpanDTO | null;
}

export interface MetadataRecordDTO {
  key: string;
  value: string;
  source?: string;
}

export interface DocumentPreviewMetaDTO {
  id: string;
  fileName: string;
  format: string;
  paragraphCount: number;
  fileSize?: number;
  capability?: string;
  structureNote?: string;
}

export interface FormatDimensionDTO {
  key: string;
  label: string;
  score: number;
  weight: number;
  detail?: string;
}

export interface FormatDocSummaryDTO {
  fonts: { name: string; count: number }[] | null;
  sizes: { name: string; count: number }[] | null;
  headers: string[] | null;
  footers: string[] | null;
  tableCount: number;
  headingLevels: number[] | null;
  styledParagraphs: number;
}

export interface FormatCompareDTO {
  overallScore: number;
  dimensions?: FormatDimensionDTO[] | null;
  docA?: FormatDocSummaryDTO;
  docB?: FormatDocSummaryDTO;
  sharedFonts?: string[] | null;
  sharedSizes?: string[] | null;
  limitationNote?: string;
}

export interface ImageMatchDTO {
  matchType: "exact" | "similar" | string;
  sha256A: string;
  sha256B: string;
  fileNameA?: string;
  fileNameB?: string;
  distance?: number;
  thumbA?: string;
  thumbB?: string;
  thumbRefA?: string;
  thumbRefB?: string;
  segAIndex?: number;
  segBIndex?: number;
  figureOrdinalA?: number;
  figureOrdinalB?: number;
  pageA?: number;
  pageB?: number;
  previewHint?: string;
}

export interface ImageCompareDTO {
  exactCount: number;
  similarCount: number;
  countA: number;
  countB: number;
  matches: ImageMatchDTO[] | null;
}

export interface ImagePreviewDTO {
  dataUrl?: string;
  previewRef?: string;
  side: string;
  matchIndex: number;
  emptyReason?: string;
}

export interface DocumentFigureDTO {
  docId: string;
  figureOrdinal: number;
  mimeType: string;
  dataUrl?: string;
  fileName?: string;
  unsupportedHint?: string;
}

export interface DocumentPreviewInfoDTO {
  docId: string;
  fileName: string;
  format: string;
  mimeType: string;
  fileSize: number;
  lazyLoad: boolean;
}

export interface DocumentPreviewDTO {
  docId: string;
  fileName: string;
  format: string;
  mimeType: string;
  dataBase64: string;
}

export interface OutlineSectionDTO {
  id?: string;
  title?: string;
  level?: number;
  parentId?: string;
  paraStart?: number;
  paraEnd?: number;
  matchedCount?: number;
  riskLevel?: string;
  alignedWith?: string;
  [key: string]: unknown;
}

export interface PairWorkspaceDTO {
  pairId: string;
  docA: DocumentPreviewMetaDTO;
  docB: DocumentPreviewMetaDTO;
  scores: {
    overall: number;
    simHashDist: number;
    minHashJaccard: number;
    evidenceScore: number;
    metadataRisk: number;
    formatScore: number;
    flag: string;
  };
  metadataFlags: string[] | null;
  matches: MatchAnchorDTO[] | null;
  metadataA: MetadataRecordDTO[] | null;
  metadataB: MetadataRecordDTO[] | null;
  paragraphsA: ParagraphManifestDTO[] | null;
  paragraphsB: ParagraphManifestDTO[] | null;
  paragraphsPartial?: boolean;
  formatCompare: FormatCompareDTO;
  imageCompare: ImageCompareDTO;
  focusKeywords: string[] | null;
  sameFile: boolean;
  collusionClues?: Record<string, unknown>;
  outlineA?: OutlineSectionDTO[];
  outlineB?: OutlineSectionDTO[];
  sectionAlignments?: Record<string, unknown>[];
  contentAlignment?: { keywordHits: Record<string, unknown>[] | null; tree: Record<string, unknown>[] | null };
  visibleContentCount: number;
  tableRowViewsA?: TableRowViewDTO[];
  tableRowViewsB?: TableRowViewDTO[];
  needsReanalyze?: boolean;
  needsPairRerun?: boolean;
  workspaceValidation?: { ok: boolean; message?: string };
}
