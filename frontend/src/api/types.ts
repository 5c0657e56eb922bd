// Wire records of the bound services, as the back end sends them.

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
  sectionId?: string;
  page?: number;
  isHeading?: boolean;
  headingLevel?: number;
  text: string;
  textPreview: string;
  tocHint?: boolean;
}

export interface DocumentStructureDTO {
  docId: string;
  fileName: string;
  format: string;
  outlineSource?: string;
  structureNote?: string;
  sections: DocumentStructureSectionDTO[] | null;
  paragraphs: DocumentStructureParagraphDTO[] | null;
}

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
