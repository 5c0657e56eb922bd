// The open pair of the evidence console: the workspace record, both panes'
// paragraphs as paging delivers them, the side panels' data, the navigator's
// filter and reading state, and the export.
import { defineStore } from "pinia";
import { computed, markRaw, ref, shallowRef } from "vue";
import { toCodedError, toastTextOf, type CodedError } from "../api/errors";
import { workspaceApi, type Side } from "../workspace/api";
import { paneBlocks } from "../workspace/blocks";
import { diag } from "../workspace/diag";
import { withPlaces } from "../workspace/images";
import { EMPTY_FILTER, filterItems, navigatorItems, type NavigatorFilter } from "../workspace/navigator";
import { PAGE_SIZE, PaneParagraphs } from "../workspace/paging";
import { neighbourPairs } from "../workspace/pairOrder";
import { rowsByLeader } from "../workspace/rows";
import type { FormatCompareDTO, ImageCompareDTO, PairWorkspaceDTO } from "../workspace/types";
import { fillResult, rankPairs, useOverviewStore } from "./overview";
import { downloadReport, runtimeInfo } from "../runtime/browserMode";

export const SAVED_PREFIX = "已保存至：";

export interface PaneState {
  paras: PaneParagraphs;
  busy: boolean;
  error: string;
  version: number; // bumped on every change of paras, which is not reactive itself
}

export interface Reveal {
  index: number | null;
  seq: number;
}

function noReveal(): Record<Side, Reveal> {
  return { a: { index: null, seq: 0 }, b: { index: null, seq: 0 } };
}

function emptyPane(): PaneState {
  return { paras: markRaw(new PaneParagraphs(0, [])), busy: false, error: "", version: 0 };
}

export function errorText(err: unknown): string {
  const e = toCodedError(err);
  return e.code ? `[${e.code}] ${toastTextOf(e)}` : toastTextOf(e);
}

export const useWorkspaceStore = defineStore("workspace", () => {
  const pairId = ref("");
  const projectId = ref("");
  const workspace = shallowRef<PairWorkspaceDTO | null>(null);
  const loading = ref(false);
  const error = shallowRef<CodedError | null>(null);
  const formatCompare = shallowRef<FormatCompareDTO | null>(null);
  const formatError = ref("");
  const imageCompare = shallowRef<ImageCompareDTO | null>(null);
  const imageError = ref("");
  const thumbsLoaded = ref(false);
  const panes = ref<Record<Side, PaneState>>({ a: emptyPane(), b: emptyPane() });
  const selectedId = ref<string | null>(null);
  const read = ref(new Set<string>());
  const filter = ref<NavigatorFilter>({ ...EMPTY_FILTER });
  const syncScroll = ref(false);
  const exporting = ref(false);
  const exportedPath = ref("");
  const rankedPairIds = ref<string[]>([]);
  // Where each pane is asked to go: a new request (seq) each time, made once its paragraph is loaded.
  const reveal = shallowRef<Record<Side, Reveal>>(noReveal());
  let generation = 0;

  const rows = computed(() => ({
    a: rowsByLeader(workspace.value?.tableRowViewsA),
    b: rowsByLeader(workspace.value?.tableRowViewsB),
  }));
  const blocksA = computed(() => (void panes.value.a.version, paneBlocks(panes.value.a.paras, rows.value.a)));
  const blocksB = computed(() => (void panes.value.b.version, paneBlocks(panes.value.b.paras, rows.value.b)));
  const items = computed(() => navigatorItems(workspace.value?.matches, workspace.value?.evidence));
  const shown = computed(() => filterItems(items.value, filter.value));
  const neighbours = computed(() => neighbourPairs(rankedPairIds.value, pairId.value));

  function reset() {
    generation++;
    workspace.value = null;
    error.value = null;
    formatCompare.value = null;
    formatError.value = "";
    imageCompare.value = null;
    imageError.value = "";
    thumbsLoaded.value = false;
    panes.value = { a: emptyPane(), b: emptyPane() };
    selectedId.value = null;
    reveal.value = noReveal();
    read.value = new Set();
    filter.value = { ...EMPTY_FILTER };
    exportedPath.value = "";
  }

  // Opens a pair: the light workspace first, then the format and image panels
  // (the images without thumbnails, then with them) while the panes already show.
  async function open(pair: string, project = "") {
    reset();
    const gen = generation;
    pairId.value = pair;
    projectId.value = project;
    loading.value = true;
    diag.log("workspace.open", { pairId: pair });
    try {
      const ws = await workspaceApi.getPairWorkspace(pair);
      if (gen !== generation) return;
      workspace.value = ws;
      imageCompare.value = ws.imageCompare ?? null;
      formatCompare.value = ws.formatCompare ?? null;
      panes.value = {
        a: { ...emptyPane(), paras: markRaw(new PaneParagraphs(ws.docA?.paragraphCount ?? 0, ws.paragraphsA)) },
        b: { ...emptyPane(), paras: markRaw(new PaneParagraphs(ws.docB?.paragraphCount ?? 0, ws.paragraphsB)) },
      };
    } catch (err) {
      if (gen === generation) error.value = toCodedError(err);
      return;
    } finally {
      if (gen === generation) loading.value = false;
    }
    void loadPanels(gen);
    void loadNeighbours(gen);
  }

  async function loadPanels(gen: number) {
    try {
      const f = await workspaceApi.getPairFormatCompare(pairId.value);
      if (gen === generation) formatCompare.value = f;
    } catch (err) {
      if (gen === generation) formatError.value = errorText(err);
    }
    try {
      const plain = await workspaceApi.getPairImageCompare(pairId.value, false);
      if (gen !== generation) return;
      imageCompare.value = plain;
      const thumbs = await workspaceApi.getPairImageCompare(pairId.value, true);
      if (gen !== generation) return;
      // The thumbnails come without the figures' paragraphs; the first answer has them.
      imageCompare.value = withPlaces(thumbs, plain);
      thumbsLoaded.value = true;
    } catch (err) {
      if (gen === generation) imageError.value = errorText(err);
    }
  }

  // The overview's order of the project's pairs, for the previous and next pair:
  // the overview already loaded for this project, else the project's latest result.
  async function loadNeighbours(gen: number) {
    if (projectId.value === "") return;
    try {
      const loaded = useOverviewStore().resultFor(projectId.value);
      const result = loaded ?? fillResult(await workspaceApi.getLatestResult(projectId.value), projectId.value);
      if (gen !== generation || result.projectId !== projectId.value) return;
      rankedPairIds.value = rankPairs(result.topPairs)
        .map((p) => p.pairId)
        .filter((id) => id !== "");
    } catch {
      rankedPairIds.value = []; // the steps are only a convenience; the page works without them
    }
  }

  function touch(side: Side) {
    panes.value[side].version++;
  }

  // The page load each side has under way, so a jump can wait for it.
  const inflight: Record<Side, Promise<void> | null> = { a: null, b: null };

  // Loads the page that holds paragraph `start` of a side (the service widens it to whole table rows).
  // A side loads one range at a time: while one is under way another ask is dropped.
  function loadRange(side: Side, start: number, end: number): Promise<void> {
    const pane = panes.value[side];
    if (pane.busy || !workspace.value) return Promise.resolve();
    const gen = generation;
    pane.busy = true;
    pane.error = "";
    const run = (async () => {
      try {
        const list = await workspaceApi.getParagraphRange(pairId.value, side, start, end);
        if (gen !== generation) return;
        diag.log("workspace.range", { side, start, end, got: list.length });
        pane.paras.merge(list);
        // A side that answers nothing for a range inside it would be asked forever.
        if (list.length === 0) pane.paras.merge(placeholders(start, end));
        touch(side);
      } catch (err) {
        if (gen === generation) pane.error = errorText(err);
      } finally {
        if (gen === generation) pane.busy = false;
        inflight[side] = null;
      }
    })();
    inflight[side] = run;
    return run;
  }

  function placeholders(start: number, end: number) {
    const out = [];
    for (let i = start; i < end; i++) out.push({ index: i, text: "", textPreview: "", matched: false });
    return out;
  }

  async function loadNextPage(side: Side, from = 0) {
    const gap = panes.value[side].paras.nextGap(from);
    if (gap) await loadRange(side, gap.start, gap.end);
  }

  // Every paragraph of a side at once, for a pane that needs them all.
  async function loadAll(side: Side) {
    const pane = panes.value[side];
    if (pane.busy || !workspace.value || pane.paras.complete()) return;
    const gen = generation;
    pane.busy = true;
    pane.error = "";
    try {
      const list = await workspaceApi.getParagraphsFull(pairId.value, side);
      if (gen !== generation) return;
      pane.paras.merge(list);
      touch(side);
    } catch (err) {
      if (gen === generation) pane.error = errorText(err);
    } finally {
      if (gen === generation) pane.busy = false;
    }
  }

  // Loads the page holding a paragraph, at any distance: a load already under
  // way (the pane paging in as it scrolls) is waited for first.
  async function ensureLoaded(side: Side, index: number) {
    for (let tries = 0; tries < 3; tries++) {
      const pane = panes.value[side];
      if (index < 0 || index >= pane.paras.total || pane.paras.isLoadedAt(index) || pane.error) return;
      const running = inflight[side];
      if (running) await running;
      else await loadRange(side, index, index + PAGE_SIZE);
    }
  }

  async function jumpTo(target: { a?: number; b?: number }) {
    const gen = generation;
    await Promise.all((["a", "b"] as const).map((side) => (target[side] === undefined ? undefined : ensureLoaded(side, target[side]!))));
    if (gen !== generation) return;
    const next = { ...reveal.value };
    for (const side of ["a", "b"] as const) {
      const index = target[side];
      if (index !== undefined) next[side] = { index, seq: reveal.value[side].seq + 1 };
    }
    reveal.value = next;
  }

  function select(id: string | null) {
    selectedId.value = id;
    if (id === null) return;
    const next = new Set(read.value);
    next.add(id);
    read.value = next;
    const m = (workspace.value?.matches ?? []).find((x) => x.id === id);
    if (m) void jumpTo({ a: m.segAIndex, b: m.segBIndex });
  }

  // The workbook export: the service asks where to save; an empty path means the user cancelled.
  async function exportExcel(): Promise<string> {
    if (exporting.value) return "";
    exporting.value = true;
    try {
      const path = (await workspaceApi.exportPairExcel(pairId.value)) ?? "";
      exportedPath.value = path;
      // Without a window the workbook lands in the reports folder; the browser downloads it.
      if (path && (await runtimeInfo()).browser) downloadReport(path);
      return path;
    } finally {
      exporting.value = false;
    }
  }

  return {
    pairId,
    projectId,
    workspace,
    loading,
    error,
    formatCompare,
    formatError,
    imageCompare,
    imageError,
    thumbsLoaded,
    panes,
    blocksA,
    blocksB,
    items,
    shown,
    selectedId,
    read,
    filter,
    syncScroll,
    exporting,
    exportedPath,
    neighbours,
    open,
    loadRange,
    loadNextPage,
    loadAll,
    ensureLoaded,
    reveal,
    jumpTo,
    select,
    exportExcel,
  };
});
