import { beforeEach, describe, expect, test, vi } from "vitest";
import { createPinia, setActivePinia } from "pinia";

const api = vi.hoisted(() => ({
  checkForUpdates: vi.fn(),
  applyUpdate: vi.fn(),
  cancelApplyUpdate: vi.fn(),
  openDownloadPage: vi.fn(),
}));
vi.mock("../api/client", () => ({ settingsApi: api }));

const events = vi.hoisted(() => new Map<string, (data: unknown) => void>());
vi.mock("../runtime/events", () => ({
  onBackendEvent: (name: string, handler: (data: unknown) => void) => {
    events.set(name, handler);
    return () => events.delete(name);
  },
}));

import { DOWNLOAD_STARTING_TEXT, updatePercent, useUpdateStore } from "./update";
import { useSettingsStore } from "./settings";

describe("update percent", () => {
  test.each([
    ["half of the total", { phase: "downloading", bytesReceived: 512, bytesTotal: 1024 }, 0, 50],
    ["one decimal", { phase: "downloading", bytesReceived: 1, bytesTotal: 3 }, 0, 33.3],
    ["no total", { phase: "downloading", bytesReceived: 512, bytesTotal: 0 }, 40, 0],
    ["more than the total", { phase: "downloading", bytesReceived: 2048, bytesTotal: 1024 }, 0, 100],
    ["verifying", { phase: "verifying", bytesReceived: 0, bytesTotal: 1024 }, 37, 100],
    ["launching", { phase: "launching", bytesReceived: 0 }, 100, 100],
    ["cancelled keeps what it showed", { phase: "cancelled", bytesReceived: 0 }, 37, 37],
    ["failed keeps what it showed", { phase: "failed", bytesReceived: 0 }, 12.5, 12.5],
  ])("%s", (_name, ev, previous, want) => {
    expect(updatePercent(ev, previous)).toBe(want);
  });
});

const offer = {
  currentVersion: "3.7.6",
  latestVersion: "3.8.0",
  updateAvailable: true,
  downloadUrl: "https://updates.example.test/varnel-3.8.0.zip",
  sha256: "ab",
  releaseNotes: "修复若干问题",
  fileSizeBytes: 4096,
  message: "发现新版本 3.8.0",
};

const emit = (data: unknown) => events.get("update:progress")!(data);

describe("update prompt and dialog", () => {
  beforeEach(() => {
    events.clear();
    for (const f of Object.values(api)) f.mockReset();
    vi.stubGlobal("localStorage", { getItem: () => null, setItem: () => {} });
    setActivePinia(createPinia());
  });

  test("a check without an update asks nothing; one with an update prompts once and is remembered", async () => {
    const store = useUpdateStore();
    api.checkForUpdates.mockResolvedValueOnce({ ...offer, latestVersion: "3.7.6", updateAvailable: false, message: "当前已是最新版本" });
    await store.runCheck();
    expect(store.promptOpen).toBe(false);
    api.checkForUpdates.mockResolvedValueOnce(offer);
    await store.runCheck();
    expect(store.promptOpen).toBe(true);
    expect(useSettingsStore().settings.lastUpdateCheck).toMatchObject({ latestVersion: "3.8.0", hasUpdate: true });
    store.later();
    expect(store.promptOpen).toBe(false);
    expect(store.dialogOpen).toBe(false);
  });

  test("the dialog follows one download to its cancel", async () => {
    const store = useUpdateStore();
    api.checkForUpdates.mockResolvedValue(offer);
    api.applyUpdate.mockResolvedValue(undefined);
    await store.runCheck();
    store.viewUpdate();
    await store.startDownload();
    expect(api.applyUpdate).toHaveBeenCalledWith(offer.downloadUrl, true);
    expect(store.progress.message).toBe(DOWNLOAD_STARTING_TEXT);
    expect(store.active).toBe(true);

    emit({ phase: "downloading", bytesReceived: 0, bytesTotal: 4096, message: "正在下载安装包…", version: "3.8.0" });
    emit({ phase: "downloading", bytesReceived: 1024, bytesTotal: 4096, percent: 25, message: "正在下载安装包…", version: "3.8.0" });
    expect(store.progress).toMatchObject({ phase: "downloading", percent: 25, received: 1024, total: 4096 });
    store.close();
    expect(store.dialogOpen).toBe(true);

    await store.cancel();
    expect(api.cancelApplyUpdate).toHaveBeenCalledTimes(1);
    emit({ phase: "cancelled", bytesReceived: 0, message: "已取消更新", version: "3.8.0" });
    expect(store.progress).toMatchObject({ phase: "cancelled", message: "已取消更新", percent: 25 });
    expect(store.active).toBe(false);
    store.close();
    expect(store.dialogOpen).toBe(false);
  });

  test("a package with a wrong hash ends in its failure text", async () => {
    const store = useUpdateStore();
    api.checkForUpdates.mockResolvedValue(offer);
    api.applyUpdate.mockResolvedValue(undefined);
    await store.runCheck();
    store.viewUpdate();
    await store.startDownload();
    emit({ phase: "downloading", bytesReceived: 4096, bytesTotal: 4096, percent: 100, message: "正在下载安装包…" });
    const failure = "自动更新失败（SHA256 校验失败），已打开下载页";
    emit({ phase: "failed", bytesReceived: 0, message: failure, version: "3.8.0" });
    expect(store.progress).toMatchObject({ phase: "failed", message: failure });
    expect(store.active).toBe(false);
  });

  test("verifying shows 100 and keeps the dialog open; events before it opens are ignored", async () => {
    const store = useUpdateStore();
    emit({ phase: "downloading", bytesReceived: 10, bytesTotal: 20 });
    expect(store.progress.phase).toBe("");
    api.checkForUpdates.mockResolvedValue(offer);
    await store.runCheck();
    store.viewUpdate();
    emit({ phase: "verifying", bytesReceived: 0, bytesTotal: 4096, message: "正在校验安装包…" });
    expect(store.progress.percent).toBe(100);
    store.close();
    expect(store.dialogOpen).toBe(true);
  });

  test("a refused start shows the refusal in the dialog", async () => {
    const store = useUpdateStore();
    api.checkForUpdates.mockResolvedValue(offer);
    api.applyUpdate.mockRejectedValue(new Error("[ERR_UPDATE] 下载地址不在信任域内"));
    await store.runCheck();
    store.viewUpdate();
    await store.startDownload();
    expect(store.progress).toMatchObject({ phase: "failed", message: "下载地址不在信任域内" });
    expect(store.active).toBe(false);
  });
});
