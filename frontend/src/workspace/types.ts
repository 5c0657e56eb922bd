// Wire records of the pair workspace as the compare and document services send them.
// The records the back end describes field by field (json_fields.h) declare every
// key it writes, with its kind; a test on the back end compares them. Every list may
// arrive as null.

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
  textPreview?: string;
  paraIndex: number;
}

export interface SentenceUnitDTO {
  index: number;
  text: string;
  start?: number;
  end?: number;
}

export interface TocEntryDTO {
  parseNodeId?: string;
  text?: string;
  level?: number;
  targetAnchor?: string;
  targetNormId?: string;
  paraIndex?: number;
}

export interface TocBlockDTO {
  startParseNodeId?: string;
  endParseNodeId?: string;
  entries?: TocEntryDTO[];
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
  sourceParseBlockId?: string;
  normalizedId?: string;
  pathKey?: string;
  splitPart?: number;
  physicalOrdinal?: number;
  pageUncertain?: boolean;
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
  sentences?: SentenceUnitDTO[];
  rawText?: string;
  rawStart?: number;
  rawEnd?: number;
  cleanStart?: number;
  cleanEnd?: number;
  globalStart?: number;
  globalEnd?: number;
  blockType?: string;
  tocHint?: boolean;
  figureOrdinal?: number;
  imageRelId?: string;
  imageMediaName?: string;
  tocTargetNormalizedId?: string;
  tableGrid?: { tableOrd: number; colCount: number; rows: TableCellDTO[][] } | null;
  tocBlock?: TocBlockDTO;
  indentLevel?: number;
  listMarker?: string;
  fontHint?: string;
  tableCellMerged?: boolean;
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
  cleanStart?: number;
  cleanEnd?: number;
  globalStart?: number;
  globalEnd?: number;
}

export interface TableRowKeyDTO {
  table: number;
  row: number;
  cells: number;
  hitCols?: number[];
  rowSpans?: number[];
}

export interface SentenceHitDTO {
  sentAIndex: number;
  sentBIndex: number;
  score: number;
  textA?: string;
  textB?: string;
  overlapPreview?: string;
  localStartA?: number;
  localEndA?: number;
  localStartB?: number;
  localEndB?: number;
  evidenceScale?: string;
}

export interface DiffSpanDTO {
  startA: number;
  endA: number;
  startB: number;
  endB: number;
  displayStartA: number;
  displayEndA: number;
  displayStartB: number;
  displayEndB: number;
}

// One entry of the evidence navigator: one passage, under the id of the match that stands for it.
export interface EvidenceRecordDTO {
  id: string;
  tier?: string;
  scale?: string;
  source?: string;
  highlightLevel?: string;
  matchTier?: string;
  evidenceTier?: string;
  evidenceScale?: string;
  score?: number;
  overlapRunes?: number;
  segAIndex: number;
  segBIndex: number;
  pageA?: number;
  pageB?: number;
  textAPreview?: string;
  textBPreview?: string;
  overlapPreview?: string;
  navLabel?: string;
  evidence?: MatchEvidenceDTO;
  isTableRowMatch?: boolean;
  blockKind?: string;
  bodyRange?: string;
  sentenceSpansA?: EvidenceRuneSpanDTO[];
  sentenceSpansB?: EvidenceRuneSpanDTO[];
  equalTextA?: string;
  equalTextB?: string;
  equalSpansA?: EvidenceRuneSpanDTO[];
  equalSpansB?: EvidenceRuneSpanDTO[];
  [key: string]: unknown;
}

export interface EvidenceRuneSpanDTO {
  start: number;
  end: number;
}

export interface MatchMarkDTO {
  mode: string;
}

export interface PaintRunDTO {
  start: number;
  end: number;
  kind: string;
}

export interface PaintIRDTO {
  v: string;
  runsA?: PaintRunDTO[];
  runsB?: PaintRunDTO[];
}

export interface EvidencePagesDTO {
  a?: number;
  b?: number;
}

export interface EvidenceSpanRefDTO {
  aLocalStart?: number;
  aLocalEnd?: number;
  bLocalStart?: number;
  bLocalEnd?: number;
}

export interface MatchEvidenceDTO {
  reasonCodes: string[] | null;
  lexiconHits?: string[];
  featureCodes?: string[];
  anchor?: number;
  coverage?: number;
  segA?: number;
  segB?: number;
  spans?: EvidenceSpanRefDTO;
  pages?: EvidencePagesDTO;
}

export interface MatchAnchorDTO {
  id: string;
  segAIndex: number;
  segBIndex: number;
  segANormId?: string;
  segBNormId?: string;
  score: number;
  highlightLevel?: string;
  textA?: string;
  textB?: string;
  textARaw?: string;
  textBRaw?: string;
  textAPreview?: string;
  textBPreview?: string;
  excludedByTender?: boolean;
  entityKinds?: string[];
  pageA?: number;
  pageB?: number;
  pageLabelA?: string;
  pageLabelB?: string;
  parseBlockIdA?: string;
  parseBlockIdB?: string;
  matchTier?: string;
  overlapRunes?: number;
  overlapPreview?: string;
  sectionId?: string;
  sectionTitle?: string;
  clusterId?: string;
  clusterSize?: number;
  sentenceHits?: SentenceHitDTO[];
  spanA?: MatchSpanDTO | null;
  spanB?: MatchSpanDTO | null;
  extraSpansA?: MatchSpanDTO[];
  extraSpansB?: MatchSpanDTO[];
  nearExactMode?: string;
  mark?: MatchMarkDTO;
  paintIr?: PaintIRDTO;
  evidenceTier?: string;
  evidence?: MatchEvidenceDTO;
  evidenceScale?: string;
  tier?: string;
  scale?: string;
  source?: string;
  isTableRowMatch?: boolean;
  tableRowA?: TableRowKeyDTO;
  tableRowB?: TableRowKeyDTO;
  blockKind?: string;
  bodyRange?: string;
  sentenceSpansA?: EvidenceRuneSpanDTO[];
  sentenceSpansB?: EvidenceRuneSpanDTO[];
  equalTextA?: string;
  equalTextB?: string;
  equalSpansA?: EvidenceRuneSpanDTO[];
  equalSpansB?: EvidenceRuneSpanDTO[];
  equalDisplaySpansA?: EvidenceRuneSpanDTO[];
  equalDisplaySpansB?: EvidenceRuneSpanDTO[];
  diffStruct?: DiffSpanDTO[] | null;
}

export interface MetadataRecordDTO {
  key: string;
  value: string;
  source?: string;
  // The writing program filled the value in (such as the author "Administrator").
  programDefault?: boolean;
}

export interface DocumentPreviewMetaDTO {
  id: string;
  fileName: string;
  format: string;
  paragraphCount: number;
  fileHash?: string;
  fileSize?: number;
  sidecarSource?: string;
  capability?: string;
  structureCapability?: string;
  structureNote?: string;
  structureAnchorAllowed?: boolean;
  tableEvidenceReliable?: boolean;
}

export interface FormatDimensionDTO {
  key: string;
  label: string;
  score: number;
  weight: number;
  detail?: string;
}

export interface FormatCountDTO {
  name: string;
  count: number;
}

export interface FormatDocSummaryDTO {
  fonts: FormatCountDTO[] | null;
  sizes: FormatCountDTO[] | null;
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
  sourceFormatA?: string;
  sourceFormatB?: string;
}

export interface ImageMatchDTO {
  matchType: "exact" | "similar" | string;
  sha256A: string;
  sha256B: string;
  phashA?: string;
  phashB?: string;
  fileNameA?: string;
  fileNameB?: string;
  formatA?: string;
  formatB?: string;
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
  pageLabelA?: string;
  pageLabelB?: string;
  previewHint?: string;
}

export interface ImageCompareDTO {
  exactCount: number;
  similarCount: number;
  countA: number;
  countB: number;
  locateVersion?: number;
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
  kind?: string;
  outlineSource?: string;
  paraStart?: number;
  paraEnd?: number;
  page?: number;
  matchedCount?: number;
  riskLevel?: string;
  alignedWith?: string;
  normalizedId?: string;
  [key: string]: unknown;
}

export interface PairTenderExclusionDTO {
  enabled: boolean;
  tenderDocId?: string;
  tenderDocName?: string;
  excludedSegmentCount: number;
  excludedParagraphCount: number;
  hasExcludedSegments: boolean;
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
  evidence?: EvidenceRecordDTO[] | null;
  fingerprintHints?: Record<string, unknown>[] | null;
  metadataA: MetadataRecordDTO[] | null;
  metadataB: MetadataRecordDTO[] | null;
  paragraphsA: ParagraphManifestDTO[] | null;
  paragraphsB: ParagraphManifestDTO[] | null;
  paragraphsPartial?: boolean;
  formatCompare: FormatCompareDTO;
  imageCompare: ImageCompareDTO;
  focusKeywords: string[] | null;
  sameFile: boolean;
  tenderExclusion?: PairTenderExclusionDTO;
  collusionClues?: Record<string, unknown>;
  entityReviews?: Record<string, unknown>[];
  outlineA?: OutlineSectionDTO[];
  outlineB?: OutlineSectionDTO[];
  sectionAlignments?: Record<string, unknown>[];
  contentAlignment?: { keywordHits: Record<string, unknown>[] | null; tree: Record<string, unknown>[] | null };
  sectionDupStats?: Record<string, unknown>[];
  visibleContentCount: number;
  visibleFingerprintCount?: number;
  normConfigHash?: string;
  tableRowViewsA?: TableRowViewDTO[];
  tableRowViewsB?: TableRowViewDTO[];
  needsReanalyze?: boolean;
  workspaceValidation?: { ok: boolean; message?: string };
  segmentsAlgoVersion?: string;
  currentSegmentsAlgoVersion?: string;
  needsPairRerun?: boolean;
}
