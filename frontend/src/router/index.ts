import { createRouter, createWebHashHistory, type RouterHistory } from "vue-router";
import { projectIdGuard, routes } from "./routes";

export function createAppRouter(history: RouterHistory = createWebHashHistory()) {
  const router = createRouter({ history, routes });
  router.beforeEach((to) => projectIdGuard(to));
  return router;
}
