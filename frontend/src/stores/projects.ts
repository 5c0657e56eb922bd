// The project list and one card per project, shared by the shell, the home
// page and the project list. Both are cached for a minute; creating or deleting
// a project refreshes them at once.
import { defineStore } from "pinia";
import { ref } from "vue";
import { compareApi, projectApi } from "../api/client";
import { CodedError, toCodedError } from "../api/errors";
import type { ProjectDTO } from "../api/types";
import { onBackendEvent } from "../runtime/events";
import { draftCard, toProjectCard, type ProjectCard } from "./cards";

export const CACHE_MS = 60_000;
export const SUMMARY_TIMEOUT_MS = 8_000;
export const SUMMARY_TIMEOUT_TEXT = "摘要加载超时";
export const EMPTY_NAME_TEXT = "项目名称不能为空";
const ENDED: ReadonlySet<string> = new Set(["completed", "failed", "cancelled"]);
// The end event comes before the back end has stored the finished job's card:
// a completed card still without its level is read again after these pauses.
export const SETTLE_RETRY_MS = [500, 1_000, 2_000, 4_000, 8_000] as const;

export function withTimeout<T>(promise: Promise<T>, ms: number, text: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new CodedError("ERR_TIMEOUT", text)), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (err) => {
        clearTimeout(timer);
        reject(err);
      },
    );
  });
}

export const useProjectsStore = defineStore("projects", () => {
  const projects = ref<ProjectDTO[]>([]);
  const cards = ref<Record<string, ProjectCard>>({});
  // Which project a job belongs to, so live progress finds its card.
  const jobProjects = ref<Record<string, string>>({});
  const loading = ref(false);
  const loadingSummaries = ref(false);
  const loaded = ref(false);
  const error = ref<CodedError | null>(null);
  let loadedAt = 0;
  let inFlight: Promise<void> | null = null;

  function projectName(id: string): string {
    return projects.value.find((p) => p.id === id)?.name ?? "";
  }

  function cardOf(id: string): ProjectCard {
    return cards.value[id] ?? draftCard(id);
  }

  async function loadSummaries(ids: string[]) {
    loadingSummaries.value = true;
    try {
      const list = await withTimeout(compareApi.listProjectCardSummaries(ids), SUMMARY_TIMEOUT_MS, SUMMARY_TIMEOUT_TEXT);
      const next: Record<string, ProjectCard> = {};
      for (const dto of list) {
        const card = toProjectCard(dto);
        next[card.projectId] = card;
        if (card.latestJobId) jobProjects.value[card.latestJobId] = card.projectId;
      }
      cards.value = next;
    } catch {
      // Without summaries every card reads as never analysed until the next refresh.
      cards.value = Object.fromEntries(ids.map((id) => [id, draftCard(id)]));
    } finally {
      loadingSummaries.value = false;
    }
  }

  async function fetchAll() {
    loading.value = true;
    try {
      const list = await projectApi.listProjects();
      projects.value = list;
      error.value = null;
      loaded.value = true;
      loadedAt = Date.now();
      loading.value = false;
      await loadSummaries(list.map((p) => p.id));
    } catch (err) {
      error.value = toCodedError(err);
    } finally {
      loading.value = false;
    }
  }

  // Loads the list and its cards unless a load younger than a minute stands.
  function load(options: { force?: boolean } = {}): Promise<void> {
    if (inFlight) return inFlight;
    if (!options.force && loaded.value && Date.now() - loadedAt < CACHE_MS) return Promise.resolve();
    inFlight = fetchAll().finally(() => (inFlight = null));
    return inFlight;
  }

  function trackJob(jobId: string, projectId: string) {
    if (jobId && projectId) jobProjects.value[jobId] = projectId;
  }

  function projectOfEvent(data: unknown): [string, string] | null {
    const jobId = (data as { jobId?: unknown } | null)?.jobId;
    if (typeof jobId !== "string" || jobId === "") return null;
    const projectId = jobProjects.value[jobId];
    return projectId ? [jobId, projectId] : null;
  }

  // Live progress of a job moves its project's card, unless that job already ended.
  function applyProgress(data: unknown) {
    const placed = projectOfEvent(data);
    if (!placed) return;
    const [jobId, projectId] = placed;
    const card = cards.value[projectId];
    if (card?.latestJobId === jobId && ENDED.has(card.status)) return;
    const { stage, percent } = data as { stage?: unknown; percent?: unknown };
    const queued = stage === "queued";
    const next: ProjectCard = { projectId, status: queued ? "queued" : "running", latestJobId: jobId };
    if (!queued && typeof percent === "number" && Number.isFinite(percent)) {
      next.progress = Math.round(Math.min(100, Math.max(0, percent)));
    }
    cards.value[projectId] = next;
  }

  // A job that ended settles its card from the back end's summary of that
  // project, and the list is read again: its document counts were read before
  // the bids were imported, and a job of a project this page never started
  // ends as well.
  async function settle(data: unknown) {
    // A load already under way may have read the list before the job ended.
    await inFlight;
    await load({ force: true });
    const placed = projectOfEvent(data);
    if (!placed) return;
    const projectId = placed[1];
    for (const pause of [0, ...SETTLE_RETRY_MS]) {
      if (pause > 0) await new Promise((r) => setTimeout(r, pause));
      try {
        const [dto] = await compareApi.listProjectCardSummaries([projectId]);
        if (!dto) return;
        const card = toProjectCard(dto);
        cards.value[projectId] = card;
        if (card.status !== "completed" || card.riskLevel !== "pending") return;
      } catch {
        return; // The next refresh of the list settles it.
      }
    }
  }

  onBackendEvent("compare:progress", applyProgress);
  onBackendEvent("compare:completed", (data) => void settle(data));
  onBackendEvent("compare:failed", (data) => void settle(data));

  async function create(name: string): Promise<ProjectDTO> {
    const trimmed = name.trim();
    if (trimmed === "") throw new CodedError("ERR_INVALID_ARG", EMPTY_NAME_TEXT);
    const project = await projectApi.createProject(trimmed);
    await inFlight;
    await load({ force: true });
    return project;
  }

  async function remove(id: string): Promise<void> {
    await projectApi.deleteProject(id);
    await inFlight;
    await load({ force: true });
  }

  return {
    projects,
    cards,
    jobProjects,
    loading,
    loadingSummaries,
    loaded,
    error,
    projectName,
    cardOf,
    load,
    trackJob,
    create,
    remove,
  };
});
