// The words the overview, the report and the pair pages show for the back
// end's level and flag codes.
export type ReviewLevel = "high" | "medium" | "low";

export const RISK_LEVEL_LABELS: Readonly<Record<string, string>> = {
  high: "高风险",
  medium: "中风险",
  low: "低风险",
  none: "无",
};

export const REVIEW_LEVEL_LABELS: Readonly<Record<ReviewLevel, string>> = {
  high: "紧急核查",
  medium: "建议核查",
  low: "低关注",
};

export const METADATA_FLAG_LABELS: Readonly<Record<string, string>> = {
  same_author: "作者相同",
  same_creation_id: "创建标识码相同",
  same_last_modified_by: "最后修改者相同",
  same_create_time: "创建时间相同",
  close_create_time: "创建时间接近",
  same_modify_time: "修改时间相同",
  close_modify_time: "修改时间接近",
  same_tool: "相同创作工具",
  shared_image_hash: "共享图片",
  similar_image: "相似图片",
};

export const METADATA_KEY_LABELS: Readonly<Record<string, string>> = {
  author: "作者",
  last_modified_by: "最后修改者",
  company: "公司/单位",
  create_time: "创建时间",
  creation_id: "创建标识码",
  modify_time: "修改时间",
  creator_tool: "创作工具",
  template_source: "文档模板",
  title: "标题",
  producer: "生成程序",
  creator: "创建程序",
  embedded_image_sha256: "嵌入图片摘要",
  embedded_image_phash: "嵌入图片感知哈希",
  embedded_image_count: "嵌入图片数",
  format_source: "文件格式",
};

// A level or an evidence tier read as a review level: red and high are high,
// orange and medium (the cards' "mid" too) are medium, anything else is low.
export function reviewLevelOf(level: string | undefined | null): ReviewLevel {
  switch ((level ?? "").trim().toLowerCase()) {
    case "high":
    case "red":
      return "high";
    case "medium":
    case "mid":
    case "orange":
      return "medium";
    default:
      return "low";
  }
}

export function reviewLevelLabel(level: string | undefined | null): string {
  return REVIEW_LEVEL_LABELS[reviewLevelOf(level)];
}

export function riskLevelLabel(level: string | undefined | null): string {
  return RISK_LEVEL_LABELS[level ?? ""] ?? RISK_LEVEL_LABELS.none!;
}

// An unknown code is named as what it is, never shown as it is stored.
export function metadataFlagLabel(flag: string): string {
  return METADATA_FLAG_LABELS[flag] ?? "其他元数据标记";
}

export function metadataKeyLabel(key: string): string {
  return METADATA_KEY_LABELS[key] ?? "其他属性";
}

// A metadata value as the page shows it: an image digest by its first eight
// digits (enough to tell two apart by eye), everything else unchanged.
export function metadataValueText(value: string): string {
  const v = value.trim();
  const digest = /^([0-9a-f]{64})(\|[0-9a-f]+)?$/i.exec(v);
  return digest ? `${digest[1]!.slice(0, 8)}…` : v;
}
