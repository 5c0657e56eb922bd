// The workbench's import area: the import button (the native dialog in the
// window, the page's own file input in a browser run), drops on the page, and
// files dropped on the window. Imported documents join the documents store.
import { onMounted, onUnmounted, ref } from "vue";
import { documentApi } from "../api/client";
import { runtimeInfo, uploadFiles } from "../runtime/browserMode";
import { onBackendEvent } from "../runtime/events";
import { useDocumentsStore } from "../stores/documents";
import { useToastStore } from "../stores/toasts";

export function useDocumentImport() {
  const documents = useDocumentsStore();
  const toasts = useToastStore();
  const importing = ref(false);
  // In a browser run the page picks and sends the files itself.
  const browserMode = ref(false);
  const fileInput = ref<HTMLInputElement | null>(null);
  const uploadText = ref("");

  async function importPaths(paths: string[]) {
    if (paths.length === 0) return;
    const imported = await documents.importPaths(paths);
    toasts.success(`已导入 ${imported.length} 份文档，正在后台解析`);
  }

  // Uploads the chosen or dropped files, then imports them as picked files.
  function importFiles(files: File[]) {
    if (importing.value || files.length === 0) return;
    return toasts.attempt(importing, async () => {
      try {
        const paths = await uploadFiles("DocumentService", files, (percent, name) => {
          uploadText.value = name ? `正在上传 ${name}（${percent}%）` : "";
        });
        await importPaths(paths);
      } finally {
        uploadText.value = "";
      }
    });
  }

  function onFileInput(e: Event) {
    const input = e.target as HTMLInputElement;
    const files = Array.from(input.files ?? []);
    input.value = "";
    void importFiles(files);
  }

  function importByDialog() {
    if (importing.value) return;
    if (browserMode.value) {
      fileInput.value?.click();
      return;
    }
    return toasts.attempt(importing, async () => {
      const paths = await documentApi.openFileDialog();
      await importPaths(paths);
    });
  }

  const carriesFiles = (e: DragEvent) => Array.from(e.dataTransfer?.types ?? []).includes("Files");

  function onDragOver(e: DragEvent) {
    if (carriesFiles(e)) e.preventDefault();
  }

  // A drop carries no file paths the back end may read: in a browser run the
  // dropped files are uploaded, in the window a drop of files opens the dialog;
  // other drops (text into a field) stay as they are.
  function onDrop(e: DragEvent) {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    if (browserMode.value) void importFiles(Array.from(e.dataTransfer?.files ?? []));
    else void importByDialog();
  }

  // Files dropped on the window arrive from the back end, already importable.
  function onShellDrop(data: unknown) {
    const paths = (data as { paths?: unknown } | null)?.paths;
    if (!Array.isArray(paths) || importing.value) return;
    const list = paths.filter((p): p is string => typeof p === "string");
    void toasts.attempt(importing, () => importPaths(list));
  }

  let off: (() => void) | null = null;
  onMounted(() => {
    void runtimeInfo()
      .then((info) => (browserMode.value = info.browser))
      .catch(() => undefined);
    off = onBackendEvent("files:dropped", onShellDrop);
  });
  onUnmounted(() => off?.());

  return { importing, fileInput, uploadText, importByDialog, onFileInput, onDragOver, onDrop };
}
