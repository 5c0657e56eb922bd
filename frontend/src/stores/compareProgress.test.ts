import { describe, expect, test } from "vitest";
import {
  CANCEL_QUEUED_QUESTION,
  CANCEL_RUNNING_QUESTION,
  STAGE_GROUPS,
  cancelQuestion,
  formatElapsed,
  queueTitle,
  stageGroupIndex,
  startToastText,
} from "./compareProgress";

describe("elapsed time", () => {
  test.each([
    [0, "0 秒"],
    [-5000, "0 秒"],
    [Number.NaN, "0 秒"],
    [999, "0 秒"],
    [59_999, "59 秒"],
    [60_000, "1 分 00 秒"],
    [65_400, "1 分 05 秒"],
    [3_599_000, "59 分 59 秒"],
    [3_600_000, "60 分 00 秒"],
  ])("%d ms reads %s", (ms, text) => {
    expect(formatElapsed(ms)).toBe(text);
  });
});

describe("stage groups", () => {
  test.each([
    ["normalize", 0, "文档准备"],
    ["fingerprint", 2, "文档准备"],
    ["metadata", 3, "文档准备"],
    ["simhash_screen", 0, "快速筛选"],
    ["minhash_screen", 0, "快速筛选"],
    ["ngram_match", 0, "精算比对"],
    ["score_aggregate", 0, "精算比对"],
    ["image_compare", 0, "精算比对"],
    ["persist", 0, "生成结果"],
    ["completed", 0, "生成结果"],
    // A stage outside the list keeps the group shown before.
    ["queued", 2, "精算比对"],
    ["rerun_pair", 1, "快速筛选"],
    [undefined, 3, "生成结果"],
  ])("stage %s after group %d shows %s", (stage, previous, title) => {
    expect(STAGE_GROUPS[stageGroupIndex(stage, previous)]!.title).toBe(title);
  });

  test("each group has its description", () => {
    expect(STAGE_GROUPS.map((g) => g.description)).toEqual([
      "解析文档，提取文本、指纹与元数据",
      "SimHash / MinHash 粗筛候选文档对",
      "片段精算、汇总评分与图片比对",
      "保存分析结果并生成总览数据",
    ]);
  });
});

describe("queue and start texts", () => {
  test.each([
    [3, "排队中（第 3 位）"],
    [undefined, "排队中"],
    [0, "排队中"],
  ])("position %s reads %s", (position, text) => {
    expect(queueTitle(position)).toBe(text);
  });

  test.each([
    ["queued", CANCEL_QUEUED_QUESTION],
    ["running", CANCEL_RUNNING_QUESTION],
    ["pending", CANCEL_RUNNING_QUESTION],
  ])("cancelling a %s job asks its own question", (status, question) => {
    expect(cancelQuestion(status)).toBe(question);
  });

  test.each([
    [2, undefined, "分析已启动：2 份文档 → 1 对组合"],
    [5, undefined, "分析已启动：5 份文档 → 10 对组合"],
    [3, 2, "已加入排队（第 2 位）：3 份文档 → 3 对组合"],
    [4, 0, "已加入排队（第 1 位）：4 份文档 → 6 对组合"],
  ])("%d documents, queue %s", (docs, position, text) => {
    expect(startToastText(docs, position)).toBe(text);
  });
});
