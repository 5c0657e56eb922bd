// The workbench's draft of the project settings: what the user edits until it
// is saved (the tender file, sensitivity, keywords and exclusions), whether it
// differs from what was saved, the save itself, and the thresholds it asks for.
import { computed, onUnmounted, reactive, ref } from "vue";
import type { ExclusionRefDTO, ProjectDTO, ProjectSettingsDTO } from "../api/types";
import { presetOf, type SensitivityPreset } from "../domain/presets";
import type { StartThresholds } from "../stores/compare";
import { useDocumentsStore } from "../stores/documents";
import { useSettingsStore } from "../stores/settings";
import { useToastStore } from "../stores/toasts";
import { addExclusionRefs, applyPreset, comparableSettings } from "./WorkbenchRules";

const SAVED_SHOWN_MS = 1800;

function copySettings(s: ProjectSettingsDTO | undefined): ProjectSettingsDTO {
  const src = s ?? { whitelistTexts: null, focusKeywords: null };
  return JSON.parse(
    JSON.stringify({ ...src, whitelistTexts: src.whitelistTexts ?? null, focusKeywords: src.focusKeywords ?? null, tenderDocId: src.tenderDocId ?? "" }),
  );
}

export function useSettingsDraft() {
  const documents = useDocumentsStore();
  const globalSettings = useSettingsStore();
  const toasts = useToastStore();
  const draft = reactive<{ settings: ProjectSettingsDTO }>({ settings: { whitelistTexts: null, focusKeywords: null } });
  const savedForm = ref("");
  const saving = ref(false);
  const justSaved = ref(false);

  const dirty = computed(() => documents.project !== null && comparableSettings(draft.settings) !== savedForm.value);
  const saveState = computed(() => {
    if (saving.value) return "保存中…";
    if (dirty.value) return "等待保存…";
    if (justSaved.value) return "已自动保存";
    return "配置已同步";
  });

  function adoptSettings(p: ProjectDTO) {
    draft.settings = copySettings(p.settings);
    savedForm.value = comparableSettings(draft.settings);
  }

  let savedTimer: ReturnType<typeof setTimeout> | null = null;
  async function save(): Promise<boolean> {
    if (saving.value || !documents.project) return false;
    saving.value = true;
    try {
      const sent = copySettings(draft.settings);
      const before = comparableSettings(sent);
      const saved = await documents.saveSettings(sent);
      savedForm.value = comparableSettings(copySettings(saved.settings));
      // Edits made while the save ran stay in the draft.
      if (comparableSettings(draft.settings) === before) draft.settings = copySettings(saved.settings);
      justSaved.value = true;
      if (savedTimer) clearTimeout(savedTimer);
      savedTimer = setTimeout(() => (justSaved.value = false), SAVED_SHOWN_MS);
      return true;
    } catch (err) {
      toasts.failure(err);
      return false;
    } finally {
      saving.value = false;
    }
  }
  onUnmounted(() => {
    if (savedTimer) clearTimeout(savedTimer);
  });

  // The thresholds the project uses: its own, else the defaults of the settings page.
  const thresholds = computed<StartThresholds>(() => {
    const d = globalSettings.settings.defaultThresholds;
    const s = draft.settings;
    const pick = (own: number | undefined, fallback: number) => (typeof own === "number" && own > 0 ? own : fallback);
    return {
      simHashMaxDistance: pick(s.simHashMaxDistance, d.simHashMaxDistance),
      minHashThreshold: pick(s.minHashThreshold, d.minHashThreshold),
      ngramThreshold: pick(s.ngramThreshold, d.ngramThreshold),
      segmentMatchThreshold: pick(s.segmentMatchThreshold, d.segmentMatchThreshold),
      minOverlapRunes: pick(s.minOverlapRunes, d.minOverlapRunes),
      minMergedSpanRunes: pick(s.minMergedSpanRunes, d.minMergedSpanRunes),
    };
  });
  const activePreset = computed(() => presetOf(thresholds.value.minOverlapRunes));

  function choosePreset(preset: SensitivityPreset) {
    draft.settings = applyPreset(draft.settings, preset);
  }

  const focusKeywords = computed({
    get: () => draft.settings.focusKeywords ?? [],
    set: (v: string[]) => (draft.settings.focusKeywords = v.length > 0 ? v : null),
  });
  const exclusionKeywords = computed({
    get: () => draft.settings.exclusionKeywords ?? [],
    set: (v: string[]) => (draft.settings.exclusionKeywords = v),
  });
  const exclusionTexts = computed({
    get: () => draft.settings.exclusionTexts ?? [],
    set: (v: string[]) => (draft.settings.exclusionTexts = v),
  });
  const exclusionRefs = computed({
    get: () => draft.settings.exclusionRefs ?? [],
    set: (v: ExclusionRefDTO[]) => (draft.settings.exclusionRefs = v),
  });

  function addRefs(refs: ExclusionRefDTO[]) {
    const { list, added } = addExclusionRefs(exclusionRefs.value, refs);
    exclusionRefs.value = list;
    toasts.info(added > 0 ? `已添加 ${added} 项排除内容，保存后生效` : "所选内容已在排除列表中");
  }

  return {
    draft,
    saving,
    dirty,
    saveState,
    adoptSettings,
    save,
    thresholds,
    activePreset,
    choosePreset,
    focusKeywords,
    exclusionKeywords,
    exclusionTexts,
    exclusionRefs,
    addRefs,
  };
}
