// The metadata comparison of a pair: one row per metadata key of either side.
import { metadataKeyLabel, metadataValueText } from "../domain/labels";
import type { MetadataRecordDTO } from "./types";

export type MetadataStatus = "相同" | "接近" | "仅 A" | "仅 B" | "无" | "不同";

export interface MetadataRow {
  key: string;
  label: string;
  valueA: string;
  valueB: string;
  status: MetadataStatus;
  // Equal, but only because both sides kept what the writing program filled
  // in: no sign of one hand, so the row is not marked as a risk.
  programDefault: boolean;
}

// The fixed fields first, in the order the metadata reader takes them.
const KEY_ORDER = ["author", "last_modified_by", "company", "create_time", "creation_id", "modify_time", "creator_tool", "template_source", "title"];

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

function valuesOf(records: readonly MetadataRecordDTO[] | null | undefined, key: string): string {
  const seen: string[] = [];
  for (const r of records ?? []) {
    if (r.key !== key) continue;
    const v = (r.value ?? "").trim();
    if (v !== "" && !seen.includes(v)) seen.push(v);
  }
  return seen.join("；");
}

// Every value of the key on both sides is one the writing program filled in;
// the backend decides which values those are.
function allProgramDefaults(records: readonly MetadataRecordDTO[], key: string): boolean {
  const values = records.filter((r) => r.key === key && (r.value ?? "").trim() !== "");
  return values.length > 0 && values.every((r) => r.programDefault === true);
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
      const status = metadataStatus(key, valueA, valueB, flags ?? []);
      const programDefault = status === "相同" && allProgramDefaults([...(a ?? []), ...(b ?? [])], key);
      return { key, label: metadataKeyLabel(key), valueA: metadataValueText(valueA), valueB: metadataValueText(valueB), status, programDefault };
    });
}
