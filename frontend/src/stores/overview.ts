// The risk overview of a project's analysis: one load per (project, job) unless
// forced, with at most one request per key in flight. A result that names
// another project is dropped; a result with missing fields is filled so the
// page and the report never meet an absent list or number.
import { defineStore } from "pinia";
import { ref } from "vue";
import { compareApi } from "../api/client";
import { toCodedError, type CodedError } from "../api/errors";
import type {
  CompareResultDTO,
  DimensionScoresDTO,
  DocSummaryDTO,
  FailedPairDTO,
  LeftOutDocumentDTO,
  MatrixCellDTO,
  PairScoreDTO,
  PairSummaryDTO,
  SameFilePairDTO,
  TenderExclusionStatsDTO,
} from "../api/types";
import { reviewLevelOf, type ReviewLevel } from "../domain/labels";
import { useToastStore } from "./toasts";

export const FOREIGN_RESULT_TEXT = "分析结果不属于当前项目，已忽略";

type Loose = Record<string, unknown>;

function obj(v: unknown): Loose {
  return typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Loose) : {};
}
function list(v: unknown): unknown[] {
  return Array.isArray(v) ? v : [];
}
function num(v: unknown, fallback = 0): number {
  return typeof v === "number" && Number.isFinite(v) ? v : fallback;
}
function str(v: unknown, fallback = ""): string {
  return typeof v === "string" ? v : fallback;
}
function strings(v: unknown): string[] {
  return list(v).filter((s): s is string => typeof s === "string");
}
function optCount(v: unknown): number {
  return Math.max(0, Math.trunc(num(v)));
}

function fillDimensions(v: unknown): DimensionScoresDTO {
  const d = obj(v);
  return {
    keyInfo: num(d.keyInfo),
    metadata: num(d.metadata),
    format: num(d.format),
    image: num(d.image),
    content: num(d.content),
    fingerprint: num(d.fingerprint),
  };
}

function fillFlag(v: unknown, level: string): string {
  const f = str(v).trim();
  if (f !== "") return f;
  return level === "high" || level === "medium" ? level : "none";
}

export function fillPair(v: unknown): PairSummaryDTO {
  const p = obj(v);
  const s = obj(p.scores);
  const overall = num(p.overallScore, num(s.overall));
  const riskLevel = str(p.riskLevel, "low") || "low";
  const flag = fillFlag(p.flag, riskLevel);
  const scores: PairScoreDTO = {
    overall: num(s.overall, overall),
    simHashDist: num(s.simHashDist),
    minHashJaccard: num(s.minHashJaccard),
    evidenceScore: num(s.evidenceScore),
    metadataRisk: num(s.metadataRisk),
    formatScore: num(s.formatScore),
    flag: str(s.flag, flag) || flag,
  };
  return {
    pairId: str(p.pairId) || str(p.id),
    docAName: str(p.docAName),
    docBName: str(p.docBName),
    overallScore: overall,
    comprehensiveRisk: num(p.comprehensiveRisk),
    riskLevel,
    flag,
    scores,
    dimensionScores: fillDimensions(p.dimensionScores),
    segmentCount: optCount(p.segmentCount),
    focusKeywordHitCount: optCount(p.focusKeywordHitCount),
    imageExactCount: optCount(p.imageExactCount),
    imageSimilarCount: optCount(p.imageSimilarCount),
    fingerprintHintCount: optCount(p.fingerprintHintCount),
    excludedSegmentCount: optCount(p.excludedSegmentCount),
    metadataFlags: strings(p.metadataFlags),
    metadataSameCount: optCount(p.metadataSameCount),
    formatEvidenceCount: optCount(p.formatEvidenceCount),
    sameFile: p.sameFile === true,
    riskTriggers: strings(p.riskTriggers),
    structureCapabilityA: str(p.structureCapabilityA),
    structureCapabilityB: str(p.structureCapabilityB),
    structureNoteA: str(p.structureNoteA),
    structureNoteB: str(p.structureNoteB),
    ...(p.docRemoved === true ? { docRemoved: true } : {}),
  };
}

function fillCell(v: unknown): MatrixCellDTO {
  const c = obj(v);
  const riskLevel = str(c.riskLevel, "low") || "low";
  return {
    pairId: str(c.pairId) || str(c.id),
    docAId: str(c.docAId),
    docBId: str(c.docBId),
    score: num(c.score),
    comprehensiveRisk: num(c.comprehensiveRisk),
    riskLevel,
    evidenceScore: num(c.evidenceScore),
    minHashJaccard: num(c.minHashJaccard),
    metadataRisk: num(c.metadataRisk),
    formatScore: num(c.formatScore),
    imageHitCount: optCount(c.imageHitCount),
    imageExactCount: optCount(c.imageExactCount),
    imageSimilarCount: optCount(c.imageSimilarCount),
    segmentCount: optCount(c.segmentCount),
    focusKeywordHitCount: optCount(c.focusKeywordHitCount),
    sameFile: c.sameFile === true,
    riskTriggers: strings(c.riskTriggers),
    fingerprintHintCount: optCount(c.fingerprintHintCount),
    dimensionScores: fillDimensions(c.dimensionScores),
    flag: fillFlag(c.flag, riskLevel),
  };
}

function fillDoc(v: unknown): DocSummaryDTO {
  const d = obj(v);
  return { id: str(d.id), name: str(d.name) || str(d.id), fileHash: str(d.fileHash) };
}

// The two documents of a pair record; a name falls back to its id.
function fillDocPair(v: unknown): Pick<SameFilePairDTO, "docAId" | "docBId" | "docAName" | "docBName"> {
  const s = obj(v);
  return {
    docAId: str(s.docAId),
    docBId: str(s.docBId),
    docAName: str(s.docAName) || str(s.docAId),
    docBName: str(s.docBName) || str(s.docBId),
  };
}

function fillSameFile(v: unknown): SameFilePairDTO {
  return { ...fillDocPair(v), fileHash: str(obj(v).fileHash) };
}

function fillTender(v: unknown): TenderExclusionStatsDTO | undefined {
  if (typeof v !== "object" || v === null || Array.isArray(v)) return undefined;
  const t = v as Loose;
  return {
    enabled: t.enabled === true,
    tenderDocId: str(t.tenderDocId),
    tenderParagraphCount: optCount(t.tenderParagraphCount),
    excludedParagraphCount: optCount(t.excludedParagraphCount),
    excludedSegmentCount: optCount(t.excludedSegmentCount),
    affectedPairCount: optCount(t.affectedPairCount),
    configRefCount: optCount(t.configRefCount),
    configTextExcludedCount: optCount(t.configTextExcludedCount),
    indexExcludedCount: optCount(t.indexExcludedCount),
    comparedPairCount: optCount(t.comparedPairCount),
  };
}

function fillLeftOut(v: unknown): LeftOutDocumentDTO {
  const d = obj(v);
  return { docId: str(d.docId), fileName: str(d.fileName) || str(d.docId), reason: str(d.reason) };
}

function fillFailedPair(v: unknown): FailedPairDTO {
  return { ...fillDocPair(v), error: str(obj(v).error) };
}

// One line per document and pair the analysis left out, in the words the
// project workbook uses too.
export function leftOutLines(r: Pick<CompareResultDTO, "leftOutDocuments" | "failedPairs"> | null | undefined): string[] {
  if (!r) return [];
  return [
    ...(r.leftOutDocuments ?? []).map((d) => `未参与比对：${d.fileName}：${d.reason}`),
    ...(r.failedPairs ?? []).map((p) => `比对失败，已略过：${p.docAName} ↔ ${p.docBName}：${p.error}`),
  ];
}

// A result of any shape as a whole record; projectId falls back to the project asked for.
export function fillResult(raw: unknown, askedProjectId = ""): CompareResultDTO {
  const r = obj(raw);
  const topPairs = list(r.topPairs).map(fillPair);
  const documents = list(r.documents).map(fillDoc);
  const out: CompareResultDTO = {
    jobId: str(r.jobId),
    projectId: str(r.projectId) || askedProjectId,
    pairCount: optCount(num(r.pairCount, topPairs.length)),
    selectedDocCount: optCount(num(r.selectedDocCount, documents.length)),
    analysisMode: str(r.analysisMode),
    topPairs,
    matrix: list(r.matrix).map(fillCell),
    documents,
    sameFilePairs: list(r.sameFilePairs).map(fillSameFile),
  };
  const tender = fillTender(r.tenderExclusion);
  if (tender) out.tenderExclusion = tender;
  out.leftOutDocuments = list(r.leftOutDocuments).map(fillLeftOut);
  out.failedPairs = list(r.failedPairs).map(fillFailedPair);
  const removed = strings(r.removedDocIds);
  if (removed.length > 0) out.removedDocIds = removed;
  return out;
}

// What the overview says when documents of its pairs were removed since.
export const REMOVED_DOCS_TEXT = (n: number) =>
  `有 ${n} 份文档在分析后已从项目中移除，涉及的文档对无法打开对照阅读；请重新分析以更新结果。`;
export const REMOVED_PAIR_TAG = "文档已移除";

const LEVEL_RANK: Readonly<Record<ReviewLevel, number>> = { high: 3, medium: 2, low: 1 };

export function reviewRank(pair: Pick<PairSummaryDTO, "riskLevel">): number {
  return LEVEL_RANK[reviewLevelOf(pair.riskLevel)];
}

// Review level first, then content matches, then focus hits (all higher first),
// then pair id ascending, so equal pairs keep one order from load to load.
export function comparePairs(a: PairSummaryDTO, b: PairSummaryDTO): number {
  return (
    reviewRank(b) - reviewRank(a) ||
    (b.segmentCount ?? 0) - (a.segmentCount ?? 0) ||
    (b.focusKeywordHitCount ?? 0) - (a.focusKeywordHitCount ?? 0) ||
    (a.pairId < b.pairId ? -1 : a.pairId > b.pairId ? 1 : 0)
  );
}

export function rankPairs(pairs: readonly PairSummaryDTO[]): PairSummaryDTO[] {
  return [...pairs].sort(comparePairs);
}

export const PAIR_FILTERS = [
  { id: "all", label: "全部" },
  { id: "medium", label: "建议核查" },
  { id: "high", label: "紧急核查" },
] as const;
export type PairFilter = (typeof PAIR_FILTERS)[number]["id"];

export function filterPairs(pairs: readonly PairSummaryDTO[], filter: PairFilter): PairSummaryDTO[] {
  if (filter === "all") return [...pairs];
  return pairs.filter((p) => reviewLevelOf(p.riskLevel) === filter);
}

export interface LevelStat {
  level: ReviewLevel;
  count: number;
  // Percent of all ranked pairs, one decimal; 0 when there are none.
  share: number;
}

export function shareOf(count: number, total: number): number {
  return total > 0 ? Math.round((count / total) * 1000) / 10 : 0;
}

export function levelStats(pairs: readonly PairSummaryDTO[]): LevelStat[] {
  const levels: ReviewLevel[] = ["high", "medium", "low"];
  return levels.map((level) => {
    const count = pairs.filter((p) => reviewLevelOf(p.riskLevel) === level).length;
    return { level, count, share: shareOf(count, pairs.length) };
  });
}

export interface DimensionCount {
  id: keyof DimensionScoresDTO;
  label: string;
  count: number;
}

// How many pairs show evidence in each of the six dimensions.
export function dimensionCounts(pairs: readonly PairSummaryDTO[]): DimensionCount[] {
  const hit: Array<[keyof DimensionScoresDTO, string, (p: PairSummaryDTO) => boolean]> = [
    ["keyInfo", "关键信息", (p) => (p.focusKeywordHitCount ?? 0) > 0 || p.dimensionScores.keyInfo > 0],
    ["content", "内容", (p) => p.segmentCount > 0 || p.dimensionScores.content > 0],
    ["fingerprint", "指纹提示", (p) => (p.fingerprintHintCount ?? 0) > 0 || (p.dimensionScores.fingerprint ?? 0) > 0],
    [
      "metadata",
      "元数据",
      (p) => (p.metadataFlags?.length ?? 0) > 0 || (p.metadataSameCount ?? 0) > 0 || p.dimensionScores.metadata > 0,
    ],
    ["format", "格式", (p) => (p.formatEvidenceCount ?? 0) > 0 || p.dimensionScores.format > 0],
    [
      "image",
      "图片",
      (p) => (p.imageExactCount ?? 0) + (p.imageSimilarCount ?? 0) > 0 || p.dimensionScores.image > 0,
    ],
  ];
  return hit.map(([id, label, test]) => ({ id, label, count: pairs.filter(test).length }));
}

// The parts of the "排除统计：" line, in the order it reads.
export function exclusionStatParts(t: TenderExclusionStatsDTO | undefined): Array<[string, number]> {
  if (!t) return [];
  return [
    ["配置引用", t.configRefCount ?? 0],
    ["精确/模板排除", t.configTextExcludedCount ?? 0],
    ["索引排除", t.indexExcludedCount ?? 0],
    ["模板段落", t.tenderParagraphCount],
    ["跳过段落", t.excludedParagraphCount],
    ["排除相似片段", t.excludedSegmentCount],
    ["比对文档对", t.comparedPairCount ?? 0],
  ];
}

export function exclusionStatLine(t: TenderExclusionStatsDTO | undefined): string {
  const parts = exclusionStatParts(t);
  return parts.length === 0 ? "" : "排除统计：" + parts.map(([k, v]) => `${k} ${v}`).join(" · ");
}

export interface OverviewRequest {
  projectId: string;
  jobId?: string;
  force?: boolean;
}

export const useOverviewStore = defineStore("overview", () => {
  const result = ref<CompareResultDTO | null>(null);
  const loadedProjectId = ref("");
  const loadedJobId = ref("");
  const loading = ref(false);
  const error = ref<CodedError | null>(null);
  const errorProjectId = ref("");
  const inFlight = new Map<string, Promise<void>>();
  let loadedKey = "";

  async function fetch(req: OverviewRequest, key: string) {
    loading.value = true;
    try {
      const raw = req.jobId ? await compareApi.getResultByJob(req.jobId) : await compareApi.getLatestResult(req.projectId);
      const filled = fillResult(raw, req.projectId);
      if (filled.projectId !== req.projectId) {
        useToastStore().warning(FOREIGN_RESULT_TEXT);
        return;
      }
      result.value = filled;
      loadedProjectId.value = req.projectId;
      loadedJobId.value = req.jobId ?? "";
      error.value = null;
      loadedKey = key;
    } catch (err) {
      error.value = toCodedError(err);
      errorProjectId.value = req.projectId;
      if (loadedProjectId.value !== req.projectId) result.value = null;
    } finally {
      loading.value = false;
    }
  }

  // Loads the overview unless the one for this project and job is already shown.
  function load(req: OverviewRequest): Promise<void> {
    const key = `${req.projectId}\u0000${req.jobId ?? ""}`;
    const flightKey = `${key}\u0000${req.force ? 1 : 0}`;
    const running = inFlight.get(flightKey);
    if (running) return running;
    if (!req.force && loadedKey === key && result.value) return Promise.resolve();
    const p = fetch(req, key).finally(() => inFlight.delete(flightKey));
    inFlight.set(flightKey, p);
    return p;
  }

  function resultFor(projectId: string): CompareResultDTO | null {
    return result.value && loadedProjectId.value === projectId ? result.value : null;
  }

  // The last failure of a load for this project, kept while it is retried.
  function errorFor(projectId: string): CodedError | null {
    return error.value && errorProjectId.value === projectId ? error.value : null;
  }

  return { result, loadedProjectId, loadedJobId, loading, error, load, resultFor, errorFor };
});
