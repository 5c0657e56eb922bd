// The front end's own analysis defaults and the last update check, kept in local
// storage under "tendra.globalSettings". The mode always reads back as "strict";
// a missing or malformed threshold falls back to the strict tier's value.
import { defineStore } from "pinia";
import { ref } from "vue";

export const GLOBAL_SETTINGS_KEY = "tendra.globalSettings";

export interface DefaultThresholds {
  simHashMaxDistance: number;
  minHashThreshold: number;
  ngramThreshold: number;
  segmentMatchThreshold: number;
  minOverlapRunes: number;
  minMergedSpanRunes: number;
  screeningMode: boolean;
  analysisMode: "strict";
}

export interface UpdateCheckRecord {
  checkedAtMs: number;
  latestVersion: string;
  hasUpdate: boolean;
}

export interface GlobalSettings {
  analysisMode: "strict";
  defaultThresholds: DefaultThresholds;
  lastUpdateCheck?: UpdateCheckRecord;
}

export const STRICT_THRESHOLDS: Readonly<DefaultThresholds> = Object.freeze({
  simHashMaxDistance: 5,
  minHashThreshold: 0.38,
  ngramThreshold: 0.5,
  segmentMatchThreshold: 0.25,
  minOverlapRunes: 8,
  minMergedSpanRunes: 8,
  screeningMode: false,
  analysisMode: "strict",
});

type NumericKey = Exclude<keyof DefaultThresholds, "screeningMode" | "analysisMode">;
const NUMERIC_KEYS: readonly NumericKey[] = [
  "simHashMaxDistance",
  "minHashThreshold",
  "ngramThreshold",
  "segmentMatchThreshold",
  "minOverlapRunes",
  "minMergedSpanRunes",
];

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

// Reads a stored value of any shape into a whole record.
export function parseGlobalSettings(raw: string | null): GlobalSettings {
  let stored: unknown = null;
  if (raw) {
    try {
      stored = JSON.parse(raw);
    } catch {
      stored = null;
    }
  }
  const root = isObject(stored) ? stored : {};
  const given = isObject(root.defaultThresholds) ? root.defaultThresholds : {};
  const thresholds: DefaultThresholds = { ...STRICT_THRESHOLDS };
  for (const key of NUMERIC_KEYS) {
    const v = given[key];
    if (typeof v === "number" && Number.isFinite(v)) thresholds[key] = v;
  }
  if (typeof given.screeningMode === "boolean") thresholds.screeningMode = given.screeningMode;
  const out: GlobalSettings = { analysisMode: "strict", defaultThresholds: thresholds };
  const check = root.lastUpdateCheck;
  if (isObject(check) && typeof check.checkedAtMs === "number" && typeof check.latestVersion === "string") {
    out.lastUpdateCheck = {
      checkedAtMs: check.checkedAtMs,
      latestVersion: check.latestVersion,
      hasUpdate: check.hasUpdate === true,
    };
  }
  return out;
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export const useSettingsStore = defineStore("settings", () => {
  const settings = ref<GlobalSettings>(parseGlobalSettings(storage()?.getItem(GLOBAL_SETTINGS_KEY) ?? null));

  function persist() {
    try {
      storage()?.setItem(GLOBAL_SETTINGS_KEY, JSON.stringify(settings.value));
    } catch {
      // A full or refused storage keeps the values for this session only.
    }
  }

  function setDefaultThresholds(patch: Partial<DefaultThresholds>) {
    const merged = parseGlobalSettings(JSON.stringify({ defaultThresholds: { ...settings.value.defaultThresholds, ...patch } }));
    settings.value = { ...settings.value, defaultThresholds: merged.defaultThresholds };
    persist();
  }

  function setLastUpdateCheck(check: UpdateCheckRecord) {
    settings.value = { ...settings.value, lastUpdateCheck: { ...check } };
    persist();
  }

  function reload() {
    settings.value = parseGlobalSettings(storage()?.getItem(GLOBAL_SETTINGS_KEY) ?? null);
  }

  return { settings, setDefaultThresholds, setLastUpdateCheck, reload };
});
