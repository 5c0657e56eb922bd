// The exclusion keyword field of the settings page says what the workbench's
// says (the browser test reads that one): the words are kept, but no analysis
// reads them.
import { describe, expect, test, vi } from "vitest";
import { createPinia } from "pinia";
import { createSSRApp, defineComponent, h } from "vue";
import { renderToString } from "vue/server-renderer";
import { RouterView, createMemoryHistory, createRouter } from "vue-router";

vi.mock("../api/client", () => ({
  settingsApi: { getAppSettings: vi.fn(() => new Promise(() => {})) },
  referenceApi: { listDocuments: vi.fn(() => new Promise(() => {})) },
  compareApi: {},
  projectApi: { listProjects: vi.fn().mockResolvedValue([]) },
}));

import { EXCLUSION_KEYWORDS_HINT } from "../domain/keywords";
import { routes } from "../router/routes";

function text(html: string): string {
  return html.replace(/<!--[^]*?-->/g, "").replace(/<[^>]+>/g, "").replace(/\s+/g, " ");
}

describe("exclusion keyword hints", () => {
  test("the hint says the words take no part in an analysis", () => {
    expect(EXCLUSION_KEYWORDS_HINT).toContain("不参与分析");
    expect(EXCLUSION_KEYWORDS_HINT).not.toContain("不计雷同");
  });

  test("the settings page shows it beside its exclusion keywords", async () => {
    const router = createRouter({ history: createMemoryHistory(), routes });
    await router.push("/settings");
    await router.isReady();
    const app = createSSRApp(defineComponent({ render: () => h(RouterView) }));
    app.use(createPinia()).use(router);
    const html = await renderToString(app);
    expect(html).toContain('name="exclusion-keywords"');
    expect(html).toMatch(new RegExp(`data-hint="exclusion-keywords"[^>]*>${EXCLUSION_KEYWORDS_HINT}<`));
    expect(text(html)).not.toContain("不计雷同");
  });
});
