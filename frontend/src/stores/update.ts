// The update check, the "发现新版本" prompt and the update dialog. The dialog
// follows "update:progress" from the first download event to the job's end; it
// cannot be closed while the package downloads, is verified or is started.
import { defineStore } from "pinia";
import { computed, ref } from "vue";
import { settingsApi } from "../api/client";
import { toastTextOf } from "../api/errors";
import type { UpdateCheckDTO, UpdateProgressEventDTO } from "../api/types";
import { onBackendEvent } from "../runtime/events";
import { useSettingsStore } from "./settings";
import { useToastStore } from "./toasts";

export const DOWNLOAD_STARTING_TEXT = "正在下载安装包…";
export const ACTIVE_PHASES: ReadonlySet<string> = new Set(["downloading", "verifying", "launching"]);
const AFTER_DOWNLOAD: ReadonlySet<string> = new Set(["verifying", "launching", "done"]);

export interface UpdateProgressView {
  phase: string;
  message: string;
  version: string;
  received: number;
  total: number;
  percent: number;
}

function count(v: unknown): number {
  return typeof v === "number" && Number.isFinite(v) && v > 0 ? v : 0;
}

// Percent shown: received ÷ total while downloading (0 without a total, at most
// 100), 100 from verifying on; a cancelled or failed job keeps what it showed.
export function updatePercent(ev: Pick<UpdateProgressEventDTO, "phase" | "bytesReceived" | "bytesTotal">, previous = 0): number {
  if (AFTER_DOWNLOAD.has(ev.phase)) return 100;
  if (ev.phase !== "downloading") return previous;
  const total = count(ev.bytesTotal);
  if (total === 0) return 0;
  return Math.min(100, Math.round((count(ev.bytesReceived) / total) * 1000) / 10);
}

export function applyUpdateProgress(prev: UpdateProgressView, data: unknown): UpdateProgressView {
  if (typeof data !== "object" || data === null) return prev;
  const ev = data as Partial<UpdateProgressEventDTO>;
  if (typeof ev.phase !== "string" || ev.phase === "") return prev;
  const phase = ev.phase;
  const downloading = phase === "downloading";
  return {
    phase,
    message: typeof ev.message === "string" && ev.message !== "" ? ev.message : prev.message,
    version: typeof ev.version === "string" && ev.version !== "" ? ev.version : prev.version,
    received: downloading ? count(ev.bytesReceived) : prev.received,
    total: count(ev.bytesTotal) || prev.total,
    percent: updatePercent({ phase, bytesReceived: count(ev.bytesReceived), bytesTotal: count(ev.bytesTotal) }, prev.percent),
  };
}

const idle = (): UpdateProgressView => ({ phase: "", message: "", version: "", received: 0, total: 0, percent: 0 });

export const useUpdateStore = defineStore("update", () => {
  const checking = ref(false);
  const check = ref<UpdateCheckDTO | null>(null);
  const promptOpen = ref(false);
  const dialogOpen = ref(false);
  const starting = ref(false);
  const progress = ref<UpdateProgressView>(idle());

  const active = computed(() => starting.value || ACTIVE_PHASES.has(progress.value.phase));

  onBackendEvent("update:progress", (data) => {
    if (!dialogOpen.value) return;
    progress.value = applyUpdateProgress(progress.value, data);
    if (progress.value.phase !== "") starting.value = false;
  });

  async function runCheck(): Promise<UpdateCheckDTO | null> {
    checking.value = true;
    try {
      const got = await settingsApi.checkForUpdates();
      check.value = got;
      useSettingsStore().setLastUpdateCheck({
        checkedAtMs: Date.now(),
        latestVersion: got.latestVersion,
        hasUpdate: got.updateAvailable === true,
      });
      if (got.updateAvailable) promptOpen.value = true;
      return got;
    } catch (err) {
      useToastStore().failure(err);
      return null;
    } finally {
      checking.value = false;
    }
  }

  function later() {
    promptOpen.value = false;
  }

  function viewUpdate() {
    promptOpen.value = false;
    progress.value = idle();
    dialogOpen.value = true;
  }

  async function startDownload() {
    if (active.value || !check.value) return;
    progress.value = { ...idle(), phase: "", message: DOWNLOAD_STARTING_TEXT, version: check.value.latestVersion };
    starting.value = true;
    try {
      await settingsApi.applyUpdate(check.value.downloadUrl ?? "", true);
    } catch (err) {
      starting.value = false;
      progress.value = { ...progress.value, phase: "failed", message: toastTextOf(err) };
    }
  }

  async function cancel() {
    try {
      await settingsApi.cancelApplyUpdate();
    } catch (err) {
      useToastStore().failure(err);
    }
  }

  function openDownloadPage() {
    void settingsApi.openDownloadPage().catch((err) => useToastStore().failure(err));
  }

  function close() {
    if (active.value) return;
    dialogOpen.value = false;
  }

  return {
    checking,
    check,
    promptOpen,
    dialogOpen,
    starting,
    progress,
    active,
    runCheck,
    later,
    viewUpdate,
    startDownload,
    cancel,
    openDownloadPage,
    close,
  };
});
