import { beforeEach, describe, expect, test, vi } from "vitest";
import { createPinia, setActivePinia } from "pinia";
import type { DocumentStructureDTO, ReferenceDocumentDTO } from "../api/types";

const api = vi.hoisted(() => ({
  listDocuments: vi.fn(),
  openImportDialog: vi.fn(),
  importDocuments: vi.fn(),
  deleteDocument: vi.fn(),
  getStructure: vi.fn(),
}));
vi.mock("../api/client", () => ({ referenceApi: api }));

import { deleteQuestion, filterReferenceDocuments, groupStructure, referenceStatusLabel, useReferenceStore } from "./reference";

function doc(id: string, category: string, status = "indexed"): ReferenceDocumentDTO {
  return { id, category, fileName: `${id}.docx`, format: "docx", fileSize: 1, pageCount: 1, status, paragraphCount: 1, createdAt: 1, updatedAt: 1 };
}

describe("library list", () => {
  const docs = [doc("a", "template"), doc("b", "regulation"), doc("c", "mine")];
  test.each([
    ["all", ["a", "b", "c"]],
    ["template", ["a"]],
    ["regulation", ["b"]],
    ["custom", ["c"]],
  ] as const)("category %s", (category, ids) => {
    expect(filterReferenceDocuments(docs, category).map((d) => d.id)).toEqual(ids);
  });

  test.each([
    ["indexed", "已索引"],
    ["indexing", "索引中"],
    ["failed", "失败"],
  ])("status %s", (status, label) => {
    expect(referenceStatusLabel(status)).toBe(label);
  });

  test("the delete question", () => {
    expect(deleteQuestion("范本.docx")).toBe("确定删除「范本.docx」？关联段落将一并移除。");
  });
});

test("structure groups paragraphs under their chapters", () => {
  const s: DocumentStructureDTO = {
    docId: "r",
    fileName: "r.docx",
    format: "docx",
    sections: [
      { id: "s0", title: "", level: 1, paraStart: 0, paraEnd: 1 },
      { id: "s1", title: "第一章 总则", level: 1, paraStart: 1, paraEnd: 3 },
      { id: "s2", title: "1.1 范围", level: 2, parentId: "s1", paraStart: 2, paraEnd: 3 },
    ],
    paragraphs: [
      { index: 0, text: "封面", textPreview: "封面" },
      { index: 1, sectionId: "s1", isHeading: true, text: "第一章 总则", textPreview: "第一章 总则" },
      { index: 2, sectionId: "s2", text: "本办法适用于……", textPreview: "本办法适用于……" },
      { index: 9, sectionId: "gone", text: "孤立段落", textPreview: "孤立段落" },
    ],
  };
  expect(groupStructure(s).map((g) => [g.title, g.paragraphs.map((p) => p.index)])).toEqual([
    ["", [0]],
    ["第一章 总则", [1]],
    ["1.1 范围", [2]],
    ["其他段落", [9]],
  ]);
});

describe("library store", () => {
  beforeEach(() => {
    setActivePinia(createPinia());
    for (const f of Object.values(api)) f.mockReset();
  });

  test("an import is busy until the call returns, then the list reloads", async () => {
    let finish: (v: ReferenceDocumentDTO[]) => void = () => {};
    api.openImportDialog.mockResolvedValue(["/tmp/范本.docx"]);
    api.importDocuments.mockImplementation(() => new Promise((r) => (finish = r)));
    api.listDocuments.mockResolvedValue([doc("a", "template")]);
    const store = useReferenceStore();
    const running = store.importPicked();
    await vi.waitFor(() => expect(store.importing).toBe(true));
    finish([doc("a", "template")]);
    expect(await running).toHaveLength(1);
    expect(store.importing).toBe(false);
    expect(api.importDocuments).toHaveBeenCalledWith(["/tmp/范本.docx"]);
    expect(store.documents.map((d) => d.id)).toEqual(["a"]);
  });

  test("a cancelled dialog imports nothing; a failed index still reloads the list", async () => {
    const store = useReferenceStore();
    api.openImportDialog.mockResolvedValueOnce([]);
    expect(await store.importPicked()).toEqual([]);
    expect(api.importDocuments).not.toHaveBeenCalled();

    api.openImportDialog.mockResolvedValueOnce(["/tmp/short.docx"]);
    api.importDocuments.mockRejectedValueOnce(new Error("[ERR_PARSE_FAILED] short.docx: 未提取到有效段落（至少 15 字）"));
    api.listDocuments.mockResolvedValue([doc("s", "template", "failed")]);
    await expect(store.importPicked()).rejects.toThrow("未提取到有效段落");
    expect(store.documents[0]!.status).toBe("failed");
    expect(store.importing).toBe(false);
  });
});
