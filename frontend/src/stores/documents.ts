// The project the workbench shows and its documents: the project's record, the
// document list as parsing moves it, the parse progress texts, the ticks of the
// documents to compare, and the structures and library documents the exclusion
// pickers read. It follows one project at a time, from open() to close(); an
// answer that arrives for a project no longer open is dropped.
import { defineStore } from "pinia";
import { computed, ref, watch } from "vue";
import { documentApi, projectApi, referenceApi } from "../api/client";
import { toCodedError, toastTextOf } from "../api/errors";
import type {
  DocumentDTO,
  DocumentParsedEvent,
  DocumentParseProgressEvent,
  DocumentStructureDTO,
  ProjectDTO,
  ProjectSettingsDTO,
  ReferenceDocumentDTO,
} from "../api/types";
import { eligibleDocIds, mergeDocumentList, tickedDocIds } from "../pages/WorkbenchRules";
import { onBackendEvent } from "../runtime/events";

export const PARSE_POLL_MS = 2500;
const RELOAD_SOON_MS = 300;

export type StructureSource = "project" | "reference";

export const useDocumentsStore = defineStore("documents", () => {
  const projectId = ref("");
  const project = ref<ProjectDTO | null>(null);
  const loading = ref(true);
  const loadProblem = ref("");
  const docs = ref<DocumentDTO[]>([]);
  const parseProgress = ref<Record<string, string>>({});
  const busyDocs = ref<Set<string>>(new Set());
  const userTicks = ref<Set<string> | null>(null);
  // When this page last added or removed a document; the overview of an older job then closes.
  const changedHereAtMs = ref(0);

  const structure = ref<DocumentStructureDTO | null>(null);
  const structureLoading = ref(false);
  const structureProblem = ref("");
  const libraryDocs = ref<ReferenceDocumentDTO[]>([]);
  const libraryLoading = ref(false);
  const libraryProblem = ref("");

  const eligible = computed(() => eligibleDocIds(docs.value));
  const ticked = computed(() => tickedDocIds(eligible.value, userTicks.value));
  const parsedDocs = computed(() => docs.value.filter((d) => d.status === "parsed"));

  // Each open() starts a new generation; answers of an older one are dropped.
  let generation = 0;
  const current = (gen: number) => gen === generation;

  // A parse event newer than a list request wins over that request's answer.
  let eventSeq = 0;
  const eventSeqOf = new Map<string, number>();

  // Lists asked for and the newest one shown: while a scan keeps the machine busy
  // an earlier answer can arrive after a later one, and would bring back a row
  // read before its parse stored the page count.
  let listsAsked = 0;
  let listShown = 0;
  async function reloadDocs() {
    const gen = generation;
    const asked = eventSeq;
    const ticket = ++listsAsked;
    const list = await documentApi.listDocuments(projectId.value);
    if (!current(gen) || ticket < listShown) return;
    listShown = ticket;
    docs.value = mergeDocumentList(list, docs.value, (id) => (eventSeqOf.get(id) ?? 0) > asked);
  }

  let reloadTimer: ReturnType<typeof setTimeout> | null = null;
  function reloadSoon() {
    if (reloadTimer) return;
    reloadTimer = setTimeout(() => {
      reloadTimer = null;
      reloadDocs().catch(() => undefined);
    }, RELOAD_SOON_MS);
  }

  function onParsed(data: unknown) {
    const e = data as DocumentParsedEvent | null;
    if (!e || typeof e.docId !== "string") return;
    const doc = docs.value.find((d) => d.id === e.docId);
    if (!doc) return reloadSoon();
    eventSeqOf.set(e.docId, ++eventSeq);
    doc.status = e.status;
    if (e.errorMsg) doc.errorMsg = e.errorMsg;
    else delete doc.errorMsg;
    // The page count arrives with the stored record.
    if (e.status === "parsed" || e.status === "failed") reloadSoon();
  }

  function onParseProgress(data: unknown) {
    const e = data as DocumentParseProgressEvent | null;
    if (!e || typeof e.docId !== "string") return;
    if (!docs.value.some((d) => d.id === e.docId)) return reloadSoon();
    parseProgress.value = { ...parseProgress.value, [e.docId]: e.message ?? "" };
  }

  // Events sent before the stream opened are lost; while something parses the list is also asked for.
  let parsePoll: ReturnType<typeof setInterval> | null = null;
  function stopPolling() {
    if (parsePoll) clearInterval(parsePoll);
    parsePoll = null;
  }
  watch(
    () => docs.value.some((d) => d.status === "pending" || d.status === "parsing"),
    (parsing) => {
      if (parsing && !parsePoll) parsePoll = setInterval(() => void reloadDocs().catch(() => undefined), PARSE_POLL_MS);
      if (!parsing) stopPolling();
    },
  );

  let offs: Array<() => void> = [];

  // Starts following a project: its record and documents, and their parse events.
  // adopt sees the record before anything shows it, so the page's form is never
  // drawn empty beside a loaded project.
  async function open(id: string, adopt?: (p: ProjectDTO) => void): Promise<ProjectDTO | null> {
    close();
    const gen = generation;
    projectId.value = id;
    offs = [onBackendEvent("document:parsed", onParsed), onBackendEvent("document:parse-progress", onParseProgress)];
    try {
      const [p, list] = await Promise.all([projectApi.getProject(id), documentApi.listDocuments(id)]);
      if (!current(gen)) return null;
      adopt?.(p);
      project.value = p;
      docs.value = list;
      return p;
    } catch (err) {
      if (current(gen)) loadProblem.value = toCodedError(err).message;
      return null;
    } finally {
      if (current(gen)) loading.value = false;
    }
  }

  // Stops following the open project and forgets it, so the next page starts
  // from its loading state; answers still on their way are dropped.
  function close() {
    generation++;
    offs.forEach((off) => off());
    offs = [];
    stopPolling();
    if (reloadTimer) clearTimeout(reloadTimer);
    reloadTimer = null;
    projectId.value = "";
    project.value = null;
    loading.value = true;
    loadProblem.value = "";
    docs.value = [];
    parseProgress.value = {};
    busyDocs.value = new Set();
    userTicks.value = null;
    changedHereAtMs.value = 0;
    eventSeqOf.clear();
    listsAsked = 0;
    listShown = 0;
    structure.value = null;
    structureLoading.value = false;
    structureProblem.value = "";
    libraryDocs.value = [];
    libraryLoading.value = false;
    libraryProblem.value = "";
  }

  function mergeImported(imported: DocumentDTO[]) {
    const byId = new Map(docs.value.map((d) => [d.id, d]));
    for (const d of imported) byId.set(d.id, d);
    docs.value = [...imported.filter((d) => !docs.value.some((o) => o.id === d.id)), ...docs.value.map((d) => byId.get(d.id)!)];
  }

  // Imports files the back end may read; the list is asked for again at once, the parse runs behind.
  async function importPaths(paths: string[]): Promise<DocumentDTO[]> {
    const gen = generation;
    const imported = await documentApi.importDocuments(projectId.value, paths);
    if (!current(gen)) return imported;
    mergeImported(imported);
    changedHereAtMs.value = Date.now();
    void reloadDocs().catch(() => undefined);
    return imported;
  }

  function toggle(id: string, on: boolean) {
    const next = new Set(ticked.value);
    if (on) next.add(id);
    else next.delete(id);
    userTicks.value = next;
  }

  async function cancelParse(docId: string) {
    busyDocs.value = new Set([...busyDocs.value, docId]);
    try {
      await documentApi.cancelParse(docId);
      await reloadDocs();
    } finally {
      const next = new Set(busyDocs.value);
      next.delete(docId);
      busyDocs.value = next;
    }
  }

  // Removes the document; the caller asks for the list again once its own state follows.
  async function removeDocument(docId: string) {
    const gen = generation;
    await documentApi.removeDocument(projectId.value, docId);
    if (current(gen)) changedHereAtMs.value = Date.now();
  }

  async function saveSettings(settings: ProjectSettingsDTO): Promise<ProjectDTO> {
    const gen = generation;
    const saved = await projectApi.updateProjectSettings(projectId.value, settings);
    if (current(gen)) project.value = saved;
    return saved;
  }

  async function rename(name: string): Promise<ProjectDTO> {
    const gen = generation;
    const p = await projectApi.updateProject(projectId.value, name);
    if (current(gen) && project.value) project.value = { ...project.value, name: p.name, updatedAt: p.updatedAt };
    return p;
  }

  async function loadStructure(source: StructureSource, docId: string) {
    structure.value = null;
    structureProblem.value = "";
    structureLoading.value = true;
    try {
      structure.value =
        source === "project" ? await documentApi.listDocumentStructure(docId) : await referenceApi.getStructure(docId);
    } catch (err) {
      structureProblem.value = toastTextOf(err);
    } finally {
      structureLoading.value = false;
    }
  }

  async function loadLibrary() {
    libraryProblem.value = "";
    libraryLoading.value = true;
    try {
      libraryDocs.value = await referenceApi.listDocuments();
    } catch (err) {
      libraryProblem.value = toastTextOf(err);
    } finally {
      libraryLoading.value = false;
    }
  }

  return {
    projectId,
    project,
    loading,
    loadProblem,
    docs,
    parseProgress,
    busyDocs,
    changedHereAtMs,
    eligible,
    ticked,
    parsedDocs,
    structure,
    structureLoading,
    structureProblem,
    libraryDocs,
    libraryLoading,
    libraryProblem,
    open,
    close,
    reloadDocs,
    importPaths,
    toggle,
    cancelParse,
    removeDocument,
    saveSettings,
    rename,
    loadStructure,
    loadLibrary,
  };
});
