import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { createPinia, setActivePinia } from "pinia";
import { GLOBAL_SETTINGS_KEY, STRICT_THRESHOLDS, parseGlobalSettings, useSettingsStore } from "./settings";
import { ADJUSTED_LABEL, presetLabel } from "../domain/presets";

describe("stored global settings", () => {
  test.each([
    ["nothing stored", null, STRICT_THRESHOLDS],
    ["not JSON", "{oops", STRICT_THRESHOLDS],
    ["an array", "[1,2]", STRICT_THRESHOLDS],
    ["a missing threshold", JSON.stringify({ defaultThresholds: { minOverlapRunes: 12 } }), { ...STRICT_THRESHOLDS, minOverlapRunes: 12 }],
    ["a string where a number belongs", JSON.stringify({ defaultThresholds: { ngramThreshold: "0.9", minMergedSpanRunes: null } }), STRICT_THRESHOLDS],
    ["another mode", JSON.stringify({ analysisMode: "screening", defaultThresholds: { analysisMode: "standard", screeningMode: true } }), { ...STRICT_THRESHOLDS, screeningMode: true }],
  ])("%s", (_name, raw, thresholds) => {
    const got = parseGlobalSettings(raw);
    expect(got.analysisMode).toBe("strict");
    expect(got.defaultThresholds).toEqual(thresholds);
  });
});

describe("settings store", () => {
  const stored = new Map<string, string>();
  beforeEach(() => {
    stored.clear();
    vi.stubGlobal("localStorage", {
      getItem: (k: string) => stored.get(k) ?? null,
      setItem: (k: string, v: string) => void stored.set(k, v),
    });
    setActivePinia(createPinia());
  });
  afterEach(() => vi.unstubAllGlobals());

  test("saved thresholds and the update check survive a reload", () => {
    const store = useSettingsStore();
    store.setDefaultThresholds({ minOverlapRunes: 6, minMergedSpanRunes: 6 });
    store.setLastUpdateCheck({ checkedAtMs: 5, latestVersion: "3.8.0", hasUpdate: true });
    setActivePinia(createPinia());
    const again = useSettingsStore();
    expect(again.settings.defaultThresholds.minOverlapRunes).toBe(6);
    expect(again.settings.lastUpdateCheck).toEqual({ checkedAtMs: 5, latestVersion: "3.8.0", hasUpdate: true });
    expect(JSON.parse(localStorage.getItem(GLOBAL_SETTINGS_KEY) ?? "{}").analysisMode).toBe("strict");
  });
});

describe("preset recognition", () => {
  test.each([
    [6, "宽松"],
    [8, "标准"],
    [12, "严格"],
    [10, ADJUSTED_LABEL],
    [undefined, ADJUSTED_LABEL],
  ])("minOverlapRunes %s reads as %s", (runes, label) => {
    expect(presetLabel(runes)).toBe(label);
  });
});
