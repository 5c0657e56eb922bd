// The settings page's form: how its text fields become the lists the settings
// service stores, and back.
import type { AppSettingsDTO, ExclusionRefDTO, ReferenceDocumentDTO } from "../api/types";
import { parseKeywords } from "../domain/keywords";

export { parseKeywords, shortWordsText } from "../domain/keywords";

export function keywordsText(words: readonly string[] | undefined): string {
  return (words ?? []).join("\n");
}

// Exclusion paragraphs are pasted as one text, separated by blank lines.
export function parseParagraphs(text: string): string[] {
  return (text ?? "")
    .split(/\r?\n[ \t\u3000]*\r?\n/)
    .map((p) => p.trim())
    .filter((p) => p !== "");
}

export function paragraphsText(texts: readonly string[] | undefined): string {
  return (texts ?? []).join("\n\n");
}

export function isWholeTemplate(ref: ExclusionRefDTO): boolean {
  return ref.source === "reference" && ref.templateMode === "whole" && ref.docId !== "";
}

export function wholeTemplateRef(doc: Pick<ReferenceDocumentDTO, "id" | "fileName">): ExclusionRefDTO {
  return { source: "reference", docId: doc.id, paraIndex: 0, templateMode: "whole", textPreview: doc.fileName };
}

// The references to save when the template choice is now `chosenDocIds`: the
// references that stay keep their places, newly chosen templates follow.
export function withTemplates(
  refs: readonly ExclusionRefDTO[] | undefined,
  chosenDocIds: readonly string[],
  docs: readonly Pick<ReferenceDocumentDTO, "id" | "fileName">[],
): ExclusionRefDTO[] {
  const chosen = new Set(chosenDocIds);
  const kept = (refs ?? []).filter((r) => !isWholeTemplate(r) || chosen.has(r.docId));
  const present = new Set(kept.filter(isWholeTemplate).map((r) => r.docId));
  const byId = new Map(docs.map((d) => [d.id, d]));
  const added = chosenDocIds.flatMap((id) => {
    const doc = byId.get(id);
    if (present.has(id) || !doc) return [];
    present.add(id);
    return [wholeTemplateRef(doc)];
  });
  return [...kept, ...added];
}

export interface SettingsForm {
  workDir: string;
  focusText: string;
  exclusionKeywordText: string;
  exclusionParagraphText: string;
  templateDocIds: string[];
}

export function formOf(s: AppSettingsDTO): SettingsForm {
  return {
    workDir: s.workDir ?? "",
    focusText: keywordsText(s.defaultFocusKeywords),
    exclusionKeywordText: keywordsText(s.defaultExclusionKeywords),
    exclusionParagraphText: paragraphsText(s.defaultExclusionTexts),
    templateDocIds: (s.defaultExclusionRefs ?? []).filter(isWholeTemplate).map((r) => r.docId),
  };
}

export interface SaveRecord {
  record: AppSettingsDTO;
  tooShort: string[];
}

// The record to save: the current one with the form's values. The data folder
// sent is the one configured (a migration may have named a new one).
export function recordOf(
  current: AppSettingsDTO,
  form: SettingsForm,
  docs: readonly Pick<ReferenceDocumentDTO, "id" | "fileName">[],
): SaveRecord {
  const focus = parseKeywords(form.focusText);
  const exclusion = parseKeywords(form.exclusionKeywordText);
  return {
    record: {
      ...current,
      workDir: form.workDir.trim(),
      dataDir: current.configuredDataDir || current.dataDir,
      defaultFocusKeywords: focus.kept,
      defaultExclusionKeywords: exclusion.kept,
      defaultExclusionTexts: parseParagraphs(form.exclusionParagraphText),
      defaultExclusionRefs: withTemplates(current.defaultExclusionRefs, form.templateDocIds, docs),
    },
    tooShort: [...focus.tooShort, ...exclusion.tooShort],
  };
}
