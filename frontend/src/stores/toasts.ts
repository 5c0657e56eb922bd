// The toasts of the shell. Error texts go through the cleaner; a running job's
// coded error is a warning that also opens the project's progress page.
import { defineStore } from "pinia";
import { ref, type Ref } from "vue";
import type { Router } from "vue-router";
import { JOB_RUNNING, toCodedError, toastTextOf, cleanToastText } from "../api/errors";

export type ToastKind = "info" | "success" | "warning" | "error";

export interface Toast {
  id: number;
  kind: ToastKind;
  text: string;
}

const SHOWN_MS = 4000;

export const useToastStore = defineStore("toasts", () => {
  const toasts = ref<Toast[]>([]);
  let next = 1;

  function dismiss(id: number) {
    toasts.value = toasts.value.filter((t) => t.id !== id);
  }

  function show(kind: ToastKind, text: string) {
    const id = next++;
    toasts.value.push({ id, kind, text });
    setTimeout(() => dismiss(id), SHOWN_MS);
  }

  // Shows a failure; with a router and the project it concerns, a running
  // job's failure warns and navigates to that project's progress page.
  function failure(err: unknown, options: { router?: Router; projectId?: string } = {}) {
    const coded = toCodedError(err);
    if (coded.code === JOB_RUNNING) {
      show("warning", coded.message);
      if (options.router && options.projectId) {
        void options.router.push({ name: "project-progress", params: { id: options.projectId } });
      }
      return;
    }
    show("error", toastTextOf(coded));
  }

  // Runs one user action with its busy flag set; a failure becomes a toast.
  async function attempt(busy: Ref<boolean>, work: () => Promise<void>): Promise<void> {
    busy.value = true;
    try {
      await work();
    } catch (err) {
      failure(err);
    } finally {
      busy.value = false;
    }
  }

  return {
    toasts,
    dismiss,
    failure,
    attempt,
    info: (text: string) => show("info", cleanToastText(text)),
    success: (text: string) => show("success", cleanToastText(text)),
    warning: (text: string) => show("warning", cleanToastText(text)),
  };
});
