// What the progress page and the start toasts say about a job: the four stage
// groups, the queue texts, the elapsed time and the cancel questions.

export interface StageGroup {
  id: "prepare" | "screen" | "match" | "result";
  title: string;
  description: string;
  stages: readonly string[];
}

export const STAGE_GROUPS: readonly StageGroup[] = [
  { id: "prepare", title: "文档准备", description: "解析文档，提取文本、指纹与元数据", stages: ["normalize", "fingerprint", "metadata"] },
  { id: "screen", title: "快速筛选", description: "SimHash / MinHash 粗筛候选文档对", stages: ["simhash_screen", "minhash_screen"] },
  { id: "match", title: "精算比对", description: "片段精算、汇总评分与图片比对", stages: ["ngram_match", "score_aggregate", "image_compare"] },
  { id: "result", title: "生成结果", description: "保存分析结果并生成总览数据", stages: ["persist", "completed"] },
];

// The index of the group a stage belongs to; a stage outside every group keeps
// the group shown before (the first one when nothing was shown yet).
export function stageGroupIndex(stage: string | undefined, previous = 0): number {
  const i = STAGE_GROUPS.findIndex((g) => stage !== undefined && g.stages.includes(stage));
  return i >= 0 ? i : previous;
}

export const QUEUE_HINT = "其他项目正在分析。可取消排队，或等待自动开始。";
export const CANCEL_QUEUED_QUESTION = "确定取消排队吗？取消后不会开始分析。";
export const CANCEL_RUNNING_QUESTION = "确定要停止当前检测吗？已完成的段落会保留。";
export const COMPLETED_TEXT = "分析完成，正在打开总览…";
export const STARTING_MESSAGE = "启动中…";
export const RESUMING_MESSAGE = "恢复进度…";

export function queueTitle(position: number | undefined): string {
  return position && position > 0 ? `排队中（第 ${position} 位）` : "排队中";
}

export function cancelQuestion(status: string | undefined): string {
  return status === "queued" ? CANCEL_QUEUED_QUESTION : CANCEL_RUNNING_QUESTION;
}

// "<s> 秒" under a minute, else "<m> 分 <ss> 秒"; time before the start counts as none.
export function formatElapsed(ms: number): string {
  const total = Number.isFinite(ms) && ms > 0 ? Math.floor(ms / 1000) : 0;
  if (total < 60) return `${total} 秒`;
  const m = Math.floor(total / 60);
  const s = total % 60;
  return `${m} 分 ${String(s).padStart(2, "0")} 秒`;
}

// Every two of n documents form one pair.
export function pairCount(documents: number): number {
  return documents >= 2 ? (documents * (documents - 1)) / 2 : 0;
}

export function startToastText(documents: number, queuePosition?: number): string {
  const tail = `${documents} 份文档 → ${pairCount(documents)} 对组合`;
  if (queuePosition !== undefined) return `已加入排队（第 ${Math.max(1, queuePosition)} 位）：${tail}`;
  return `分析已启动：${tail}`;
}
