// The reference library: its documents, the category filter, the import
// through the library's own dialog (the call parses and indexes before it
// returns, so the page shows a busy state for its whole length), a document's
// chapter and paragraph structure, and deletion.
import { defineStore } from "pinia";
import { computed, ref } from "vue";
import { referenceApi } from "../api/client";
import { toCodedError, type CodedError } from "../api/errors";
import type { DocumentStructureDTO, DocumentStructureParagraphDTO, ReferenceDocumentDTO } from "../api/types";
import { pickFiles, runtimeInfo, uploadFiles } from "../runtime/browserMode";

export const REFERENCE_CATEGORIES = [
  { id: "all", label: "全部条目" },
  { id: "template", label: "标准模板" },
  { id: "regulation", label: "法规条文" },
  { id: "custom", label: "自定义" },
] as const;
export type ReferenceCategory = (typeof REFERENCE_CATEGORIES)[number]["id"];

export const REFERENCE_STATUS_LABELS: Readonly<Record<string, string>> = {
  indexed: "已索引",
  indexing: "索引中",
  failed: "失败",
};

export function referenceStatusLabel(status: string): string {
  return REFERENCE_STATUS_LABELS[status] ?? status;
}

export function referenceCategoryLabel(category: string): string {
  return REFERENCE_CATEGORIES.find((c) => c.id === category && c.id !== "all")?.label ?? "自定义";
}

export function filterReferenceDocuments(docs: readonly ReferenceDocumentDTO[], category: ReferenceCategory): ReferenceDocumentDTO[] {
  if (category === "all") return [...docs];
  // A category this page does not know counts as the user's own.
  const known = new Set<string>(["template", "regulation"]);
  return docs.filter((d) => (category === "custom" ? !known.has(d.category) : d.category === category));
}

// The library's paragraph count is of the paragraphs it indexed (long enough to
// compare), not of every paragraph the document has.
export const INDEXED_PARAGRAPHS_HINT = "参考库收录并参与比对的段落（至少 15 字）；文档结构列出全部段落";
export const structureCountText = (sections: number, paragraphs: number, indexed: number | undefined) =>
  `${sections} 个章节 · ${paragraphs} 个段落` + (indexed === undefined ? "" : `（入库 ${indexed} 段）`);

export const deleteQuestion = (fileName: string) => `确定删除「${fileName}」？关联段落将一并移除。`;

export interface StructureSection {
  id: string;
  title: string;
  level: number;
  paragraphs: DocumentStructureParagraphDTO[];
}

// The document's paragraphs grouped under their sections, in outline order;
// paragraphs no listed section claims are gathered at the end.
export function groupStructure(s: DocumentStructureDTO): StructureSection[] {
  const sections = s.sections ?? [];
  const paragraphs = s.paragraphs ?? [];
  const out: StructureSection[] = sections.map((sec) => ({ id: sec.id, title: sec.title, level: sec.level, paragraphs: [] }));
  const byId = new Map(out.map((sec) => [sec.id, sec]));
  const rest: StructureSection = { id: "", title: "其他段落", level: 1, paragraphs: [] };
  for (const p of paragraphs) {
    const own = p.sectionId ? byId.get(p.sectionId) : undefined;
    const byRange = own ?? out.find((sec, i) => p.index >= sections[i]!.paraStart && p.index < sections[i]!.paraEnd);
    (byRange ?? rest).paragraphs.push(p);
  }
  if (rest.paragraphs.length > 0) out.push(rest);
  return out;
}

export const useReferenceStore = defineStore("reference", () => {
  const documents = ref<ReferenceDocumentDTO[]>([]);
  const loading = ref(false);
  const loaded = ref(false);
  const importing = ref(false);
  const error = ref<CodedError | null>(null);
  const structure = ref<DocumentStructureDTO | null>(null);
  const structureDocId = ref("");
  const structureLoading = ref(false);
  const structureError = ref<CodedError | null>(null);

  const indexed = computed(() => documents.value.filter((d) => d.status === "indexed"));

  async function load() {
    loading.value = true;
    try {
      documents.value = await referenceApi.listDocuments();
      error.value = null;
      loaded.value = true;
    } catch (err) {
      error.value = toCodedError(err);
    } finally {
      loading.value = false;
    }
  }

  // Opens the library's dialog and imports what was picked; [] when nothing was.
  // A failure (a document that could not be indexed included) rejects after the
  // list was reloaded, so a failed record shows with its error.
  async function importPicked(): Promise<ReferenceDocumentDTO[]> {
    // A browser run picks through the browser and sends the files up first.
    const paths = (await runtimeInfo()).browser
      ? await uploadFiles("ReferenceService", await pickFiles())
      : await referenceApi.openImportDialog();
    if (paths.length === 0) return [];
    importing.value = true;
    try {
      return await referenceApi.importDocuments(paths);
    } finally {
      importing.value = false;
      await load();
    }
  }

  async function showStructure(docId: string) {
    structureDocId.value = docId;
    structure.value = null;
    structureError.value = null;
    structureLoading.value = true;
    try {
      const got = await referenceApi.getStructure(docId);
      if (structureDocId.value === docId) structure.value = got;
    } catch (err) {
      if (structureDocId.value === docId) structureError.value = toCodedError(err);
    } finally {
      if (structureDocId.value === docId) structureLoading.value = false;
    }
  }

  function closeStructure() {
    structureDocId.value = "";
    structure.value = null;
    structureError.value = null;
  }

  async function remove(docId: string) {
    await referenceApi.deleteDocument(docId);
    if (structureDocId.value === docId) closeStructure();
    await load();
  }

  return {
    documents,
    indexed,
    loading,
    loaded,
    importing,
    error,
    structure,
    structureDocId,
    structureLoading,
    structureError,
    load,
    importPicked,
    showStructure,
    closeStructure,
    remove,
  };
});
