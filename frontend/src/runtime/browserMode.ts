// The page as the whole client: when the program runs without a window (a
// browser opened the printed address), no native dialog can pick or save files.
// Files then go up through the bridge's upload route, and what an export wrote
// into the data folder's "reports" comes down as a download.
import { CodedError, toCodedError } from "../api/errors";
import * as bridge from "./bridge.js";

export interface RuntimeInfo {
  browser: boolean;
  reportsDir: string;
  maxImportBytes: number;
}

const WINDOWED: RuntimeInfo = { browser: false, reportsDir: "", maxImportBytes: 0 };
let cached: Promise<RuntimeInfo> | null = null;

// Asked once per page load; a back end that cannot answer (an older one) is a window.
export function runtimeInfo(): Promise<RuntimeInfo> {
  if (!cached) {
    cached = Promise.resolve()
      .then(() => bridge.App().GetRuntimeInfo!() as Promise<Partial<RuntimeInfo> | null>)
      .then(
        (info) => ({ ...WINDOWED, ...(info ?? {}) }),
        () => {
          // Asked again next time; meanwhile the page behaves as in the window.
          cached = null;
          return WINDOWED;
        },
      );
  }
  return cached;
}

// The file extensions the import dialogs offer.
export const IMPORT_ACCEPT = ".pdf,.docx,.doc";
export const importableName = (name: string) => /\.(pdf|docx|doc)$/i.test(name.trim());

export type UploadTarget = "DocumentService" | "ReferenceService";

export interface UploadedFile {
  path: string;
  fileName: string;
  fileSize: number;
}

// Sends one file; onProgress gets the bytes sent so far and the file's size.
export function uploadFile(
  target: UploadTarget,
  file: File,
  onProgress?: (sent: number, total: number) => void,
): Promise<UploadedFile> {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open("POST", `/__bridge/upload/${target}?name=${encodeURIComponent(file.name)}`);
    xhr.withCredentials = true;
    xhr.setRequestHeader("Content-Type", "application/octet-stream");
    xhr.upload.onprogress = (e) => onProgress?.(e.loaded, e.lengthComputable ? e.total : file.size);
    xhr.onerror = () => reject(new CodedError("ERR_INTERNAL", `上传失败：${file.name}`));
    xhr.onload = () => {
      if (xhr.status === 413) {
        reject(new CodedError("ERR_TOO_LARGE", `文件过大，无法导入：${file.name}`));
        return;
      }
      try {
        const reply = JSON.parse(xhr.responseText) as { result?: UploadedFile; error?: string };
        if (typeof reply.error === "string") reject(toCodedError(new Error(reply.error)));
        else if (reply.result) resolve(reply.result);
        else reject(new CodedError("ERR_INTERNAL", `上传失败：${file.name}`));
      } catch {
        reject(new CodedError("ERR_INTERNAL", `上传失败：${file.name}（HTTP ${xhr.status}）`));
      }
    };
    xhr.send(file);
  });
}

// Sends the importable files one after another and gives their paths in the
// program, to import as if picked in the dialog. Files of other kinds are left
// out, as the dialog would not offer them; progress counts every byte of the batch.
export async function uploadFiles(
  target: UploadTarget,
  files: readonly File[],
  onProgress?: (percent: number, fileName: string) => void,
): Promise<string[]> {
  const kept = files.filter((f) => importableName(f.name));
  const total = kept.reduce((n, f) => n + f.size, 0) || 1;
  let before = 0;
  const paths: string[] = [];
  for (const f of kept) {
    const up = await uploadFile(target, f, (sent) => onProgress?.(Math.min(100, Math.round(((before + sent) * 100) / total)), f.name));
    before += f.size;
    paths.push(up.path);
  }
  onProgress?.(100, "");
  return paths;
}

export const fileNameOf = (path: string) => path.split(/[\\/]/).pop() ?? path;

// The address the page downloads a file of the reports folder from.
export const reportDownloadUrl = (path: string) => `/__bridge/reports/${encodeURIComponent(fileNameOf(path))}`;

// Offers a file the program wrote into the reports folder as a download under its own name.
export function downloadReport(path: string) {
  const a = document.createElement("a");
  a.href = reportDownloadUrl(path);
  a.download = fileNameOf(path);
  a.rel = "noopener";
  a.style.display = "none";
  document.body.appendChild(a);
  a.click();
  a.remove();
}

// Where the bridge serves the user manual.
export const USER_MANUAL_URL = "/__bridge/manual";

// Shows the user manual in a new tab. A manual the program cannot find, or a
// tab the browser does not open, is an error that says why.
export async function openManualInTab(): Promise<void> {
  const head = await fetch(USER_MANUAL_URL, { method: "HEAD", credentials: "same-origin" });
  if (!head.ok) {
    const why = await fetch(USER_MANUAL_URL, { credentials: "same-origin" })
      .then((r) => r.text())
      .catch(() => "");
    throw why.trim() ? toCodedError(new Error(why.trim())) : new CodedError("ERR_NOT_FOUND", `无法打开操作说明（HTTP ${head.status}）`);
  }
  const tab = window.open(USER_MANUAL_URL, "_blank");
  if (!tab) throw new CodedError("ERR_INTERNAL", "浏览器未能打开新标签页：请允许本页打开弹出窗口后再点「帮助」");
  tab.opener = null;
}

// Lets the user choose files through the browser's own file picker.
export function pickFiles(accept = IMPORT_ACCEPT): Promise<File[]> {
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.multiple = true;
    input.accept = accept;
    input.style.display = "none";
    input.dataset.role = "browser-file-input";
    input.addEventListener("change", () => {
      resolve(Array.from(input.files ?? []));
      input.remove();
    });
    input.addEventListener("cancel", () => {
      resolve([]);
      input.remove();
    });
    document.body.appendChild(input);
    input.click();
  });
}
