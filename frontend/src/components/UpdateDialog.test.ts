import { beforeEach, describe, expect, test, vi } from "vitest";
import { createPinia, setActivePinia } from "pinia";
import { createSSRApp } from "vue";
import { renderToString } from "vue/server-renderer";

vi.mock("../api/client", () => ({ settingsApi: {} }));
vi.mock("../runtime/events", () => ({ onBackendEvent: () => () => {} }));

import UpdateDialog from "./UpdateDialog.vue";
import { useUpdateStore } from "../stores/update";

const offer = { currentVersion: "3.7.6", latestVersion: "3.8.0", updateAvailable: true, releaseNotes: "修复 <b>若干</b> 问题" };

describe("update dialog", () => {
  beforeEach(() => setActivePinia(createPinia()));

  test.each([
    ["before the download", "", 0, ["开始更新", "打开下载页", "关闭"], ["cancel-update"]],
    ["downloading", "downloading", 25, ["cancel-update", "25%"], ["关闭", "开始更新"]],
    ["verifying", "verifying", 100, ["cancel-update", "100%"], ["关闭"]],
    ["launching", "launching", 100, ["cancel-update"], ["关闭"]],
    ["cancelled", "cancelled", 25, ["关闭", "重试", "已取消更新"], ["cancel-update"]],
    ["failed", "failed", 100, ["关闭", "重试", "打开下载页"], ["cancel-update"]],
    ["done", "done", 100, ["关闭"], ["cancel-update", "重试"]],
  ])("%s", async (_name, phase, percent, shown, hidden) => {
    const pinia = createPinia();
    setActivePinia(pinia);
    const store = useUpdateStore();
    store.check = offer;
    store.dialogOpen = true;
    store.progress = { phase, message: phase === "cancelled" ? "已取消更新" : "", version: "3.8.0", received: 0, total: 0, percent };
    const html = await renderToString(createSSRApp(UpdateDialog).use(pinia));
    for (const text of shown) expect(html).toContain(text);
    for (const text of hidden) expect(html).not.toContain(text);
    // Release notes are text, never markup.
    if (phase === "") expect(html).toContain("修复 &lt;b&gt;若干&lt;/b&gt; 问题");
  });
});
