import { createPinia, setActivePinia } from "pinia";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { DocumentDTO, ProjectDTO } from "../api/types";

const api = vi.hoisted(() => ({
  documentApi: { listDocuments: vi.fn(), importDocuments: vi.fn(), removeDocument: vi.fn(), cancelParse: vi.fn() },
  projectApi: { getProject: vi.fn() },
  referenceApi: {},
}));
vi.mock("../api/client", () => api);
const events = vi.hoisted(() => new Map<string, Set<(data: unknown) => void>>());
vi.mock("../runtime/events", () => ({
  onBackendEvent: (name: string, handler: (data: unknown) => void) => {
    const set = events.get(name) ?? new Set();
    set.add(handler);
    events.set(name, set);
    return () => set.delete(handler);
  },
}));
const emit = (name: string, data: unknown) => [...(events.get(name) ?? [])].forEach((h) => h(data));

import { useDocumentsStore } from "./documents";

const doc = (id: string, status: string, fileName = `${id}.docx`): DocumentDTO => ({
  id,
  projectId: "p1",
  fileName,
  format: "docx",
  fileSize: 1,
  pageCount: 0,
  status,
  createdAt: 0,
});
const project = (id: string) => ({ id, name: id, settings: {} }) as unknown as ProjectDTO;

// A list answer the test releases when it chooses.
function heldList() {
  let release: (docs: DocumentDTO[]) => void = () => {};
  api.documentApi.listDocuments.mockImplementationOnce(() => new Promise<DocumentDTO[]>((r) => (release = r)));
  return (docs: DocumentDTO[]) => release(docs);
}

describe("documents store", () => {
  beforeEach(() => {
    setActivePinia(createPinia());
    events.clear();
    api.projectApi.getProject.mockReset().mockImplementation(async (id: string) => project(id));
    api.documentApi.listDocuments.mockReset().mockResolvedValue([doc("d1", "parsing")]);
  });
  afterEach(() => useDocumentsStore().close());

  test("a parse event newer than a list request keeps its status over that list's answer", async () => {
    const store = useDocumentsStore();
    await store.open("p1");
    const release = heldList();
    const reload = store.reloadDocs();
    emit("document:parsed", { docId: "d1", status: "failed", errorMsg: "bad" });
    release([doc("d1", "parsing")]);
    await reload;
    expect(store.docs.map((d) => [d.status, d.errorMsg])).toEqual([["failed", "bad"]]);
  });

  test("an earlier list answer that arrives after a later one is dropped", async () => {
    const store = useDocumentsStore();
    await store.open("p1");
    const first = heldList();
    const second = heldList();
    const a = store.reloadDocs();
    const b = store.reloadDocs();
    second([doc("d1", "parsed")]);
    await b;
    first([doc("d1", "parsing")]);
    await a;
    expect(store.docs.map((d) => d.status)).toEqual(["parsed"]);
  });

  test("after close, a late answer and later events leave the next project alone", async () => {
    const store = useDocumentsStore();
    await store.open("p1");
    const late = heldList();
    const reload = store.reloadDocs();
    store.close();
    expect([store.project, store.docs, store.loading]).toEqual([null, [], true]);
    api.documentApi.listDocuments.mockResolvedValueOnce([doc("d2", "parsed")]);
    await store.open("p2");
    late([doc("d1", "parsing")]);
    await reload;
    emit("document:parse-progress", { docId: "d2", message: "第 1 页" });
    expect(store.project?.id).toBe("p2");
    expect(store.docs.map((d) => d.id)).toEqual(["d2"]);
    expect(store.parseProgress).toEqual({ d2: "第 1 页" });
    expect(events.get("document:parsed")?.size).toBe(1);
  });

  test("a failed load names its cause and ends the loading state", async () => {
    const store = useDocumentsStore();
    api.projectApi.getProject.mockRejectedValueOnce(new Error("[ERR_NOT_FOUND] 项目不存在"));
    expect(await store.open("p1")).toBeNull();
    expect([store.loading, store.loadProblem, store.project]).toEqual([false, "项目不存在", null]);
  });

  test("ticks start with every eligible document and follow the toggles", async () => {
    const store = useDocumentsStore();
    const samePdf = { ...doc("c", "parsed", "a.pdf"), format: "pdf" };
    api.documentApi.listDocuments.mockResolvedValueOnce([doc("a", "parsed"), doc("b", "parsed"), samePdf]);
    await store.open("p1");
    expect([...store.ticked].sort()).toEqual(["a", "b"]);
    store.toggle("a", false);
    expect([...store.ticked]).toEqual(["b"]);
    // The PDF of a bid that also came as DOCX cannot be ticked.
    store.toggle("c", true);
    expect([...store.ticked]).toEqual(["b"]);
  });
});
