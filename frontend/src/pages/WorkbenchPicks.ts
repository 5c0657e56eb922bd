// Where the workbench's exclusion paragraphs are picked from: a document's
// structure (one of the project's own or one of the reference library) and the
// library's list, each in its own dialog. What is picked goes to addRefs.
import { ref } from "vue";
import type { ExclusionRefDTO, ReferenceDocumentDTO } from "../api/types";
import { useDocumentsStore, type StructureSource } from "../stores/documents";
import { referenceWholeRef } from "./WorkbenchRules";

export function useExclusionPicks(addRefs: (refs: ExclusionRefDTO[]) => void) {
  const documents = useDocumentsStore();
  const structureOpen = ref(false);
  const structureMode = ref<StructureSource>("project");
  const structureTitle = ref("");
  const libraryOpen = ref(false);

  async function openStructure(mode: StructureSource, id: string, fileName: string) {
    structureOpen.value = true;
    structureMode.value = mode;
    structureTitle.value = `${mode === "reference" ? "参考库" : "文档结构"}：${fileName}`;
    await documents.loadStructure(mode, id);
  }

  function openDocStructure(docId: string) {
    const doc = documents.docs.find((d) => d.id === docId);
    if (doc) void openStructure("project", doc.id, doc.fileName);
  }

  async function openLibrary() {
    libraryOpen.value = true;
    await documents.loadLibrary();
  }

  function pickLibraryWhole(doc: ReferenceDocumentDTO) {
    addRefs([referenceWholeRef(doc)]);
    libraryOpen.value = false;
  }

  function openLibraryDoc(doc: ReferenceDocumentDTO) {
    libraryOpen.value = false;
    void openStructure("reference", doc.id, doc.fileName);
  }

  return {
    structureOpen,
    structureMode,
    structureTitle,
    libraryOpen,
    openStructure,
    openDocStructure,
    openLibrary,
    pickLibraryWhole,
    openLibraryDoc,
  };
}
