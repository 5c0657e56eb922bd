import { describe, expect, test } from "vitest";
import type { AppSettingsDTO } from "../api/types";
import { formOf, parseKeywords, parseParagraphs, recordOf, shortWordsText } from "./SettingsPage.model";

describe("keyword fields", () => {
  test.each([
    ["one per line", "投标保证金\n项目经理", ["投标保证金", "项目经理"], []],
    ["commas and 、", "报价，工期、质量;售后；ab", ["报价", "工期", "质量", "售后", "ab"], []],
    ["short words are set aside", "甲\n质量\n x ", ["质量"], ["甲", "x"]],
    ["the first of words equal apart from case stays", "ISO9001\niso9001\nIso9001", ["ISO9001"], []],
    ["a character outside the basic plane is one character", "𠀀\n𠀀𠀀", ["𠀀𠀀"], ["𠀀"]],
  ])("%s", (_name, text, kept, tooShort) => {
    expect(parseKeywords(text)).toEqual({ kept, tooShort });
  });

  test("the short-word note", () => {
    expect(shortWordsText(["甲", "x"])).toBe("已忽略过短词（至少 2 字）：甲、x");
  });
});

test("exclusion paragraphs are separated by blank lines", () => {
  expect(parseParagraphs("第一段\n续行\n\n  \n第二段\r\n\r\n第三段\n")).toEqual(["第一段\n续行", "第二段", "第三段"]);
  expect(parseParagraphs("   ")).toEqual([]);
});

describe("the record saved", () => {
  const current: AppSettingsDTO = {
    workDir: "/home/u",
    dataDir: "/home/u/.config/varnel/data",
    configuredDataDir: "/mnt/new-data",
    appVersion: "3.7.6",
    defaultFocusKeywords: ["报价"],
    defaultExclusionRefs: [
      { source: "reference", docId: "r1", paraIndex: 0, templateMode: "whole", textPreview: "招标范本.docx" },
      { source: "reference", docId: "r1", paraIndex: 3, refParagraphId: "rp-9", text: "某段" },
    ],
  };
  const docs = [
    { id: "r1", fileName: "招标范本.docx" },
    { id: "r2", fileName: "法规汇编.pdf" },
  ];

  test("keeps a migration's new data folder and every reference that is not a whole template", () => {
    const form = { ...formOf(current), templateDocIds: ["r2"], focusText: "报价\n工期\n甲" };
    const { record, tooShort } = recordOf(current, form, docs);
    expect(record.dataDir).toBe("/mnt/new-data");
    expect(record.defaultFocusKeywords).toEqual(["报价", "工期"]);
    expect(tooShort).toEqual(["甲"]);
    expect(record.defaultExclusionRefs).toEqual([
      { source: "reference", docId: "r1", paraIndex: 3, refParagraphId: "rp-9", text: "某段" },
      { source: "reference", docId: "r2", paraIndex: 0, templateMode: "whole", textPreview: "法规汇编.pdf" },
    ]);
  });

  test("a form read back unchanged saves the same lists", () => {
    const { record } = recordOf(current, formOf(current), docs);
    expect(record.defaultExclusionRefs).toEqual(current.defaultExclusionRefs);
    expect(record.defaultFocusKeywords).toEqual(["报价"]);
    expect(record.defaultExclusionTexts).toEqual([]);
  });

  test("without a configured folder the current one is sent", () => {
    const { record } = recordOf({ ...current, configuredDataDir: undefined }, formOf(current), docs);
    expect(record.dataDir).toBe(current.dataDir);
  });
});
