// /projects/:id/analysis shows the risk overview, or with ?pair= the evidence console of that pair.
import { defineAsyncComponent, defineComponent, h, type Component } from "vue";
import { useRoute } from "vue-router";

const PairWorkspacePage = defineAsyncComponent(() => import("./PairWorkspacePage.vue"));

export function pairQuery(query: Record<string, unknown>): string {
  const p = query.pair;
  const v = Array.isArray(p) ? p[0] : p;
  return typeof v === "string" ? v.trim() : "";
}

export function analysisOrPair(overview: () => Promise<{ default: Component }>): Component {
  const Overview = defineAsyncComponent(overview);
  return defineComponent({
    name: "ProjectAnalysisPage",
    setup() {
      const route = useRoute();
      return () => h(pairQuery(route.query) !== "" ? PairWorkspacePage : Overview);
    },
  });
}
