// A hand-written pair workspace in the shape the compare service sends, small but
// with the parts that go wrong: a large side whose first answer is partial, a
// table row whose cell carries a mark, a character beyond the basic plane before
// a mark, tender-excluded and overlapping matches, metadata and images.
import type { PairWorkspaceDTO, ParagraphManifestDTO } from "./types";

export const LONG_SIDE = 400;

function bodyA(i: number): ParagraphManifestDTO {
  const text = `甲方第${i}段正文。`;
  return { index: i, text: i < 80 ? text : "", displayText: i < 80 ? text : undefined, textPreview: text, matched: false };
}

export function workspaceFixture(): PairWorkspaceDTO {
  const paragraphsA = Array.from({ length: LONG_SIDE }, (_, i) => bodyA(i));
  paragraphsA[1] = {
    index: 1,
    text: "𠮷野家承诺工期九十日历天",
    displayText: "𠮷野家承诺工期九十日历天",
    textPreview: "𠮷野家承诺工期九十日历天",
    matched: true,
    highlightLevel: "high",
    matchId: "s1",
    matchIds: ["s1", "s2"],
    marks: [
      { start: 3, end: 12, kind: "match", matchId: "s1", evidenceTier: "red" },
      { start: 1, end: 5, kind: "match", matchId: "s2", evidenceTier: "blue" },
    ],
  };
  // A table row of two cells: paragraphs 2 (leader) and 3, the second cell's text marked.
  paragraphsA[2] = { index: 2, text: "项目经理", displayText: "项目经理", textPreview: "项目经理", pathKey: "t/0/r/1/c/0/p/0", matched: false };
  paragraphsA[3] = {
    index: 3,
    text: "张三 高级工程师",
    displayText: "张三 高级工程师",
    textPreview: "张三 高级工程师",
    pathKey: "t/0/r/1/c/1/p/0",
    matched: true,
    highlightLevel: "medium",
    matchId: "t1",
    marks: [{ start: 3, end: 8, kind: "match", matchId: "t1", evidenceTier: "orange" }],
  };
  const paragraphsB: ParagraphManifestDTO[] = [
    { index: 0, text: "乙方投标函", displayText: "乙方投标函", textPreview: "乙方投标函", matched: false, isHeading: true, headingLevel: 1 },
    {
      index: 1,
      text: "我方承诺工期九十日历天",
      displayText: "我方承诺工期九十日历天",
      textPreview: "我方承诺工期九十日历天",
      matched: true,
      matchId: "s1",
      marks: [{ start: 2, end: 11, kind: "match", matchId: "s1", evidenceTier: "red" }],
    },
  ];
  return {
    pairId: "pair-1",
    docA: { id: "doc-a", fileName: "甲公司投标书.docx", format: "docx", paragraphCount: LONG_SIDE },
    docB: { id: "doc-b", fileName: "乙公司投标书.pdf", format: "pdf", paragraphCount: 2 },
    scores: { overall: 0.62, simHashDist: 9, minHashJaccard: 0.4, evidenceScore: 0.7, metadataRisk: 0.3, formatScore: 0.5, flag: "medium" },
    metadataFlags: ["same_author", "close_create_time"],
    matches: [
      { id: "s1", segAIndex: 1, segBIndex: 1, score: 0.93, evidenceTier: "red", evidenceScale: "paragraph", overlapRunes: 9, sectionId: "sec-1", sectionTitle: "工期承诺", textAPreview: "𠮷野家承诺工期九十日历天" },
      { id: "s2", segAIndex: 1, segBIndex: 1, score: 0.41, evidenceTier: "blue", evidenceScale: "sentence", overlapRunes: 4, sectionId: "sec-1", sectionTitle: "工期承诺", textAPreview: "野家承诺" },
      { id: "t1", segAIndex: 3, segBIndex: 1, score: 0.7, evidenceTier: "orange", evidenceScale: "sentence", overlapRunes: 5, isTableRowMatch: true, sectionId: "sec-2", sectionTitle: "人员配置", textAPreview: "张三 高级工程师" },
      { id: "x1", segAIndex: 0, segBIndex: 0, score: 1, evidenceTier: "red", overlapRunes: 30, excludedByTender: true },
    ],
    metadataA: [
      { key: "author", value: "王五" },
      { key: "create_time", value: "2026-03-01T09:00:00Z" },
      { key: "company", value: "甲公司" },
    ],
    metadataB: [
      { key: "author", value: "王五" },
      { key: "create_time", value: "2026-03-01T09:04:00Z" },
      { key: "title", value: "投标文件" },
    ],
    paragraphsA,
    paragraphsB,
    paragraphsPartial: true,
    formatCompare: { overallScore: 0.5 },
    imageCompare: {
      exactCount: 1,
      similarCount: 0,
      countA: 2,
      countB: 1,
      matches: [{ matchType: "exact", sha256A: "ab".repeat(32), sha256B: "ab".repeat(32), segAIndex: 5 }],
    },
    focusKeywords: ["工期"],
    sameFile: false,
    visibleContentCount: 3,
    tableRowViewsA: [
      {
        tableOrd: 0,
        rows: [
          {
            row: 1,
            leaderSegIndex: 2,
            memberSegIndexes: [2, 3],
            cells: [
              { col: 0, segIndexes: [2] },
              { col: 1, segIndexes: [3] },
            ],
            sep: "  ·  ",
          },
        ],
      },
    ],
    outlineA: [{ id: "sec-1", title: "工期承诺", level: 1, paraStart: 1, paraEnd: 2, matchedCount: 1, alignedWith: "b-1" }],
    outlineB: [{ id: "b-1", title: "投标函", level: 1, paraStart: 0, paraEnd: 2, matchedCount: 1 }],
  };
}

export function rangeAnswer(start: number, end: number): ParagraphManifestDTO[] {
  const out: ParagraphManifestDTO[] = [];
  for (let i = start; i < Math.min(end, LONG_SIDE); i++) {
    const text = `甲方第${i}段正文。`;
    out.push({ index: i, text, displayText: text, textPreview: text, matched: false });
  }
  return out;
}
