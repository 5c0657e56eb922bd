// Every page of the app, the titles the breadcrumb shows and the guard that
// keeps links with a placeholder project id away from the project pages.
import type { RouteLocationNormalized, RouteLocationRaw, RouteRecordRaw } from "vue-router";
import { isInvalidProjectId } from "../api/ids";
import { analysisOrPair } from "../pages/PairWorkspaceSwitch";

declare module "vue-router" {
  interface RouteMeta {
    title?: string;
    keepAlive?: boolean;
    hideSidebar?: boolean;
  }
}

const HomePage = () => import("../pages/HomePage.vue");
const ProjectListPage = () => import("../pages/ProjectListPage.vue");
const Placeholder = () => import("../pages/PlaceholderPage.vue");
const WorkbenchPage = () => import("../pages/WorkbenchPage.vue");
const ProgressPage = () => import("../pages/ProgressPage.vue");
const OverviewPage = () => import("../pages/OverviewPage.vue");
const ReferenceLibraryPage = () => import("../pages/ReferenceLibraryPage.vue");
const SettingsPage = () => import("../pages/SettingsPage.vue");
const PairWorkspacePage = () => import("../pages/PairWorkspacePage.vue");

export const routes: RouteRecordRaw[] = [
  { path: "/", redirect: "/home" },
  { path: "/home", name: "home", component: HomePage, meta: { title: "首页", keepAlive: true } },
  { path: "/projects", name: "projects", component: ProjectListPage, meta: { title: "项目", keepAlive: true } },
  { path: "/projects/new", redirect: "/projects" },
  { path: "/projects/:id", name: "project-detail", component: WorkbenchPage, meta: { title: "项目工作台" } },
  { path: "/projects/:id/progress", name: "project-progress", component: ProgressPage, meta: { title: "分析进度" } },
  { path: "/projects/:id/analysis", name: "project-analysis", component: analysisOrPair(OverviewPage), meta: { title: "风险总览" } },
  { path: "/projects/:id/compare", redirect: (to) => `/projects/${String(to.params.id)}/analysis` },
  { path: "/projects/:id/results/:jobId?", redirect: (to) => `/projects/${String(to.params.id)}/analysis` },
  { path: "/library", name: "reference-library", component: ReferenceLibraryPage, meta: { title: "参考库" } },
  { path: "/settings", name: "settings", component: SettingsPage, meta: { title: "设置", keepAlive: true } },
  { path: "/pairs/:pairId/compare", name: "pair-compare-legacy", component: PairWorkspacePage, meta: { title: "证据控制台" } },
  { path: "/pairs/:pairId", redirect: (to) => `/pairs/${String(to.params.pairId)}/compare` },
  { path: "/:rest(.*)*", redirect: "/home" },
];

// The page title of the breadcrumb; the risk overview becomes the evidence console when it shows one pair.
export function pageTitle(route: Pick<RouteLocationNormalized, "name" | "query" | "meta">): string {
  if (route.name === "project-analysis" && typeof route.query.pair === "string" && route.query.pair !== "") {
    return "证据控制台";
  }
  return route.meta.title ?? "";
}

// Guard for every navigation: a project page whose id no project can have goes to the project list.
export function projectIdGuard(to: Pick<RouteLocationNormalized, "path" | "params">): RouteLocationRaw | true {
  if (to.path.startsWith("/projects/") && "id" in to.params && isInvalidProjectId(to.params.id)) {
    return { name: "projects", replace: true };
  }
  return true;
}
