// Wire records of the bound services, as the back end sends them.

import type { SentenceUnitDTO } from "../workspace/types";

export interface ExclusionRefDTO {
  source: string;
  docId: string;
  paraIndex: number;
  parseBlockId?: string;
  sectionId?: string;
  sentenceIndex?: number | null;
  textHash?: string;
  text?: string;
  textPreview?: string;
  refParagraphId?: string;
  templateMode?: "whole" | "sections" | string;
}

export interface ProjectSettingsDTO {
  whitelistTexts: string[] | null;
  excludedParagraphs?: string[];
  globalRefParagraphIds?: string[];
  exclusionRefs?: ExclusionRefDTO[];
  exclusionKeywords?: string[];
  exclusionTexts?: string[];
  focusKeywords: string[] | null;
  tenderDocId?: string;
  simHashMaxDistance?: number;
  minHashThreshold?: number;
  ngramThreshold?: number;
  minOverlapRunes?: number;
  minMergedSpanRunes?: number;
  segmentMatchThreshold?: number;
  screeningMode?: boolean;
  analysisMode?: string;
}

export interface ProjectDTO {
  id: string;
  name: string;
  docCount: number;
  settings: ProjectSettingsDTO;
  createdAt: number;
  updatedAt: number;
}

export interface CompareJobSummaryDTO {
  jobId: string;
  status: "pending" | "queued" | "running" | "completed" | "failed" | "cancelled" | string;
  createdAt: number;
  startedAt?: number;
  endedAt?: number;
  pairCount: number;
  errorMsg?: string;
}

export type CardStatus = "draft" | "queued" | "running" | "failed" | "completed" | "cancelled";

export interface ProjectCardSummaryDTO {
  projectId: string;
  status: string;
  riskLevel?: "high" | "medium" | "low" | "pending" | string;
  topRisk?: number;
  repeatRate?: number;
  highSegmentCount?: number;
  pairCount?: number;
  progress?: number;
  latestJob?: CompareJobSummaryDTO;
}

export interface DocumentDTO {
  id: string;
  projectId: string;
  fileName: string;
  format: "docx" | "doc" | "pdf" | string;
  fileSize: number;
  pageCount: number;
  status: "pending" | "parsing" | "parsed" | "failed" | string;
  errorMsg?: string;
  createdAt: number;
}

export interface DocumentParsedEvent {
  docId: string;
  status: string;
  errorMsg?: string;
}

export interface DocumentParseProgressEvent {
  docId: string;
  stage: string;
  message?: string;
}

// Settings service records.
export interface AppSettingsDTO {
  workDir: string;
  dataDir: string;
  configuredDataDir?: string;
  appVersion: string;
  defaultFocusKeywords?: string[];
  defaultExclusionKeywords?: string[];
  defaultExclusionTexts?: string[];
  defaultExclusionRefs?: ExclusionRefDTO[];
}

export interface DataDirPreviewDTO {
  currentDir: string;
  currentFiles: number;
  currentBytes: number;
  targetDir: string;
  targetExists: boolean;
  targetEmpty: boolean;
  targetHasDb: boolean;
  canMigrate: boolean;
  blockedReason?: string;
}

export interface DataMigrationResultDTO {
  fromDir: string;
  toDir: string;
  filesCopied: number;
  bytesCopied: number;
  needsRestart: boolean;
  message: string;
}

export interface UpdateCheckDTO {
  currentVersion: string;
  latestVersion: string;
  updateAvailable: boolean;
  downloadUrl?: string;
  sha256?: string;
  releaseNotes?: string;
  fileSizeBytes?: number;
  message?: string;
}

export type UpdatePhase = "downloading" | "verifying" | "launching" | "done" | "cancelled" | "failed";

export interface UpdateProgressEventDTO {
  phase: UpdatePhase | string;
  bytesReceived: number;
  bytesTotal?: number;
  percent?: number;
  message?: string;
  version?: string;
}

// Reference library records.
export interface ReferenceDocumentDTO {
  id: string;
  category: string;
  fileName: string;
  format: string;
  fileSize: number;
  pageCount: number;
  status: "indexing" | "indexed" | "failed" | string;
  paragraphCount: number;
  errorMsg?: string;
  createdAt: number;
  updatedAt: number;
}

export interface ReferenceParagraphDTO {
  id: string;
  docId: string;
  docName?: string;
  ordinal: number;
  paraIndex: number;
  sectionId?: string;
  parseBlockId?: string;
  isHeading?: boolean;
  text: string;
  textPreview: string;
  page: number;
}

export interface DocumentStructureSectionDTO {
  id: string;
  title: string;
  level: number;
  parentId?: string;
  kind?: string;
  outlineSource?: string;
  paraStart: number;
  paraEnd: number;
  page?: number;
}

export interface DocumentStructureParagraphDTO {
  index: number;
  parseBlockId?: string;
  sourceParseBlockId?: string;
  splitPart?: number;
  physicalOrdinal?: number;
  sectionId?: string;
  page?: number;
  isHeading?: boolean;
  headingLevel?: number;
  rawStart?: number;
  rawEnd?: number;
  cleanStart?: number;
  cleanEnd?: number;
  text: string;
  textPreview: string;
  sentences?: SentenceUnitDTO[];
  tocHint?: boolean;
}

export interface DocumentStructureBlockSegDTO {
  parseBlockId: string;
  segIndexes: number[];
  mapKind: string;
}

export interface DocumentStructureDTO {
  docId: string;
  fileName: string;
  format: string;
  structureVersion?: string;
  outlineSource?: string;
  structureCapability?: string;
  structureNote?: string;
  sections: DocumentStructureSectionDTO[] | null;
  paragraphs: DocumentStructureParagraphDTO[] | null;
  blockSegMap?: DocumentStructureBlockSegDTO[];
}


export interface CompareConfigDTO {
  simHashMaxDistance: number;
  minHashThreshold: number;
  ngramThreshold: number;
  maxDiffPairs: number;
  ignoreHeaders: boolean;
  ignoreTables?: boolean;
  whitelistTexts: string[] | null;
  screeningMode?: boolean;
  analysisMode?: string;
  segmentMatchThreshold?: number;
  minOverlapRunes?: number;
  minMergedSpanRunes?: number;
  enableCompareOffsetMap?: boolean;
  enableExactRunsPass?: boolean;
  enableTableRowMatch?: boolean;
}

export interface CompareRequestDTO {
  projectId: string;
  config: CompareConfigDTO;
  tenderDocId?: string;
  docIds?: string[];
}

export interface JobStatusDTO {
  jobId: string;
  status: string;
  stage: string;
  percent: number;
  message: string;
  errorMsg?: string;
  startedAt?: number;
  queuePosition?: number;
}

// The risk overview of one finished analysis.
export interface PairScoreDTO {
  overall: number;
  simHashDist: number;
  minHashJaccard: number;
  evidenceScore: number;
  metadataRisk: number;
  formatScore: number;
  flag: string;
}

export interface DimensionScoresDTO {
  keyInfo: number;
  metadata: number;
  format: number;
  image: number;
  content: number;
  fingerprint?: number;
}

export interface PairSummaryDTO {
  pairId: string;
  docAName: string;
  docBName: string;
  overallScore: number;
  comprehensiveRisk: number;
  riskLevel: "high" | "medium" | "low" | string;
  flag: "high" | "medium" | "none" | string;
  scores: PairScoreDTO;
  dimensionScores: DimensionScoresDTO;
  segmentCount: number;
  focusKeywordHitCount?: number;
  imageExactCount?: number;
  imageSimilarCount?: number;
  fingerprintHintCount?: number;
  excludedSegmentCount?: number;
  metadataFlags: string[] | null;
  metadataSameCount?: number;
  formatEvidenceCount?: number;
  sameFile: boolean;
  riskTriggers?: string[];
  structureCapabilityA?: string;
  structureCapabilityB?: string;
  structureNoteA?: string;
  structureNoteB?: string;
  docRemoved?: boolean; // a document of the pair was removed from the project since the analysis
}

export interface MatrixCellDTO {
  pairId: string;
  docAId: string;
  docBId: string;
  score: number;
  comprehensiveRisk: number;
  riskLevel: string;
  evidenceScore: number;
  minHashJaccard: number;
  metadataRisk: number;
  formatScore: number;
  imageHitCount: number;
  imageExactCount?: number;
  imageSimilarCount?: number;
  segmentCount?: number;
  focusKeywordHitCount?: number;
  sameFile?: boolean;
  riskTriggers?: string[];
  fingerprintHintCount?: number;
  dimensionScores: DimensionScoresDTO;
  flag: string;
}

export interface DocSummaryDTO {
  id: string;
  name: string;
  fileHash?: string;
}

export interface SameFilePairDTO {
  docAId: string;
  docBId: string;
  docAName: string;
  docBName: string;
  fileHash: string;
}

export interface TenderExclusionStatsDTO {
  enabled: boolean;
  tenderDocId?: string;
  tenderParagraphCount: number;
  excludedParagraphCount: number;
  excludedSegmentCount: number;
  affectedPairCount: number;
  configRefCount?: number;
  configTextExcludedCount?: number;
  indexExcludedCount?: number;
  comparedPairCount?: number;
}

// A document the analysis was to compare that took no part, and why.
export interface LeftOutDocumentDTO {
  docId: string;
  fileName: string;
  reason: string;
}

// A pair whose matching failed and was left out, with the failure's text.
export interface FailedPairDTO {
  docAId: string;
  docBId: string;
  docAName: string;
  docBName: string;
  error: string;
}

export interface CompareResultDTO {
  jobId: string;
  projectId: string;
  pairCount: number;
  selectedDocCount: number;
  analysisMode?: string;
  topPairs: PairSummaryDTO[];
  matrix: MatrixCellDTO[];
  documents: DocSummaryDTO[];
  sameFilePairs: SameFilePairDTO[] | null;
  tenderExclusion?: TenderExclusionStatsDTO;
  leftOutDocuments?: LeftOutDocumentDTO[];
  failedPairs?: FailedPairDTO[];
  removedDocIds?: string[]; // documents of the result removed from the project since
}
