// The HTML risk report: one self-contained page (inline styles, no script, no
// outside resource) built from a filled overview. File names, metadata, trigger
// texts and project names come from the bids and the user, so every value goes
// through escapeHtml, in text and in attribute positions alike.
import type { CompareResultDTO, PairSummaryDTO } from "../api/types";
import { metadataFlagLabel, reviewLevelLabel, reviewLevelOf } from "../domain/labels";
import { similarityPercent } from "../domain/percent";
import { dimensionCounts, exclusionStatParts, leftOutLines, levelStats, rankPairs } from "../stores/overview";

export const REPORT_BRAND = "Varnel 瓦讷";
export const REPORT_VERSION = "3.7.6";
export const REPORT_PATTERN = "*.html";
export const REPORT_NAME_MAX_RUNES = 40;

const ESCAPES: Readonly<Record<string, string>> = {
  "&": "&amp;",
  "<": "&lt;",
  ">": "&gt;",
  '"': "&quot;",
  "'": "&#39;",
};

// Safe in element text and in quoted attribute values.
export function escapeHtml(value: unknown): string {
  return String(value ?? "").replace(/[&<>"']/g, (c) => ESCAPES[c]!);
}

// Runs of anything but letters, digits, "_", CJK ideographs and "-" become one "_".
export function reportFileName(projectName: string, jobId: string): string {
  const cleaned = (projectName ?? "").replace(/[^\p{L}\p{Nd}_\p{Script=Han}-]+/gu, "_");
  const name = Array.from(cleaned).slice(0, REPORT_NAME_MAX_RUNES).join("");
  return `分析报告_${name}_${jobShort(jobId)}.html`;
}

export function jobShort(jobId: string): string {
  return Array.from(jobId ?? "").slice(0, 8).join("");
}

function two(n: number): string {
  return String(n).padStart(2, "0");
}

export function formatReportTime(d: Date): string {
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

const LEVEL_COLOURS = { high: "#c0392b", medium: "#b7791f", low: "#2f855a" } as const;

function levelBadge(level: string): string {
  const r = reviewLevelOf(level);
  return `<span class="lv lv-${r}">${escapeHtml(reviewLevelLabel(level))}</span>`;
}

function table(head: string[], rows: string[][]): string {
  const th = head.map((h) => `<th>${escapeHtml(h)}</th>`).join("");
  // Cells arrive already escaped (some hold badges).
  const body = rows.map((r) => `<tr>${r.map((c) => `<td>${c}</td>`).join("")}</tr>`).join("");
  return `<table><thead><tr>${th}</tr></thead><tbody>${body}</tbody></table>`;
}

function metadataText(p: PairSummaryDTO): string {
  const flags = (p.metadataFlags ?? []).map(metadataFlagLabel);
  if ((p.metadataSameCount ?? 0) > 0) flags.push(`相同字段 ${p.metadataSameCount}`);
  return flags.length === 0 ? "—" : flags.join("、");
}

function matrixSection(result: CompareResultDTO): string {
  const docs = result.documents;
  if (docs.length === 0 || result.matrix.length === 0) return "<p>无</p>";
  const cellOf = new Map<string, (typeof result.matrix)[number]>();
  for (const c of result.matrix) {
    cellOf.set(`${c.docAId}\u0000${c.docBId}`, c);
    cellOf.set(`${c.docBId}\u0000${c.docAId}`, c);
  }
  const head = `<tr><th></th>${docs.map((d) => `<th title="${escapeHtml(d.name)}">${escapeHtml(d.name)}</th>`).join("")}</tr>`;
  const rows = docs
    .map((a) => {
      const cells = docs
        .map((b) => {
          if (a.id === b.id) return `<td class="self">—</td>`;
          const c = cellOf.get(`${a.id}\u0000${b.id}`);
          if (!c) return "<td></td>";
          const r = reviewLevelOf(c.riskLevel);
          return `<td class="cell lv-${r}" title="${escapeHtml(reviewLevelLabel(c.riskLevel))}">${escapeHtml(similarityPercent(c.score))}</td>`;
        })
        .join("");
      return `<tr><th title="${escapeHtml(a.name)}">${escapeHtml(a.name)}</th>${cells}</tr>`;
    })
    .join("");
  return `<table class="matrix"><thead>${head}</thead><tbody>${rows}</tbody></table>`;
}

export interface ReportInput {
  result: CompareResultDTO;
  projectName: string;
  generatedAt: Date;
}

export function buildReportHtml({ result, projectName, generatedAt }: ReportInput): string {
  const ranked = rankPairs(result.topPairs);
  const job = jobShort(result.jobId);
  const time = formatReportTime(generatedAt);
  const stats = levelStats(ranked);
  const total = ranked.length;
  const top = ranked[0];

  const cover = `
<header class="cover">
  <h1>${escapeHtml(`分析报告 · ${projectName}`)}</h1>
  <p class="note">${escapeHtml(`本文档由 ${REPORT_BRAND} 自动生成，数据不出本机`)}</p>
  <dl>
    <dt>任务编号</dt><dd>${escapeHtml(job)}</dd>
    <dt>文档数</dt><dd>${escapeHtml(result.selectedDocCount)}</dd>
    <dt>文档对数</dt><dd>${escapeHtml(total)}</dd>
    <dt>生成时间</dt><dd>${escapeHtml(time)}</dd>
  </dl>
</header>`;

  const topSection = top
    ? `<p>${escapeHtml(top.docAName)} ↔ ${escapeHtml(top.docBName)} ${levelBadge(top.riskLevel)}</p>` +
      ((top.riskTriggers ?? []).length > 0 ? `<p>${escapeHtml((top.riskTriggers ?? []).join("；"))}</p>` : "")
    : "<p>无</p>";

  const statRows: string[][] = [
    ["参与文档", escapeHtml(result.selectedDocCount), ""],
    ["文档对组合", escapeHtml(total), ""],
    ...stats.map((s) => [escapeHtml(reviewLevelLabel(s.level)), escapeHtml(s.count), escapeHtml(`${s.share}%`)]),
  ];

  const dims = dimensionCounts(ranked);
  const dimTable = table(
    dims.map((d) => d.label),
    [dims.map((d) => escapeHtml(d.count))],
  );

  const rankRows = ranked.map((p, i) => [
    escapeHtml(i + 1),
    escapeHtml(p.docAName),
    escapeHtml(p.docBName),
    levelBadge(p.riskLevel),
    escapeHtml((p.riskTriggers ?? []).join("；") || "—"),
    escapeHtml(p.segmentCount),
    escapeHtml(p.focusKeywordHitCount ?? 0),
    escapeHtml(p.imageExactCount ?? 0),
    escapeHtml(p.imageSimilarCount ?? 0),
    escapeHtml(metadataText(p)),
    escapeHtml(p.sameFile ? "是" : "否"),
  ]);

  const tenderParts = exclusionStatParts(result.tenderExclusion);
  const tender =
    tenderParts.length === 0
      ? "<p>未启用招标文件排除</p>"
      : table(
          ["项目", "数量"],
          [...tenderParts, ["受影响文档对", result.tenderExclusion!.affectedPairCount] as [string, number]].map(([k, v]) => [
            escapeHtml(k),
            escapeHtml(v),
          ]),
        );

  const same = result.sameFilePairs ?? [];
  const sameSection =
    same.length === 0
      ? "<p>无</p>"
      : table(
          ["文档 A", "文档 B", "文件哈希"],
          same.map((s) => [escapeHtml(s.docAName), escapeHtml(s.docBName), `<code>${escapeHtml(s.fileHash)}</code>`]),
        );

  const leftOut = leftOutLines(result);
  const leftOutSection =
    leftOut.length === 0 ? "" : `<section><h2>未参与比对</h2>${leftOut.map((l) => `<p>${escapeHtml(l)}</p>`).join("")}</section>\n`;

  const css = `
body{font-family:"Noto Sans CJK SC","PingFang SC","Microsoft YaHei",sans-serif;color:#1d2533;margin:0;background:#f5f7fa}
main{max-width:1100px;margin:0 auto;padding:24px}
section,.cover{background:#fff;border:1px solid #dfe3ea;border-radius:8px;padding:16px 20px;margin-bottom:16px}
h1{font-size:22px;margin:0 0 8px}h2{font-size:16px;margin:0 0 12px}
.note{color:#6b7485}dl{display:grid;grid-template-columns:auto 1fr;gap:4px 16px;margin:12px 0 0}dt{color:#6b7485}dd{margin:0}
table{border-collapse:collapse;width:100%;font-size:13px}th,td{border:1px solid #dfe3ea;padding:4px 8px;text-align:left;vertical-align:top;overflow-wrap:anywhere}
th{background:#f0f3f7}.matrix td{text-align:center}.self{color:#aab}
.lv{padding:1px 8px;border-radius:10px;font-size:12px;white-space:nowrap}
.lv-high{background:#fdecea;color:${LEVEL_COLOURS.high}}.lv-medium{background:#fff4e0;color:${LEVEL_COLOURS.medium}}.lv-low{background:#e6f4ea;color:${LEVEL_COLOURS.low}}
footer{color:#6b7485;font-size:12px;text-align:center;padding:12px}`;

  return `<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(`分析报告 · ${projectName}`)}</title>
<style>${css}</style>
</head>
<body>
<main>
${cover}
<section><h2>最高档位文档对</h2>${topSection}</section>
<section><h2>统计</h2>${table(["指标", "数量", "占比"], statRows)}</section>
<section><h2>六维计数</h2>${dimTable}</section>
<section><h2>对比矩阵</h2>${matrixSection(result)}</section>
<section><h2>文档对排名（按核查档位）</h2>${table(
    ["#", "文档 A", "文档 B", "核查档位", "触发", "片段", "关键词命中", "相同图片", "相似图片", "元数据", "同一文件"],
    rankRows,
  )}</section>
<section><h2>招标排除统计</h2>${tender}</section>
<section><h2>相同文件</h2>${sameSection}</section>
${leftOutSection}</main>
<footer>${escapeHtml(`报告由 ${REPORT_BRAND} v${REPORT_VERSION} 自动生成 · 任务 ${job} · 生成时间 ${time}`)}</footer>
</body>
</html>
`;
}
