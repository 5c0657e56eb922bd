import { describe, expect, test } from "vitest";
import type { DocumentDTO, DocumentStructureDTO, ProjectSettingsDTO } from "../api/types";
import { SENSITIVITY_PRESETS } from "../domain/presets";
import {
  OVERVIEW_CLOSED_TEXT,
  TOO_FEW_TEXT,
  TOO_FEW_WITH_TENDER_TEXT,
  addExclusionRefs,
  applyPreset,
  chapterParagraphs,
  comparableSettings,
  docStatusLabel,
  eligibleDocIds,
  mergeDocumentList,
  overviewClosed,
  parseKeywords,
  projectParagraphRefs,
  referenceSectionRef,
  referenceWholeRef,
  shortWordsText,
  splitPastedParagraphs,
  startDocIds,
  startProblem,
  tickBlockReason,
  tickedDocIds,
} from "./WorkbenchRules";

const doc = (id: string, fileName: string, status = "parsed", createdAt = 100): DocumentDTO => ({
  id,
  projectId: "p1",
  fileName,
  format: fileName.slice(fileName.lastIndexOf(".") + 1).toLowerCase(),
  fileSize: 1,
  pageCount: 1,
  status,
  createdAt,
});

describe("same-name eligibility", () => {
  test.each([
    ["a DOCX wins over its PDF and DOC twins", ["甲.pdf", "甲.docx", "甲.doc", "乙.pdf"], ["甲.docx", "乙.pdf"]],
    ["names compare without letter case", ["Bid.PDF", "bid.DOCX"], ["bid.DOCX"]],
    ["without a DOCX every twin takes part", ["丙.pdf", "丙.doc"], ["丙.pdf", "丙.doc"]],
    ["only the extension is cut", ["a.b.docx", "a.pdf", "a.b.pdf"], ["a.b.docx", "a.pdf"]],
    ["different names are different bids", ["x1.docx", "x2.docx"], ["x1.docx", "x2.docx"]],
  ])("%s", (_what, names, expected) => {
    const docs = names.map((n, i) => doc(`d${i}`, n));
    const eligible = eligibleDocIds(docs);
    expect(docs.filter((d) => eligible.has(d.id)).map((d) => d.fileName)).toEqual(expected);
  });

  test("every eligible document is ticked until the user ticks; then the user's ticks stay while eligible", () => {
    const docs = [doc("a", "甲.pdf"), doc("b", "乙.docx"), doc("c", "丙.docx")];
    expect([...tickedDocIds(eligibleDocIds(docs), null)]).toEqual(["a", "b", "c"]);
    const user = new Set(["a", "b"]);
    // A DOCX twin of 甲 arrives: the PDF the user ticked is no longer eligible, and the new DOCX is not ticked.
    const more = [...docs, doc("d", "甲.docx")];
    expect([...tickedDocIds(eligibleDocIds(more), user)]).toEqual(["b"]);
    // Untouched, the new DOCX is ticked in place of its PDF.
    expect([...tickedDocIds(eligibleDocIds(more), null)].sort()).toEqual(["b", "c", "d"]);
  });
});

describe("starting", () => {
  const docs = [doc("a", "甲.docx"), doc("b", "乙.docx"), doc("c", "丙.docx", "parsing"), doc("t", "招标.docx")];
  test.each([
    ["two parsed ticked documents", ["a", "b"], undefined, null, ["a", "b"]],
    ["a ticked document still parsing does not count", ["a", "c"], undefined, TOO_FEW_TEXT, ["a"]],
    ["the tender file does not count", ["a", "t"], "t", TOO_FEW_WITH_TENDER_TEXT, ["a"]],
    ["the tender file leaves the compared list", ["a", "b", "t"], "t", null, ["a", "b"]],
    ["a tender id of no document is no tender file", ["a"], "gone", TOO_FEW_TEXT, ["a"]],
  ])("%s", (_what, ticks, tender, problem, ids) => {
    const ticked = new Set(ticks);
    expect(startProblem(docs, ticked, tender)).toBe(problem);
    expect(startDocIds(docs, ticked, tender)).toEqual(ids);
  });
});

describe("keyword rules", () => {
  test.each([
    ["投标 报价，工期、质量", ["投标", "报价", "工期", "质量"], []],
    ["  Abc ABC abc  ", ["Abc"], []],
    ["a 甲 工期 x", ["工期"], ["a", "甲", "x"]],
    ["甲；甲;乙乙", ["乙乙"], ["甲"]],
    // A character outside the basic plane is one character, not two code units.
    ["𠀋 𠀋𠀋", ["𠀋𠀋"], ["𠀋"]],
    ["", [], []],
  ])("%j keeps %j and drops %j", (text, kept, tooShort) => {
    expect(parseKeywords(text)).toEqual({ kept, tooShort });
  });

  test("the dropped words are named", () => {
    expect(shortWordsText(["a", "甲"])).toBe("已忽略过短词（至少 2 字）：a、甲");
  });
});

describe("exclusion paragraphs", () => {
  test("pasted paragraphs are separated by blank lines", () => {
    expect(splitPastedParagraphs("第一段\n续行\n\n  \n第二段\r\n\r\n\n第三段  ")).toEqual(["第一段\n续行", "第二段", "第三段"]);
  });

  const structure: DocumentStructureDTO = {
    docId: "d1",
    fileName: "甲.docx",
    format: "docx",
    sections: [
      { id: "s1", title: "第一章", level: 1, paraStart: 0, paraEnd: 3 },
      { id: "s2", title: "第二章", level: 1, paraStart: 3, paraEnd: 5 },
    ],
    paragraphs: [
      { index: 0, text: "第一章", textPreview: "第一章", isHeading: true, sectionId: "s1" },
      { index: 2, text: "甲的条款", textPreview: "甲的条款", sectionId: "s1", parseBlockId: "b2" },
      { index: 3, text: "第二章", textPreview: "第二章", sectionId: "s2" },
      { index: 4, text: "乙的条款", textPreview: "乙的条款", sectionId: "s2" },
    ],
  };

  test("a chapter of a bid becomes one reference per paragraph of its range", () => {
    const refs = projectParagraphRefs(structure, chapterParagraphs(structure, structure.sections![0]!));
    expect(refs).toEqual([
      { source: "project", docId: "d1", paraIndex: 0, text: "第一章", textPreview: "第一章", sectionId: "s1" },
      { source: "project", docId: "d1", paraIndex: 2, text: "甲的条款", textPreview: "甲的条款", sectionId: "s1", parseBlockId: "b2" },
    ]);
  });

  test("a reference picked twice is kept once; templates of one document by whole and by chapter are both kept", () => {
    const lib = { id: "r1", fileName: "范本.docx" };
    const first = addExclusionRefs([], [referenceWholeRef(lib), referenceSectionRef(lib, structure.sections![1]!)]);
    expect(first.added).toBe(2);
    const again = addExclusionRefs(first.list, [
      referenceWholeRef(lib),
      referenceSectionRef(lib, structure.sections![1]!),
      referenceSectionRef(lib, structure.sections![0]!),
      ...projectParagraphRefs(structure, structure.paragraphs!.slice(1, 2)),
    ]);
    expect(again.added).toBe(2);
    expect(again.list.map((r) => [r.source, r.templateMode ?? "", r.sectionId ?? "", r.paraIndex])).toEqual([
      ["reference", "whole", "", -1],
      ["reference", "sections", "s2", -1],
      ["reference", "sections", "s1", -1],
      ["project", "", "s1", 2],
    ]);
  });
});

describe("save state and the overview gate", () => {
  test("the settings as the back end returns them equal the draft that was sent", () => {
    const draft: ProjectSettingsDTO = {
      whitelistTexts: [],
      focusKeywords: [],
      exclusionKeywords: [],
      exclusionTexts: ["甲"],
      tenderDocId: "",
      minOverlapRunes: 8,
    };
    const returned: ProjectSettingsDTO = { whitelistTexts: null, focusKeywords: null, exclusionTexts: ["甲"], minOverlapRunes: 8 };
    expect(comparableSettings(returned)).toBe(comparableSettings(draft));
    expect(comparableSettings({ ...returned, tenderDocId: "d1" })).not.toBe(comparableSettings(draft));
    const strict = SENSITIVITY_PRESETS.find((p) => p.id === "strict")!;
    expect(comparableSettings(applyPreset(returned, strict))).not.toBe(comparableSettings(draft));
  });

  const job = { createdAt: 200_000 };
  test.each([
    ["no result yet", undefined, 300_000, 0, false, false],
    ["nothing changed since the analysis", job, 150_000, 0, false, false],
    ["settings saved after the analysis", job, 250_000, 0, false, true],
    ["a document removed here after the analysis", job, 150_000, 260_000, false, true],
    ["edits not saved yet", job, 150_000, 0, true, true],
  ])("%s", (_what, j, projectUpdatedAtMs, changedHereAtMs, dirty, closed) => {
    expect(overviewClosed({ job: j, projectUpdatedAtMs, docs: [doc("a", "a.docx", "parsed", 100)], changedHereAtMs, dirty })).toBe(closed);
  });

  test("a document imported after the analysis closes the overview", () => {
    const docs = [doc("a", "a.docx", "parsed", 100), doc("b", "b.docx", "pending", 201)];
    expect(overviewClosed({ job, projectUpdatedAtMs: 0, docs, changedHereAtMs: 0, dirty: false })).toBe(true);
    expect(OVERVIEW_CLOSED_TEXT).toBe("查重设置或文档已变更，请先「重新分析」后再查看风险总览");
  });
});

describe("document status labels", () => {
  test.each([
    [{ status: "pending" }, "待解析"],
    [{ status: "parsing" }, "解析中"],
    [{ status: "parsed" }, "已解析"],
    [{ status: "failed", errorMsg: "[ERR_PARSE_FAILED] 无法解析 DOC" }, "失败"],
    [{ status: "failed", errorMsg: "已取消" }, "需重新解析"],
  ])("%j reads %s", (d, label) => {
    expect(docStatusLabel(d)).toBe(label);
  });
});

describe("ticks a document cannot take", () => {
  const docs = [doc("t", "招标文件.docx"), doc("f", "乙.docx", "failed"), doc("c", "丙.docx", "failed"), doc("p", "丁.pdf"), doc("d", "丁.docx"), doc("ok", "戊.docx")];
  docs[1]!.errorMsg = "[ERR_PARSE_FAILED] 文件已损坏";
  docs[2]!.errorMsg = "已取消";
  const eligible = eligibleDocIds(docs);
  test.each([
    ["t", "招标文件（排除文件）不作为投标文件参与比对"],
    ["f", "解析失败，不参与比对"],
    ["c", "解析已取消，重新解析后才能参与比对"],
    ["p", "同名文件已有 DOCX 版本参与比对"],
    ["ok", ""],
  ])("%s: %j", (id, reason) => {
    expect(tickBlockReason(docs.find((d) => d.id === id)!, eligible, "t")).toBe(reason);
  });
  test("without a named tender the tender-like file is a bid like any other", () => {
    expect(tickBlockReason(docs[0]!, eligible, undefined)).toBe("");
  });
});

describe("document list answers", () => {
  test("a list asked for before a parse event does not take the event's status back", () => {
    const current = [{ ...doc("a", "a.docx", "parsed"), pageCount: 0 }, doc("b", "b.docx", "failed")];
    current[1]!.errorMsg = "已取消";
    const listed = [
      { ...doc("new", "c.docx", "pending") },
      { ...doc("a", "a.docx", "parsing"), pageCount: 0 },
      { ...doc("b", "b.docx", "parsing") },
    ];
    const merged = mergeDocumentList(listed, current, (id) => id === "a" || id === "b");
    expect(merged.map((d) => [d.id, d.status, d.errorMsg])).toEqual([
      ["new", "pending", undefined],
      ["a", "parsed", undefined],
      ["b", "failed", "已取消"],
    ]);
    // Without newer events the list stands as listed.
    expect(mergeDocumentList(listed, current, () => false)).toEqual(listed);
  });
});
