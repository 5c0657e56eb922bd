// What a project card shows and where clicking it leads, from the card summary
// the compare service builds for the project's newest job.
import type { CardStatus, ProjectCardSummaryDTO } from "../api/types";

export type RiskLevel = "pending" | "high" | "mid" | "low";

export interface ProjectCard {
  projectId: string;
  status: CardStatus;
  riskLevel?: RiskLevel;
  repeatRate?: number;
  highSegmentCount?: number;
  pairCount?: number;
  progress?: number;
  latestJobId?: string;
}

const OWN_STATUSES: ReadonlySet<string> = new Set(["running", "completed", "failed", "draft"]);

// The card's status from its own status and its latest job's.
export function mergeCardStatus(own: string | undefined, job: string | undefined): CardStatus {
  if (own === "cancelled" || job === "cancelled") return "cancelled";
  if (own === "queued" || job === "queued") return "queued";
  if (own !== undefined && OWN_STATUSES.has(own)) return own as CardStatus;
  if (job === "failed") return "failed";
  return "draft";
}

// The back end names the middle level "medium"; the cards call it "mid".
export function cardRiskLevel(level: string | undefined): RiskLevel | undefined {
  switch (level) {
    case "high":
    case "low":
    case "pending":
      return level;
    case "medium":
    case "mid":
      return "mid";
    default:
      return undefined;
  }
}

export function toProjectCard(dto: ProjectCardSummaryDTO): ProjectCard {
  const status = mergeCardStatus(dto.status, dto.latestJob?.status);
  const card: ProjectCard = { projectId: dto.projectId, status };
  if (status === "completed") {
    card.riskLevel = cardRiskLevel(dto.riskLevel);
    card.repeatRate = dto.repeatRate;
    card.highSegmentCount = dto.highSegmentCount;
    card.pairCount = dto.pairCount;
  }
  if (status === "running") card.progress = dto.progress;
  if (dto.latestJob?.jobId) card.latestJobId = dto.latestJob.jobId;
  return card;
}

export function draftCard(projectId: string): ProjectCard {
  return { projectId, status: "draft" };
}

const STATUS_TAGS: Record<Exclude<CardStatus, "completed">, string> = {
  draft: "未分析",
  running: "进行中",
  queued: "排队中",
  cancelled: "已取消",
  failed: "失败",
};
const RISK_TAGS: Record<Exclude<RiskLevel, "pending">, string> = {
  high: "紧急核查",
  mid: "建议核查",
  low: "低关注",
};

export function cardTag(card: Pick<ProjectCard, "status" | "riskLevel">): string {
  if (card.status !== "completed") return STATUS_TAGS[card.status];
  if (!card.riskLevel || card.riskLevel === "pending") return "待核对";
  return RISK_TAGS[card.riskLevel];
}

export type CardTarget = "project-progress" | "project-analysis" | "project-detail";

export function cardTarget(card: Pick<ProjectCard, "status">): CardTarget {
  if (card.status === "running" || card.status === "queued") return "project-progress";
  if (card.status === "completed") return "project-analysis";
  return "project-detail";
}

export const CARD_FILTERS = ["全部", "进行中", "已完成", "紧急核查"] as const;
export type CardFilter = (typeof CARD_FILTERS)[number];

export function cardMatchesFilter(card: Pick<ProjectCard, "status" | "riskLevel">, filter: CardFilter): boolean {
  switch (filter) {
    case "全部":
      return true;
    case "进行中":
      return card.status === "running" || card.status === "queued";
    case "已完成":
      return card.status === "completed";
    case "紧急核查":
      return card.status === "completed" && card.riskLevel === "high";
  }
}

export function nameMatchesSearch(name: string, search: string): boolean {
  const needle = search.trim().toLowerCase();
  return needle === "" || name.toLowerCase().includes(needle);
}

// The name the create dialog proposes: today's date, month and day with two digits.
export function defaultProjectName(now: Date = new Date()): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return `查重项目 ${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
}
