import { describe, expect, test } from "vitest";
import { createMemoryHistory } from "vue-router";
import { isInvalidProjectId } from "../api/ids";
import { checkedProjectId, projectApi } from "../api/client";
import { INVALID_PROJECT_LINK } from "../api/errors";
import { createAppRouter } from "./index";
import { pageTitle } from "./routes";

async function landing(path: string) {
  const router = createAppRouter(createMemoryHistory());
  await router.push(path);
  return router.currentRoute.value;
}

describe("project ids", () => {
  test.each([
    ["", true],
    ["   ", true],
    ["new", true],
    ["NEW", true],
    ["undefined", true],
    ["Undefined", true],
    ["null", true],
    [" NULL ", true],
    [undefined, true],
    [null, true],
    [["a", "b"], true],
    ["nullable", false],
    ["newer", false],
    ["3f0c2a9e-1b7d-4c3e-9a51-0d2f6b8e4c11", false],
    [["3f0c2a9e"], false],
  ])("%j invalid: %s", (id, invalid) => {
    expect(isInvalidProjectId(id)).toBe(invalid);
  });

  test("wrappers refuse a placeholder id before calling anything", async () => {
    expect(() => checkedProjectId("undefined")).toThrow(INVALID_PROJECT_LINK);
    expect(checkedProjectId(" p1 ")).toBe("p1");
    await expect(projectApi.getProject("null")).rejects.toMatchObject({
      code: "ERR_INVALID_ARG",
      message: INVALID_PROJECT_LINK,
    });
  });
});

describe("routes", () => {
  test.each([
    ["/", "/home", "home"],
    ["/projects/new", "/projects", "projects"],
    ["/projects/undefined", "/projects", "projects"],
    ["/projects/NULL/progress", "/projects", "projects"],
    ["/projects/new/analysis", "/projects", "projects"],
    ["/projects/%20", "/projects", "projects"],
    ["/projects/undefined/results/j1", "/projects", "projects"],
    ["/projects/p1", "/projects/p1", "project-detail"],
    ["/projects/p1/progress", "/projects/p1/progress", "project-progress"],
    ["/projects/p1/compare", "/projects/p1/analysis", "project-analysis"],
    ["/projects/p1/results", "/projects/p1/analysis", "project-analysis"],
    ["/projects/p1/results/j9", "/projects/p1/analysis", "project-analysis"],
    ["/pairs/x7", "/pairs/x7/compare", "pair-compare-legacy"],
    ["/library", "/library", "reference-library"],
    ["/settings", "/settings", "settings"],
    ["/nowhere", "/home", "home"],
  ])("%s lands on %s", async (path, landed, name) => {
    const route = await landing(path);
    expect([route.path, route.name]).toEqual([landed, name]);
  });

  test.each([
    ["/home", "首页"],
    ["/projects/p1/analysis", "风险总览"],
    ["/projects/p1/analysis?pair=k", "证据控制台"],
    ["/pairs/k/compare", "证据控制台"],
  ])("%s is titled %s", async (path, title) => {
    expect(pageTitle(await landing(path))).toBe(title);
  });

  test("home, the project list and settings stay alive; project pages do not", async () => {
    const kept = [];
    for (const path of ["/home", "/projects", "/settings", "/projects/p1", "/library"]) {
      if ((await landing(path)).meta.keepAlive) kept.push(path);
    }
    expect(kept).toEqual(["/home", "/projects", "/settings"]);
  });
});
