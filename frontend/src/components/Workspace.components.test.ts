// The evidence console's components rendered to HTML from the hand-written workspace.
import { describe, expect, it } from "vitest";
import { createSSRApp, h, type Component } from "vue";
import { renderToString } from "vue/server-renderer";
import { paneBlocks } from "../workspace/blocks";
import { workspaceFixture } from "../workspace/fixture.test-data";
import { EMPTY_FILTER, filterItems, navigatorItems } from "../workspace/navigator";
import { PaneParagraphs } from "../workspace/paging";
import { rowsByLeader } from "../workspace/rows";
import NavigatorPanel from "./NavigatorPanel.vue";
import WorkspacePane from "./WorkspacePane.vue";
import WorkspaceSidePanels from "./WorkspaceSidePanels.vue";

function render(c: Component, props: Record<string, unknown>): Promise<string> {
  return renderToString(createSSRApp({ render: () => h(c, props) }));
}

// The painted runs of one paragraph as "text:classes" strings.
function runsOf(html: string, index: number): string[] {
  const para = html.split(`data-index="${index}"`)[1]!.split('class="para-text"')[1]!.split("</div>")[0]!;
  return [...para.matchAll(/<span class="([^"]*)"[^>]*>([^<]*)/g)].map((m) => `${m[2]}:${m[1]}`);
}

describe("reading pane", () => {
  const fx = workspaceFixture();
  const paras = new PaneParagraphs(fx.docA.paragraphCount, fx.paragraphsA);
  const blocks = paneBlocks(paras, rowsByLeader(fx.tableRowViewsA));
  const props = { side: "a", title: fx.docA.fileName, blocks, total: paras.total, loaded: paras.loadedCount(), busy: false, error: "", selectedId: "s1", focusIndex: null };

  it("paints marks by tier on the right characters after a supplementary one, the selected match outlined", async () => {
    const html = await render(WorkspacePane, props);
    expect(runsOf(html, 1)).toEqual([
      "𠮷:",
      "野家:mark tier-blue",
      "承诺:mark tier-red current",
      "工期九十日历天:mark tier-red current",
    ]);
  });

  it("shows a table row as one line with the cell's mark in place, and the rest of the long side as a gap", async () => {
    const html = await render(WorkspacePane, props);
    expect(runsOf(html, 2)).toEqual(["项目经理  ·  张三 :", "高级工程师:mark tier-orange"]);
    expect(html).not.toContain('data-index="3"');
    expect(html).toContain('data-gap="80"');
    expect(html).toContain("已加载 80 / 400 段（20%）");
  });

  it("shows the pane's coded error as text", async () => {
    const html = await render(WorkspacePane, { ...props, error: "[ERR_INVALID_ARG] unknown method <b>x</b>" });
    expect(html).toContain("[ERR_INVALID_ARG] unknown method &lt;b&gt;x&lt;/b&gt;");
  });

  it("strikes tender text through under a legend and names the tender paragraph on hover", async () => {
    const source = "5.1 本次投标报价包含完成招标范围内全部工作内容所需的全部费用。";
    const side = new PaneParagraphs(2, [
      { index: 0, text: source, textPreview: "x", matched: false, excludedByTender: true, excluded: true, excludedReason: "tender", tenderSource: source },
      { index: 1, text: "我方投标总报价为人民币叁拾捌万陆仟元整。", textPreview: "y", matched: false },
    ]);
    const html = await render(WorkspacePane, { ...props, blocks: paneBlocks(side, new Map()), total: 2, loaded: 2 });
    expect(html).toContain('data-legend="excluded"');
    expect(html).toContain("招标文件原文，不计雷同");
    const openTag = (i: number) => html.match(new RegExp(`<div[^>]*data-index="${i}"[^>]*>`))![0];
    const excluded = openTag(0);
    expect(excluded).toContain("excluded");
    expect(excluded).toContain(`title="招标文件原文，不计雷同\n招标文件段落：${source}"`);
    const own = openTag(1);
    expect(own).not.toContain("excluded");
    expect(own).not.toContain("title=");

    const plain = await render(WorkspacePane, { ...props, blocks: paneBlocks(new PaneParagraphs(1, [{ ...side.map().get(1)!, index: 0 }]), new Map()), total: 1, loaded: 1 });
    expect(plain).not.toContain('data-legend="excluded"');
  });

  it("document text goes in as text, never as markup", async () => {
    const hostile = new PaneParagraphs(1, [{ index: 0, text: '<img src=x onerror="alert(1)">', textPreview: "x", matched: false }]);
    const html = await render(WorkspacePane, { ...props, blocks: paneBlocks(hostile, new Map()), total: 1, loaded: 1 });
    expect(html).not.toContain("<img");
    expect(html).toContain("&lt;img src=x onerror=&quot;alert(1)&quot;&gt;");
  });
});

describe("navigator", () => {
  it("counts what the filter leaves of the matches outside the tender exclusion", async () => {
    const items = navigatorItems(workspaceFixture().matches);
    const filter = { ...EMPTY_FILTER, tiers: ["orange" as const] };
    const html = await render(NavigatorPanel, { items, shown: filterItems(items, filter), filter, selectedId: null, read: new Set() });
    expect(html).toContain("筛选后 1 / 总数 3");
    expect(html).toContain('data-match="t1"');
    expect(html).not.toContain('data-match="s1"');
  });
});

describe("side panels", () => {
  it("label each metadata key of both sides", async () => {
    const fx = workspaceFixture();
    const html = await render(WorkspaceSidePanels, {
      workspace: fx,
      formatCompare: fx.formatCompare,
      formatError: "",
      imageCompare: fx.imageCompare,
      imageError: "",
      thumbsLoaded: false,
    });
    const status = (key: string) => html.match(new RegExp(`data-key="${key}".*?data-status="([^"]+)"`))?.[1];
    expect(status("author")).toBe("相同");
    expect(status("create_time")).toBe("接近");
    expect(status("company")).toBe("仅 A");
    expect(status("title")).toBe("仅 B");
    expect(status("last_modified_by")).toBe("无");
    expect(html).toContain("作者相同、创建时间接近");
  });

  it("mark an equal default value as such, not as a risk", async () => {
    const fx = workspaceFixture();
    const normal = { key: "template_source", value: "Normal.dotm", programDefault: true };
    const workspace = { ...fx, metadataA: [...(fx.metadataA ?? []), normal], metadataB: [...(fx.metadataB ?? []), normal] };
    const html = await render(WorkspaceSidePanels, {
      workspace,
      formatCompare: fx.formatCompare,
      formatError: "",
      imageCompare: fx.imageCompare,
      imageError: "",
      thumbsLoaded: false,
    });
    const cell = (key: string) => html.match(new RegExp(`data-key="${key}".*?(<td class="meta-status"[^>]*>.*?</td>)`))?.[1] ?? "";
    expect(cell("template_source")).toContain('data-status="相同"');
    expect(cell("template_source")).toContain("data-default");
    expect(cell("template_source")).toContain("默认值");
    expect(cell("author")).toContain('data-status="相同"');
    expect(cell("author")).not.toContain("data-default");
  });
});
