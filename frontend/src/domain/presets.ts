// The sensitivity presets the project and settings pages offer. A configuration
// is recognised by its minOverlapRunes alone; anything else reads as adjusted.
export interface SensitivityPreset {
  id: "loose" | "normal" | "strict";
  label: string;
  description: string;
  minOverlapRunes: number;
  minMergedSpanRunes: number;
  ngramThreshold: number;
  segmentMatchThreshold: number;
}

export const SENSITIVITY_PRESETS: readonly SensitivityPreset[] = [
  { id: "loose", label: "宽松", description: "宁多勿漏，适合初筛", minOverlapRunes: 6, minMergedSpanRunes: 6, ngramThreshold: 0.5, segmentMatchThreshold: 0.25 },
  { id: "normal", label: "标准", description: "日常推荐（v3.7.4 默认）", minOverlapRunes: 8, minMergedSpanRunes: 8, ngramThreshold: 0.5, segmentMatchThreshold: 0.25 },
  { id: "strict", label: "严格", description: "只报较明显雷同，适合终稿", minOverlapRunes: 12, minMergedSpanRunes: 10, ngramThreshold: 0.55, segmentMatchThreshold: 0.28 },
];

export const DEFAULT_PRESET_ID = "normal";
export const ADJUSTED_LABEL = "已调整";

export function presetOf(minOverlapRunes: number | undefined): SensitivityPreset | undefined {
  return SENSITIVITY_PRESETS.find((p) => p.minOverlapRunes === minOverlapRunes);
}

export function presetLabel(minOverlapRunes: number | undefined): string {
  return presetOf(minOverlapRunes)?.label ?? ADJUSTED_LABEL;
}
