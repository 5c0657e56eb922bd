// The metadata comparison of a pair: one row per metadata key of either side.
import type { MetadataRecordDTO } from "./types";

export type MetadataStatus = "相同" | "接近" | "仅 A" | "仅 B" | "无" | "不同";

export interface MetadataRow {
  key: string;
  label: string;
  valueA: string;
  valueB: string;
  status: MetadataStatus;
}

const KEY_LABELS: Record<string, string> = {
  author: "作者",
  last_modified_by: "最后修改者",
  company: "公司/单位",
  create_time: "创建时间",
  creation_id: "创建标识码",
  modify_time: "修改时间",
  creator_tool: "创作工具",
  template_source: "文档模板",
  title: "标题",
};

const KEY_ORDER = Object.keys(KEY_LABELS);

// The flag that marks two values of a key as close rather than different.
const CLOSE_FLAGS: Record<string, string> = {
  create_time: "close_create_time",
  modify_time: "close_modify_time",
};

// Keys that describe the file's pictures or how it was read, not what its
// authors set: the overview and the pair workbook never count them as shared,
// so the panel does not list them either.
const NOT_COMPARED = new Set(["embedded_image_sha256", "embedded_image_phash", "embedded_image_count", "format_source"]);

export function isComparedMetadataKey(key: string): boolean {
  return !key.startsWith("embedded_image_") && !NOT_COMPARED.has(key);
}

export function metadataKeyLabel(key: string): string {
  return KEY_LABELS[key] ?? "其他属性";
}

function valuesOf(records: readonly MetadataRecordDTO[] | null | undefined, key: string): string {
  const seen: string[] = [];
  for (const r of records ?? []) {
    if (r.key !== key) continue;
    const v = (r.value ?? "").trim();
    if (v !== "" && !seen.includes(v)) seen.push(v);
  }
  return seen.join("；");
}

export function metadataStatus(key: string, a: string, b: string, flags: readonly string[]): MetadataStatus {
  if (a === "" && b === "") return "无";
  if (b === "") return "仅 A";
  if (a === "") return "仅 B";
  if (a.toLowerCase() === b.toLowerCase()) return "相同";
  const close = CLOSE_FLAGS[key];
  if (close && flags.includes(close)) return "接近";
  return "不同";
}

export function compareMetadata(
  a: readonly MetadataRecordDTO[] | null | undefined,
  b: readonly MetadataRecordDTO[] | null | undefined,
  flags: readonly string[] | null | undefined,
): MetadataRow[] {
  const keys = new Set<string>(KEY_ORDER);
  for (const r of [...(a ?? []), ...(b ?? [])]) if (r.key && isComparedMetadataKey(r.key)) keys.add(r.key);
  const rank = (k: string) => {
    const i = KEY_ORDER.indexOf(k);
    return i < 0 ? KEY_ORDER.length : i;
  };
  return [...keys]
    .sort((x, y) => rank(x) - rank(y) || x.localeCompare(y))
    .map((key) => {
      const valueA = valuesOf(a, key);
      const valueB = valuesOf(b, key);
      return { key, label: metadataKeyLabel(key), valueA, valueB, status: metadataStatus(key, valueA, valueB, flags ?? []) };
    });
}

export const METADATA_FLAG_LABELS: Record<string, string> = {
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
