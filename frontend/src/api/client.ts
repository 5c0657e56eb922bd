// The typed face of the bound services, and the only way the page calls them.
// Every wrapper rejects with a CodedError (see errors.ts); wrappers that take a
// project id refuse an id that no real project can have before anything is sent.
// Lists that may arrive as null come back as [].
import * as bridge from "../runtime/bridge.js";
import { CodedError, INVALID_PROJECT_LINK, toCodedError } from "./errors";
import { isInvalidProjectId } from "./ids";
import type {
  AppSettingsDTO,
  CompareConfigDTO,
  CompareJobSummaryDTO,
  CompareRequestDTO,
  CompareResultDTO,
  DataDirPreviewDTO,
  DataMigrationResultDTO,
  DocumentDTO,
  DocumentStructureDTO,
  JobStatusDTO,
  ProjectCardSummaryDTO,
  ProjectDTO,
  ProjectSettingsDTO,
  ReferenceDocumentDTO,
  ReferenceParagraphDTO,
  UpdateCheckDTO,
} from "./types";
import type { RuntimeInfo } from "../runtime/browserMode";
import type {
  DocumentFigureDTO,
  DocumentPreviewDTO,
  DocumentPreviewInfoDTO,
  FormatCompareDTO,
  ImageCompareDTO,
  ImagePreviewDTO,
  PairWorkspaceDTO,
  ParagraphManifestDTO,
} from "../workspace/types";

const services = {
  App: bridge.App,
  ProjectService: bridge.ProjectService,
  DocumentService: bridge.DocumentService,
  CompareService: bridge.CompareService,
  SettingsService: bridge.SettingsService,
  ReferenceService: bridge.ReferenceService,
} as const;

export type ServiceName = keyof typeof services;

export async function invoke<T>(service: ServiceName, method: string, ...args: unknown[]): Promise<T> {
  try {
    const bound = services[service]()[method];
    if (!bound) throw new Error(`[ERR_INTERNAL] service not ready: ${service}`);
    return (await bound(...args)) as T;
  } catch (err) {
    throw toCodedError(err);
  }
}

export function checkedProjectId(id: unknown): string {
  if (isInvalidProjectId(id)) throw new CodedError("ERR_INVALID_ARG", INVALID_PROJECT_LINK);
  return (id as string).trim();
}

// Rejects, never throws, so callers handle one failure path.
function withProjectId<T>(id: unknown, call: (id: string) => Promise<T>): Promise<T> {
  try {
    return call(checkedProjectId(id));
  } catch (err) {
    return Promise.reject(toCodedError(err));
  }
}

export const appApi = {
  greet: (name: string) => invoke<string>("App", "Greet", name),
  getRuntimeInfo: () => invoke<Partial<RuntimeInfo> | null>("App", "GetRuntimeInfo"),
};

export const settingsApi = {
  openUserManual: () => invoke<void>("SettingsService", "OpenUserManual"),
  getAppSettings: () => invoke<AppSettingsDTO>("SettingsService", "GetAppSettings"),
  saveAppSettings: (record: AppSettingsDTO) => invoke<AppSettingsDTO>("SettingsService", "SaveAppSettings", record),
  pickDirectory: (title = "选择文件夹") => invoke<string>("SettingsService", "PickDirectory", title),
  openPathInExplorer: (path: string) => invoke<void>("SettingsService", "OpenPathInExplorer", path),
  previewDataMigration: (target: string) =>
    invoke<DataDirPreviewDTO>("SettingsService", "PreviewDataMigration", target),
  migrateDataDirectory: (target: string) =>
    invoke<DataMigrationResultDTO>("SettingsService", "MigrateDataDirectory", target),
  checkForUpdates: () => invoke<UpdateCheckDTO>("SettingsService", "CheckForUpdates"),
  applyUpdate: (downloadUrl: string, quitAfterLaunch = true) =>
    invoke<void>("SettingsService", "ApplyUpdate", downloadUrl, quitAfterLaunch),
  cancelApplyUpdate: () => invoke<void>("SettingsService", "CancelApplyUpdate"),
  openDownloadPage: () => invoke<void>("SettingsService", "OpenDownloadPage"),
  openExternalURL: (address: string) => invoke<void>("SettingsService", "OpenExternalURL", address),
  pickSaveFile: (defaultFileName: string, pattern: string) =>
    invoke<string>("SettingsService", "PickSaveFile", defaultFileName, pattern),
  writeTextFile: (path: string, text: string) => invoke<void>("SettingsService", "WriteTextFile", path, text),
};

export const projectApi = {
  listProjects: async () => (await invoke<ProjectDTO[] | null>("ProjectService", "ListProjects")) ?? [],
  createProject: (name: string) => invoke<ProjectDTO>("ProjectService", "CreateProject", name),
  getProject: (id: string) => withProjectId(id, (pid) => invoke<ProjectDTO>("ProjectService", "GetProject", pid)),
  updateProject: (id: string, name: string) =>
    withProjectId(id, (pid) => invoke<ProjectDTO>("ProjectService", "UpdateProject", pid, name)),
  updateProjectSettings: (id: string, settings: ProjectSettingsDTO) =>
    withProjectId(id, (pid) => invoke<ProjectDTO>("ProjectService", "UpdateProjectSettings", pid, settings)),
  deleteProject: (id: string) => withProjectId(id, (pid) => invoke<void>("ProjectService", "DeleteProject", pid)),
};

export const compareApi = {
  // Only trimmed, non-empty ids are asked for, and nothing when none is left.
  listProjectCardSummaries: async (ids: readonly string[]) => {
    const asked = ids.map((id) => id.trim()).filter((id) => id !== "");
    if (asked.length === 0) return [];
    return (await invoke<ProjectCardSummaryDTO[] | null>("CompareService", "ListProjectCardSummaries", asked)) ?? [];
  },
  getLatestResult: (projectId: string) =>
    withProjectId(projectId, (pid) => invoke<CompareResultDTO>("CompareService", "GetLatestResult", pid)),
  getResultByJob: (jobId: string) => invoke<CompareResultDTO>("CompareService", "GetResultByJob", jobId),
  exportExcelReport: (projectId: string, jobId: string) =>
    invoke<string>("CompareService", "ExportExcelReport", projectId, jobId),
  appendDiagLog: (text: string) => invoke<void>("CompareService", "AppendL3HandtestLog", text),
};

export const referenceApi = {
  listDocuments: async () =>
    (await invoke<ReferenceDocumentDTO[] | null>("ReferenceService", "ListReferenceDocuments")) ?? [],
  listParagraphs: async (docId: string) =>
    (await invoke<ReferenceParagraphDTO[] | null>("ReferenceService", "ListReferenceParagraphs", docId)) ?? [],
  getStructure: (docId: string) =>
    invoke<DocumentStructureDTO>("ReferenceService", "GetReferenceDocumentStructure", docId),
  openImportDialog: async () => (await invoke<string[] | null>("ReferenceService", "OpenImportDialog")) ?? [],
  importDocuments: async (paths: string[]) =>
    (await invoke<ReferenceDocumentDTO[] | null>("ReferenceService", "ImportReferenceDocuments", paths)) ?? [],
  deleteDocument: (docId: string) => invoke<void>("ReferenceService", "DeleteReferenceDocument", docId),
};

// Whether a call failed only because the program binds no such method (an older back end).
export function isMissingMethod(err: unknown): boolean {
  return /\bunknown method\b/i.test(toCodedError(err).message);
}

export const documentApi = {
  openFileDialog: async () => (await invoke<string[] | null>("DocumentService", "OpenFileDialog")) ?? [],
  importDocuments: (projectId: string, paths: string[]) =>
    withProjectId(projectId, async (pid) => (await invoke<DocumentDTO[] | null>("DocumentService", "ImportDocuments", pid, paths)) ?? []),
  listDocuments: (projectId: string) =>
    withProjectId(projectId, async (pid) => (await invoke<DocumentDTO[] | null>("DocumentService", "ListDocuments", pid)) ?? []),
  removeDocument: (projectId: string, docId: string) =>
    withProjectId(projectId, (pid) => invoke<void>("DocumentService", "RemoveDocument", pid, docId)),
  cancelParse: (docId: string) => invoke<void>("DocumentService", "CancelParse", docId),
  listDocumentStructure: (docId: string) => invoke<DocumentStructureDTO>("DocumentService", "ListDocumentStructure", docId),
};

// Starting, following and cancelling a project's analysis.
export const jobApi = {
  getDefaultConfig: () => invoke<CompareConfigDTO>("CompareService", "GetDefaultConfig"),
  startCompare: (request: CompareRequestDTO) =>
    withProjectId(request.projectId, (pid) => invoke<string>("CompareService", "StartCompare", { ...request, projectId: pid })),
  getJobStatus: (jobId: string) => invoke<JobStatusDTO>("CompareService", "GetJobStatus", jobId),
  cancelJob: (jobId: string) => invoke<void>("CompareService", "CancelJob", jobId),
  listCompareJobs: (projectId: string, limit = 20) =>
    withProjectId(projectId, async (pid) => (await invoke<CompareJobSummaryDTO[] | null>("CompareService", "ListCompareJobs", pid, limit)) ?? []),
};

export type Side = "a" | "b";

// The pair workspace: its record, both panes' paragraphs, the side panels and the export.
export const workspaceApi = {
  getPairWorkspace: (pairId: string) => invoke<PairWorkspaceDTO>("CompareService", "GetPairWorkspace", pairId, true),
  getPairFormatCompare: (pairId: string) => invoke<FormatCompareDTO>("CompareService", "GetPairFormatCompare", pairId),
  getPairImageCompare: (pairId: string, withThumbs: boolean) =>
    invoke<ImageCompareDTO>("CompareService", "GetPairImageCompare", pairId, withThumbs),
  getPairImagePreview: (pairId: string, matchIndex: number, side: Side) =>
    invoke<ImagePreviewDTO>("CompareService", "GetPairImagePreview", pairId, matchIndex, side),
  getParagraphRange: async (pairId: string, side: Side, start: number, end: number) =>
    (await invoke<ParagraphManifestDTO[] | null>("CompareService", "GetWorkspaceParagraphRange", pairId, side, start, end)) ?? [],
  getParagraphsFull: async (pairId: string, side: Side) =>
    (await invoke<ParagraphManifestDTO[] | null>("CompareService", "GetWorkspaceParagraphsFull", pairId, side)) ?? [],
  getLatestResult: (projectId: string) => invoke<{ projectId?: string; topPairs?: unknown[] | null }>("CompareService", "GetLatestResult", projectId),
  exportPairExcel: (pairId: string) => invoke<string>("CompareService", "ExportPairExcel", pairId),
  getDocumentFigure: (docId: string, ordinal: number) =>
    invoke<DocumentFigureDTO>("DocumentService", "GetDocumentFigure", docId, ordinal),
  getDocumentPreviewInfo: (docId: string) => invoke<DocumentPreviewInfoDTO>("DocumentService", "GetDocumentPreviewInfo", docId),
  getDocumentPreview: (docId: string) => invoke<DocumentPreviewDTO>("DocumentService", "GetDocumentPreview", docId),
};
