// The project workbench's rules, apart from the page: which documents may take
// part, what is ticked, what a keyword field keeps, what an exclusion pick
// stores, when a start may go and when the risk overview stays closed.
import type {
  CompareJobSummaryDTO,
  DocumentDTO,
  DocumentStructureDTO,
  DocumentStructureParagraphDTO,
  DocumentStructureSectionDTO,
  ExclusionRefDTO,
  ProjectSettingsDTO,
  ReferenceDocumentDTO,
} from "../api/types";
import type { SensitivityPreset } from "../domain/presets";

export const CANCELLED_PARSE_TEXT = "已取消";

// A listed answer of the documents, except where a parse event arrived after
// the list was asked for: that document keeps the status the event gave it.
export function mergeDocumentList(
  listed: readonly DocumentDTO[],
  current: readonly DocumentDTO[],
  newerEvent: (docId: string) => boolean,
): DocumentDTO[] {
  const local = new Map(current.map((d) => [d.id, d]));
  return listed.map((d) => {
    const mine = local.get(d.id);
    if (!mine || !newerEvent(d.id)) return d;
    const kept: DocumentDTO = { ...d, status: mine.status };
    if (mine.errorMsg) kept.errorMsg = mine.errorMsg;
    else delete kept.errorMsg;
    return kept;
  });
}

export function docStatusLabel(doc: Pick<DocumentDTO, "status" | "errorMsg">): string {
  switch (doc.status) {
    case "pending":
      return "待解析";
    case "parsing":
      return "解析中";
    case "parsed":
      return "已解析";
    case "failed":
      // A cancelled parse is not a broken file: it only waits for another parse.
      return doc.errorMsg?.trim() === CANCELLED_PARSE_TEXT ? "需重新解析" : "失败";
    default:
      return "需重新解析";
  }
}

function baseName(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  return (dot > 0 ? fileName.slice(0, dot) : fileName).trim().toLowerCase();
}

function isDocx(doc: Pick<DocumentDTO, "format" | "fileName">): boolean {
  return doc.format.toLowerCase() === "docx" || /\.docx$/i.test(doc.fileName);
}

// Files that share a name apart from the extension are one bid: when one of
// them is a DOCX only the DOCX takes part, otherwise all of them do.
export function eligibleDocIds(docs: readonly Pick<DocumentDTO, "id" | "fileName" | "format">[]): Set<string> {
  const groups = new Map<string, Pick<DocumentDTO, "id" | "fileName" | "format">[]>();
  for (const doc of docs) {
    const key = baseName(doc.fileName);
    groups.set(key, [...(groups.get(key) ?? []), doc]);
  }
  const out = new Set<string>();
  for (const group of groups.values()) {
    const docx = group.filter(isDocx);
    for (const doc of docx.length > 0 ? docx : group) out.add(doc.id);
  }
  return out;
}

// Every eligible document until the user changes the ticks; afterwards the
// user's ticks, as far as they are still eligible.
export function tickedDocIds(eligible: ReadonlySet<string>, userTicks: ReadonlySet<string> | null): Set<string> {
  if (userTicks === null) return new Set(eligible);
  return new Set([...userTicks].filter((id) => eligible.has(id)));
}

export const TENDER_NOT_COMPARED_TEXT = "招标文件（排除文件）不作为投标文件参与比对";
export const FAILED_NOT_COMPARED_TEXT = "解析失败，不参与比对";
export const CANCELLED_NOT_COMPARED_TEXT = "解析已取消，重新解析后才能参与比对";
export const SAME_NAME_DOCX_TEXT = "同名文件已有 DOCX 版本参与比对";

// Why a document's tick is off and cannot be set ("" when it may take part):
// the tender document is no bid, and a file that could not be read has no text
// to compare, whatever the user ticked before.
export function tickBlockReason(
  doc: Pick<DocumentDTO, "id" | "status" | "errorMsg">,
  eligible: ReadonlySet<string>,
  tenderDocId: string | undefined,
): string {
  if (doc.id === tenderDocId) return TENDER_NOT_COMPARED_TEXT;
  if (doc.status === "failed") return doc.errorMsg?.trim() === CANCELLED_PARSE_TEXT ? CANCELLED_NOT_COMPARED_TEXT : FAILED_NOT_COMPARED_TEXT;
  if (!eligible.has(doc.id)) return SAME_NAME_DOCX_TEXT;
  return "";
}

export const TOO_FEW_TEXT = "请至少勾选 2 份已解析文档";
export const TOO_FEW_WITH_TENDER_TEXT = "排除文件后，请至少再勾选 2 份已解析文档参与比对";

// The documents a start compares: ticked, parsed and not the tender file, in list order.
export function startDocIds(docs: readonly Pick<DocumentDTO, "id" | "status">[], ticked: ReadonlySet<string>, tenderDocId: string | undefined): string[] {
  return docs.filter((d) => ticked.has(d.id) && d.status === "parsed" && d.id !== tenderDocId).map((d) => d.id);
}

// Why a start cannot go, or null when it can.
export function startProblem(docs: readonly Pick<DocumentDTO, "id" | "status">[], ticked: ReadonlySet<string>, tenderDocId: string | undefined): string | null {
  if (startDocIds(docs, ticked, tenderDocId).length >= 2) return null;
  const tender = tenderDocId ? docs.find((d) => d.id === tenderDocId) : undefined;
  return tender ? TOO_FEW_WITH_TENDER_TEXT : TOO_FEW_TEXT;
}

export { MIN_KEYWORD_CHARS, parseKeywords, shortWordsText } from "../domain/keywords";

// Pasted exclusion paragraphs are separated by blank lines.
export function splitPastedParagraphs(text: string): string[] {
  return text
    .split(/\r?\n[ \t\u3000]*\r?\n/)
    .map((p) => p.trim())
    .filter((p) => p !== "");
}

const PREVIEW_RUNES = 80;
export function previewOf(text: string): string {
  const runes = Array.from(text.trim());
  return runes.length <= PREVIEW_RUNES ? runes.join("") : runes.slice(0, PREVIEW_RUNES).join("") + "…";
}

function paragraphRef(source: "project" | "reference", docId: string, p: DocumentStructureParagraphDTO): ExclusionRefDTO {
  const ref: ExclusionRefDTO = { source, docId, paraIndex: p.index, text: p.text, textPreview: previewOf(p.text) };
  if (p.parseBlockId) ref.parseBlockId = p.parseBlockId;
  if (p.sectionId) ref.sectionId = p.sectionId;
  return ref;
}

// The paragraphs of a chapter: its own range (sub-chapters lie inside it).
export function chapterParagraphs(structure: DocumentStructureDTO, section: DocumentStructureSectionDTO): DocumentStructureParagraphDTO[] {
  return (structure.paragraphs ?? []).filter((p) => p.index >= section.paraStart && p.index < section.paraEnd && p.text.trim() !== "");
}

export function projectParagraphRefs(structure: DocumentStructureDTO, paragraphs: readonly DocumentStructureParagraphDTO[]): ExclusionRefDTO[] {
  return paragraphs.map((p) => paragraphRef("project", structure.docId, p));
}

export function referenceParagraphRefs(structure: DocumentStructureDTO, paragraphs: readonly DocumentStructureParagraphDTO[]): ExclusionRefDTO[] {
  return paragraphs.map((p) => paragraphRef("reference", structure.docId, p));
}

// A whole library document as a template.
export function referenceWholeRef(doc: Pick<ReferenceDocumentDTO, "id" | "fileName">): ExclusionRefDTO {
  return { source: "reference", docId: doc.id, paraIndex: -1, templateMode: "whole", textPreview: doc.fileName };
}

// One chapter of a library document as a template.
export function referenceSectionRef(doc: Pick<ReferenceDocumentDTO, "id" | "fileName">, section: DocumentStructureSectionDTO): ExclusionRefDTO {
  return {
    source: "reference",
    docId: doc.id,
    paraIndex: -1,
    sectionId: section.id,
    templateMode: "sections",
    textPreview: `${doc.fileName} · ${section.title}`,
  };
}

export function exclusionRefKey(ref: ExclusionRefDTO): string {
  if (ref.source === "reference" && (ref.templateMode === "whole" || ref.templateMode === "sections")) {
    return `tpl:${ref.templateMode}:${ref.docId}:${ref.templateMode === "sections" ? (ref.sectionId ?? "") : ""}`;
  }
  return `seg:${ref.source}:${ref.docId}:${ref.paraIndex}:${ref.sentenceIndex ?? ""}`;
}

// The list with the new references added; one already in it is not added twice.
export function addExclusionRefs(list: readonly ExclusionRefDTO[], added: readonly ExclusionRefDTO[]): { list: ExclusionRefDTO[]; added: number } {
  const keys = new Set(list.map(exclusionRefKey));
  const out = [...list];
  for (const ref of added) {
    const key = exclusionRefKey(ref);
    if (keys.has(key)) continue;
    keys.add(key);
    out.push(ref);
  }
  return { list: out, added: out.length - list.length };
}

export function describeExclusionRef(ref: ExclusionRefDTO): string {
  if (ref.templateMode === "whole") return `整份模板：${ref.textPreview ?? ref.docId}`;
  if (ref.templateMode === "sections") return `模板章节：${ref.textPreview ?? ref.sectionId ?? ""}`;
  return ref.textPreview || previewOf(ref.text ?? "");
}

export function applyPreset(settings: ProjectSettingsDTO, preset: SensitivityPreset): ProjectSettingsDTO {
  return {
    ...settings,
    minOverlapRunes: preset.minOverlapRunes,
    minMergedSpanRunes: preset.minMergedSpanRunes,
    ngramThreshold: preset.ngramThreshold,
    segmentMatchThreshold: preset.segmentMatchThreshold,
  };
}

// The settings as a save sends them and as the back end returns them, so a
// draft and the saved form compare equal when nothing changed.
export function comparableSettings(s: ProjectSettingsDTO): string {
  const list = (v: readonly unknown[] | null | undefined) => (v && v.length > 0 ? v : []);
  const num = (v: number | undefined) => (typeof v === "number" && v > 0 ? v : 0);
  return JSON.stringify({
    focusKeywords: list(s.focusKeywords),
    exclusionKeywords: list(s.exclusionKeywords),
    exclusionTexts: list(s.exclusionTexts),
    exclusionRefs: list(s.exclusionRefs).map((r) => exclusionRefKey(r as ExclusionRefDTO)),
    globalRefParagraphIds: list(s.globalRefParagraphIds),
    tenderDocId: s.tenderDocId ?? "",
    simHashMaxDistance: num(s.simHashMaxDistance),
    minHashThreshold: num(s.minHashThreshold),
    ngramThreshold: num(s.ngramThreshold),
    minOverlapRunes: num(s.minOverlapRunes),
    minMergedSpanRunes: num(s.minMergedSpanRunes),
    segmentMatchThreshold: num(s.segmentMatchThreshold),
  });
}

export const OVERVIEW_CLOSED_TEXT = "查重设置或文档已变更，请先「重新分析」后再查看风险总览";

// The newest finished analysis of the project, if any.
export function latestCompleted(jobs: readonly CompareJobSummaryDTO[] | undefined): CompareJobSummaryDTO | undefined {
  return (jobs ?? []).find((j) => j.status === "completed");
}

// Whether the last result no longer matches the project: settings saved or a
// document imported after that analysis was created, or changes made on this
// page since (edits not yet saved, a document removed).
export function overviewClosed(options: {
  job: Pick<CompareJobSummaryDTO, "createdAt"> | undefined;
  projectUpdatedAtMs: number;
  docs: readonly Pick<DocumentDTO, "createdAt">[];
  changedHereAtMs: number;
  dirty: boolean;
}): boolean {
  const { job } = options;
  if (!job) return false;
  if (options.dirty) return true;
  if (options.projectUpdatedAtMs > job.createdAt || options.changedHereAtMs > job.createdAt) return true;
  return options.docs.some((d) => d.createdAt * 1000 > job.createdAt);
}
