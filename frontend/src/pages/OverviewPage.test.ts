import { beforeEach, describe, expect, test, vi } from "vitest";
import { createPinia, setActivePinia, type Pinia } from "pinia";
import { createSSRApp, defineComponent, h } from "vue";
import { renderToString } from "vue/server-renderer";
import { RouterView, createMemoryHistory, createRouter } from "vue-router";
import fixture from "../stores/testdata/overview-result.json";

const api = vi.hoisted(() => ({ getLatestResult: vi.fn(), getResultByJob: vi.fn(), listProjectCardSummaries: vi.fn() }));
vi.mock("../api/client", () => ({
  compareApi: api,
  projectApi: { listProjects: vi.fn().mockResolvedValue([]) },
  settingsApi: {},
}));

import { routes } from "../router/routes";
import { useOverviewStore } from "../stores/overview";

async function render(pinia: Pinia, path: string): Promise<string> {
  const router = createRouter({ history: createMemoryHistory(), routes });
  await router.push(path);
  await router.isReady();
  const app = createSSRApp(defineComponent({ render: () => h(RouterView) }));
  app.use(pinia).use(router);
  return renderToString(app);
}

function text(html: string): string {
  return html.replace(/<!--[^]*?-->/g, "").replace(/<[^>]+>/g, "").replace(/\s+/g, " ");
}

describe("risk overview page", () => {
  let pinia: Pinia;
  beforeEach(async () => {
    pinia = createPinia();
    setActivePinia(pinia);
    api.getLatestResult.mockReset().mockResolvedValue(structuredClone(fixture));
    await useOverviewStore().load({ projectId: "p-road" });
  });

  test("shows the stat cards, dimensions, warnings and the ranked list", async () => {
    const html = await render(pinia, "/projects/p-road/analysis");
    const shown = text(html);
    expect(html).toMatch(/data-stat="documents"[^>]*>4</);
    expect(html).toMatch(/data-stat="pairs"[^>]*>4</);
    expect(html).toMatch(/data-stat="high"[^>]*>2</);
    expect(html).toMatch(/data-share="high"[^>]*>50%</);
    expect(html).toMatch(/data-share="medium"[^>]*>25%</);
    expect(shown).toContain("发现 1 组完全相同的文件：「甲公司投标书.docx」与「乙公司投标书.docx」");
    expect(shown).toContain("排除统计：配置引用 2 · 精确/模板排除 5");
    expect(html).toContain('data-part="left-out"');
    expect(shown).toContain("未参与比对：戊公司投标书.docx：解析超时");
    expect(shown).toContain("比对失败，已略过：丙公司投标书.docx ↔ 甲公司投标书.docx：broken table");
    for (const label of ["关键信息", "内容", "指纹提示", "元数据", "格式", "图片"]) expect(shown).toContain(label);
    const order = [...html.matchAll(/data-pair="([^"]+)"/g)].map((m) => m[1]);
    expect(order).toEqual(["pair-high-a", "pair-high-b", "pair-medium", "pair-low"]);
    expect(shown).toContain("作者相同");
    expect(api.getLatestResult).toHaveBeenCalledTimes(1);
  });

  test("a hostile file name shows as text", async () => {
    const hostile = structuredClone(fixture);
    hostile.topPairs[3]!.docAName = `<img src=x onerror=alert(1)>.docx`;
    api.getLatestResult.mockResolvedValue(hostile);
    await useOverviewStore().load({ projectId: "p-road", force: true });
    const html = await render(pinia, "/projects/p-road/analysis");
    expect(html).not.toContain("<img");
    expect(html).toContain("&lt;img src=x onerror=alert(1)&gt;.docx");
  });

  test("an analysis that left nothing out says nothing of it", async () => {
    const whole = structuredClone(fixture) as Record<string, unknown>;
    delete whole.leftOutDocuments;
    delete whole.failedPairs;
    api.getLatestResult.mockResolvedValue(whole);
    await useOverviewStore().load({ projectId: "p-road", force: true });
    const html = await render(pinia, "/projects/p-road/analysis");
    expect(html).not.toContain('data-part="left-out"');
    expect(text(html)).not.toContain("未参与比对");
  });

  test("a result holding removed documents says so and that a new analysis is needed", async () => {
    const shown0 = text(await render(pinia, "/projects/p-road/analysis"));
    expect(shown0).not.toContain("已从项目中移除");
    const removed = structuredClone(fixture) as Record<string, unknown> & typeof fixture;
    removed.removedDocIds = ["d-gone"];
    (removed.topPairs[2] as Record<string, unknown>).docRemoved = true;
    api.getLatestResult.mockResolvedValue(removed);
    await useOverviewStore().load({ projectId: "p-road", force: true });
    const html = await render(pinia, "/projects/p-road/analysis");
    expect(html).toContain('data-part="removed-docs"');
    expect(text(html)).toContain("有 1 份文档在分析后已从项目中移除，涉及的文档对无法打开对照阅读；请重新分析以更新结果。");
    expect([...html.matchAll(/data-removed/g)].length).toBe(1);
  });

  test("a project without a result says so", async () => {
    api.getLatestResult.mockRejectedValue(new Error("[ERR_NOT_FOUND] 无比对结果"));
    await useOverviewStore().load({ projectId: "p-empty" });
    const html = await render(pinia, "/projects/p-empty/analysis");
    expect(html).toContain('data-state="error"');
    expect(text(html)).toContain("无比对结果");
  });
});
