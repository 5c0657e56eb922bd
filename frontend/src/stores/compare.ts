// The analyses the page follows: the start configuration and one job entry per
// project. Entries move by status polls and by the back end's progress events;
// a job's start time is kept in session storage so the elapsed time survives a
// reload of the page.
import { defineStore } from "pinia";
import { ref } from "vue";
import { jobApi } from "../api/client";
import type { CompareConfigDTO, CompareJobSummaryDTO, JobStatusDTO } from "../api/types";
import { onBackendEvent } from "../runtime/events";
import { useProjectsStore } from "./projects";
import { RESUMING_MESSAGE, STARTING_MESSAGE, startToastText } from "./compareProgress";

// The start configuration when the back end cannot give its own.
export const DEFAULT_START_CONFIG: Readonly<CompareConfigDTO> = Object.freeze({
  simHashMaxDistance: 5,
  minHashThreshold: 0.38,
  ngramThreshold: 0.5,
  maxDiffPairs: 150,
  ignoreHeaders: false,
  ignoreTables: false,
  whitelistTexts: [],
  screeningMode: false,
  analysisMode: "strict",
  segmentMatchThreshold: 0.25,
  minOverlapRunes: 8,
  minMergedSpanRunes: 8,
  enableCompareOffsetMap: false,
  enableExactRunsPass: true,
  enableTableRowMatch: true,
});

export const JOB_STARTED_KEY_PREFIX = "varnel.jobStartedAtMs.";

// The job of one project as the page last learnt it; the start in Unix milliseconds.
export interface JobEntry extends Pick<JobStatusDTO, "jobId" | "status" | "stage" | "percent" | "message" | "errorMsg" | "queuePosition"> {
  projectId: string;
  startedAtMs: number;
}

// The thresholds a project page chose; each replaces the start configuration's value when above 0.
export type StartThresholds = Partial<
  Pick<CompareConfigDTO, "simHashMaxDistance" | "minHashThreshold" | "ngramThreshold" | "segmentMatchThreshold" | "minOverlapRunes" | "minMergedSpanRunes">
>;

export interface StartOptions {
  projectId: string;
  docIds: string[];
  tenderDocId?: string;
  thresholds?: StartThresholds;
}

const ENDED: ReadonlySet<string> = new Set(["completed", "failed", "cancelled"]);

export const isRunningStatus = (status: string | undefined) => status === "running" || status === "pending";
export const isQueuedStatus = (status: string | undefined) => status === "queued";
export const isActiveStatus = (status: string | undefined) => isRunningStatus(status) || isQueuedStatus(status);

function session(): Storage | null {
  try {
    return globalThis.sessionStorage ?? null;
  } catch {
    return null;
  }
}

export function readStoredStart(jobId: string): number {
  try {
    const v = Number(session()?.getItem(JOB_STARTED_KEY_PREFIX + jobId));
    return Number.isFinite(v) && v > 0 ? v : 0;
  } catch {
    return 0;
  }
}

export function storeStart(jobId: string, ms: number) {
  try {
    if (jobId && ms > 0) session()?.setItem(JOB_STARTED_KEY_PREFIX + jobId, String(Math.floor(ms)));
  } catch {
    // Without session storage the elapsed time restarts on reload.
  }
}

function forgetStart(jobId: string) {
  try {
    session()?.removeItem(JOB_STARTED_KEY_PREFIX + jobId);
  } catch {
    // Nothing to forget.
  }
}

// A job's start: its status's startedAt when positive, else the stored one, else the entry's, else now.
export function resolveStartedAt(jobId: string, statusStartedAt: number | undefined, entryStartedAt: number | undefined, now: number): number {
  if (typeof statusStartedAt === "number" && statusStartedAt > 0) return statusStartedAt;
  const stored = readStoredStart(jobId);
  if (stored > 0) return stored;
  if (typeof entryStartedAt === "number" && entryStartedAt > 0) return entryStartedAt;
  return now;
}

// The request's configuration: the start configuration with the chosen thresholds over it.
export function requestConfig(base: CompareConfigDTO, thresholds: StartThresholds = {}): CompareConfigDTO {
  const out: CompareConfigDTO = { ...base, whitelistTexts: base.whitelistTexts ? [...base.whitelistTexts] : null };
  for (const [key, value] of Object.entries(thresholds) as [keyof StartThresholds, number | undefined][]) {
    if (typeof value === "number" && Number.isFinite(value) && value > 0) out[key] = value;
  }
  return out;
}

export const useCompareStore = defineStore("compare", () => {
  const config = ref<CompareConfigDTO>({ ...DEFAULT_START_CONFIG, whitelistTexts: [] });
  const configLoaded = ref(false);
  const jobs = ref<Record<string, JobEntry>>({});
  // The newest jobs of each project as the back end lists them.
  const history = ref<Record<string, CompareJobSummaryDTO[]>>({});
  const loading = ref(false);
  const starting = ref(false);
  // What each project last started, so a failed or cancelled run can be started again.
  const lastStarts = ref<Record<string, StartOptions>>({});
  let configInFlight: Promise<CompareConfigDTO> | null = null;

  function entryOf(projectId: string): JobEntry | undefined {
    return jobs.value[projectId];
  }

  function lastStartOf(projectId: string): StartOptions | undefined {
    return lastStarts.value[projectId];
  }

  function entryOfJob(jobId: string): JobEntry | undefined {
    return Object.values(jobs.value).find((e) => e.jobId === jobId);
  }

  // The back end's start form once; its defaults of this page when it has none.
  function loadConfig(): Promise<CompareConfigDTO> {
    if (configLoaded.value) return Promise.resolve(config.value);
    if (configInFlight) return configInFlight;
    configInFlight = (async () => {
      try {
        config.value = { ...(await jobApi.getDefaultConfig()) };
      } catch {
        config.value = { ...DEFAULT_START_CONFIG, whitelistTexts: [] };
      }
      configLoaded.value = true;
      return config.value;
    })().finally(() => (configInFlight = null));
    return configInFlight;
  }

  function put(entry: JobEntry) {
    jobs.value[entry.projectId] = entry;
    storeStart(entry.jobId, entry.startedAtMs);
  }

  function applyStatus(projectId: string, status: JobStatusDTO) {
    const entry = jobs.value[projectId];
    if (!entry || entry.jobId !== status.jobId) return;
    const next: JobEntry = {
      ...entry,
      status: status.status,
      stage: status.stage || entry.stage,
      percent: typeof status.percent === "number" ? status.percent : entry.percent,
      message: status.message ?? entry.message,
      startedAtMs: resolveStartedAt(entry.jobId, status.startedAt, entry.startedAtMs, Date.now()),
    };
    if (status.errorMsg) next.errorMsg = status.errorMsg;
    else delete next.errorMsg;
    if (status.queuePosition && status.queuePosition > 0) next.queuePosition = status.queuePosition;
    else delete next.queuePosition;
    put(next);
  }

  // Asks the back end where the project's job stands.
  async function refresh(projectId: string): Promise<JobEntry | undefined> {
    const entry = jobs.value[projectId];
    if (!entry) return undefined;
    applyStatus(projectId, await jobApi.getJobStatus(entry.jobId));
    return jobs.value[projectId];
  }

  // Loads the project's newest jobs and follows one that still runs or waits.
  async function adopt(projectId: string): Promise<JobEntry | undefined> {
    loading.value = true;
    try {
      const list = await jobApi.listCompareJobs(projectId, 20);
      history.value[projectId] = list;
      const latest = list[0];
      if (latest && isActiveStatus(latest.status) && jobs.value[projectId]?.jobId !== latest.jobId) {
        useProjectsStore().trackJob(latest.jobId, projectId);
        put({
          projectId,
          jobId: latest.jobId,
          status: latest.status,
          stage: latest.status === "queued" ? "queued" : "normalize",
          percent: 0,
          message: RESUMING_MESSAGE,
          startedAtMs: resolveStartedAt(latest.jobId, latest.startedAt, latest.createdAt, Date.now()),
        });
      }
      if (jobs.value[projectId]) await refresh(projectId).catch(() => undefined);
      return jobs.value[projectId];
    } finally {
      loading.value = false;
    }
  }

  // Starts an analysis of the given documents. The entry reads as running at
  // once; one status poll then tells a launched job from a queued one.
  async function start(options: StartOptions): Promise<{ entry: JobEntry; toast: string }> {
    starting.value = true;
    try {
      const base = await loadConfig();
      const request = {
        projectId: options.projectId,
        config: requestConfig(base, options.thresholds),
        docIds: [...options.docIds],
        ...(options.tenderDocId ? { tenderDocId: options.tenderDocId } : {}),
      };
      const jobId = await jobApi.startCompare(request);
      lastStarts.value[options.projectId] = { ...options, docIds: [...options.docIds] };
      useProjectsStore().trackJob(jobId, options.projectId);
      put({
        projectId: options.projectId,
        jobId,
        status: "running",
        stage: "normalize",
        percent: 0,
        message: STARTING_MESSAGE,
        startedAtMs: Date.now(),
      });
      await refresh(options.projectId).catch(() => undefined);
      const entry = jobs.value[options.projectId]!;
      const queued = isQueuedStatus(entry.status);
      return { entry, toast: startToastText(options.docIds.length, queued ? (entry.queuePosition ?? 1) : undefined) };
    } finally {
      starting.value = false;
    }
  }

  async function cancel(projectId: string): Promise<void> {
    const entry = jobs.value[projectId];
    if (!entry) return;
    await jobApi.cancelJob(entry.jobId);
    try {
      await refresh(projectId);
    } catch {
      put({ ...jobs.value[projectId]!, status: "cancelled" });
    }
  }

  function reset(projectId: string) {
    const entry = jobs.value[projectId];
    if (!entry) return;
    forgetStart(entry.jobId);
    delete jobs.value[projectId];
  }

  // Live progress moves an entry that has not ended yet.
  function onProgress(data: unknown) {
    const d = data as { jobId?: unknown; stage?: unknown; percent?: unknown; message?: unknown } | null;
    if (!d || typeof d.jobId !== "string") return;
    const entry = entryOfJob(d.jobId);
    if (!entry || ENDED.has(entry.status)) return;
    const stage = typeof d.stage === "string" ? d.stage : entry.stage;
    const next: JobEntry = {
      ...entry,
      status: stage === "queued" ? "queued" : "running",
      stage,
      percent: typeof d.percent === "number" && Number.isFinite(d.percent) ? d.percent : entry.percent,
      message: typeof d.message === "string" ? d.message : entry.message,
    };
    if (stage !== "queued") delete next.queuePosition;
    put(next);
  }

  function onEnded(data: unknown, status: "completed" | "failed") {
    const d = data as { jobId?: unknown; errorMsg?: unknown } | null;
    if (!d || typeof d.jobId !== "string") return;
    const entry = entryOfJob(d.jobId);
    if (!entry || ENDED.has(entry.status)) return;
    const next: JobEntry = { ...entry, status };
    delete next.queuePosition;
    if (status === "completed") {
      next.stage = "completed";
      next.percent = 100;
    } else if (typeof d.errorMsg === "string" && d.errorMsg !== "") {
      next.errorMsg = d.errorMsg;
    }
    put(next);
  }

  onBackendEvent("compare:progress", onProgress);
  onBackendEvent("compare:completed", (data) => onEnded(data, "completed"));
  onBackendEvent("compare:failed", (data) => onEnded(data, "failed"));

  return {
    config,
    configLoaded,
    jobs,
    history,
    loading,
    starting,
    entryOf,
    lastStartOf,
    loadConfig,
    refresh,
    adopt,
    start,
    cancel,
    reset,
  };
});
