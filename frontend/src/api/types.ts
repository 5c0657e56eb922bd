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
