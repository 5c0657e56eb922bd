import { describe, expect, test, vi } from "vitest";
import fixture from "../stores/testdata/overview-result.json";
import { fillResult } from "../stores/overview";
import { buildReportHtml, escapeHtml, reportFileName } from "./riskReport";
import { saveReport, savedReportText } from "./saveReport";

vi.mock("../api/client", () => ({ settingsApi: {}, compareApi: {} }));

const generatedAt = new Date(2026, 11, 26, 9, 5, 7);

describe("report file name", () => {
  test.each([
    ["城南二标段", "7c1f3a9e-52b4", "分析报告_城南二标段_7c1f3a9e.html"],
    ["a/b\\c:d*e?", "12345678", "分析报告_a_b_c_d_e__12345678.html"],
    ["  路 基 / 桥梁  ", "abc", "分析报告__路_基_桥梁__abc.html"],
    ["Road-2026_v2", "j", "分析报告_Road-2026_v2_j.html"],
    ["<img src=x>", "j", "分析报告__img_src_x__j.html"],
    ["标".repeat(45), "j", `分析报告_${"标".repeat(40)}_j.html`],
    // A character outside the basic plane counts once.
    ["𠀀".repeat(41), "j", `分析报告_${"𠀀".repeat(40)}_j.html`],
  ])("%s", (name, job, want) => {
    expect(reportFileName(name, job)).toBe(want);
  });
});

// Every tag of the page, with its attributes read as a browser would.
function tags(html: string): Array<{ name: string; attrs: string[] }> {
  const out: Array<{ name: string; attrs: string[] }> = [];
  const tagRe = /<([a-zA-Z][a-zA-Z0-9-]*)([^>]*)>/g;
  for (let m = tagRe.exec(html); m; m = tagRe.exec(html)) {
    const attrs: string[] = [];
    const attrRe = /\s*([^\s"'=/>]+)(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+))?/g;
    for (let a = attrRe.exec(m[2]!); a && a[0] !== ""; a = attrRe.exec(m[2]!)) attrs.push(a[1]!.toLowerCase());
    out.push({ name: m[1]!.toLowerCase(), attrs });
  }
  return out;
}

const ALLOWED_TAGS = new Set([
  "html", "head", "meta", "title", "style", "body", "main", "header", "footer", "section",
  "h1", "h2", "p", "dl", "dt", "dd", "table", "thead", "tbody", "tr", "th", "td", "span", "code",
]);
const ALLOWED_ATTRS = new Set(["lang", "charset", "name", "content", "class", "title"]);

describe("report page", () => {
  test("holds every section, the brand and the version", () => {
    const html = buildReportHtml({ result: fillResult(fixture), projectName: "城南二标段", generatedAt });
    for (const text of [
      "<title>分析报告 · 城南二标段</title>",
      "本文档由 Varnel 瓦讷 自动生成，数据不出本机",
      "<dt>任务编号</dt><dd>7c1f3a9e</dd>",
      "最高档位文档对",
      "对比矩阵",
      "文档对排名（按核查档位）",
      "招标排除统计",
      "相同文件",
      "<section><h2>未参与比对</h2><p>未参与比对：戊公司投标书.docx：解析超时</p>",
      "<p>比对失败，已略过：丙公司投标书.docx ↔ 甲公司投标书.docx：broken table</p>",
      "报告由 Varnel 瓦讷 v3.7.6 自动生成 · 任务 7c1f3a9e · 生成时间 2026-12-26 09:05:07",
    ]) {
      expect(html).toContain(text);
    }
    // The top pair is the highest review level, its ties broken as the ranking does.
    expect(html).toMatch(/最高档位文档对<\/h2><p>甲公司投标书\.docx ↔ 乙公司投标书\.docx/);
    // Self-contained: no script, no outside resource.
    expect(html).not.toMatch(/<script|<link|src=|href=|url\(/i);
  });

  test("hostile names, triggers and project names print as text", () => {
    const hostile = structuredClone(fixture);
    const bad = `<img src=x onerror=alert(1)>" onmouseover="alert(2)'.docx`;
    hostile.topPairs[0]!.docAName = bad;
    hostile.topPairs[3]!.riskTriggers = ["A & B <b>copied</b>"];
    hostile.topPairs[3]!.metadataFlags = ["<svg onload=alert(3)>"];
    hostile.documents[0]!.name = bad;
    hostile.sameFilePairs[0]!.docBName = bad;
    hostile.sameFilePairs[0]!.fileHash = "</code><script>alert(4)</script>";
    hostile.leftOutDocuments[0]!.fileName = bad;
    hostile.failedPairs[0]!.error = "<script>alert(6)</script>";
    const html = buildReportHtml({ result: fillResult(hostile), projectName: `</title><script>alert(5)</script>`, generatedAt });

    for (const t of tags(html)) {
      expect(ALLOWED_TAGS, `tag ${t.name}`).toContain(t.name);
      for (const a of t.attrs) expect(ALLOWED_ATTRS, `attribute ${a} of ${t.name}`).toContain(a);
    }
    expect(html).toContain("&lt;img src=x onerror=alert(1)&gt;&quot; onmouseover=&quot;alert(2)&#39;.docx");
    expect(html).toContain("A &amp; B &lt;b&gt;copied&lt;/b&gt;");
    expect(html).toContain(`title="&lt;img src=x onerror=alert(1)&gt;&quot; onmouseover=&quot;alert(2)&#39;.docx"`);
  });

  test.each([
    ["&", "&amp;"],
    ["<>", "&lt;&gt;"],
    [`"'`, "&quot;&#39;"],
    [0, "0"],
    [null, ""],
  ])("escapes %s", (value, want) => {
    expect(escapeHtml(value)).toBe(want);
  });
});

describe("saving the report", () => {
  const input = { result: fillResult(fixture), projectName: "城南二标段", generatedAt };

  test("asks with the report's name and pattern, then writes to the chosen path", async () => {
    const api = { pickSaveFile: vi.fn().mockResolvedValue("/tmp/r.html"), writeTextFile: vi.fn().mockResolvedValue(undefined) };
    expect(await saveReport(input, api)).toBe("/tmp/r.html");
    expect(api.pickSaveFile).toHaveBeenCalledWith("分析报告_城南二标段_7c1f3a9e.html", "*.html");
    expect(api.writeTextFile).toHaveBeenCalledWith("/tmp/r.html", buildReportHtml(input));
    expect(savedReportText("/tmp/r.html")).toBe("报告已保存至：/tmp/r.html");
  });

  test("a cancelled dialog writes nothing", async () => {
    const api = { pickSaveFile: vi.fn().mockResolvedValue(""), writeTextFile: vi.fn() };
    expect(await saveReport(input, api)).toBe("");
    expect(api.writeTextFile).not.toHaveBeenCalled();
  });
});
