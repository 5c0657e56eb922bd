// One project walked through in a browser without a window, only by the page's
// own links and buttons (never a reload, except where a page is to be loaded
// afresh): the project list, the workbench with a DOCX bid, its PDF twin, a
// second bid and a scan, the analysis, the overview and the console. The scan's
// page count shows once its parse ends; the overview and the project workbook
// name the twin PDF as left out; the overview and the workbench lead to each
// other; the card is fresh after the analysis; and no page changes its look
// after another page was open. 「帮助」 shows the manual in a tab.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { programSuite, repoRoot, until, watchedPage } from "./program.mjs";
import { workbookRows } from "./workbook.mjs";

const suite = programSuite("varnel-e2e-journey-", { VARNEL_OCR_ENGINE: "auto" }, { before, after });
const documents = join(repoRoot, "testdata/documents");
const PROJECT = "城区主干道路改造复核";

// The look of every element under the selectors, in document order: what a
// leaked rule of another page would change.
const LOOK = [
  "display", "font-size", "font-weight", "line-height", "color", "background-color", "border-top-style",
  "border-top-width", "border-top-color", "border-radius", "padding-top", "padding-left", "margin-top",
  "margin-bottom", "flex-wrap", "gap", "text-decoration-line",
];
function lookOf(page, selectors) {
  return page.evaluate(
    ({ selectors, props }) => {
      const out = [];
      for (const sel of selectors) {
        for (const root of document.querySelectorAll(sel)) {
          for (const el of [root, ...root.querySelectorAll("*")]) {
            const cs = getComputedStyle(el);
            const who = `${sel} ${el.tagName.toLowerCase()}.${[...el.classList].join(".")} "${(el.textContent ?? "").trim().slice(0, 12)}"`;
            out.push(`${who} ${props.map((p) => `${p}:${cs.getPropertyValue(p)}`).join(";")}`);
          }
        }
      }
      return out;
    },
    { selectors, props: LOOK },
  );
}

// The look once the page holds still: what a page fills in after its frame (the
// last job's button, the saved settings) is part of its look, so a reading taken
// halfway would count as a change.
async function settledLook(page, selectors, ready) {
  await page.waitForSelector(ready, { timeout: 60_000 });
  let last = null;
  let look = [];
  await until(
    async () => {
      await page.waitForTimeout(300);
      look = await lookOf(page, selectors);
      const now = JSON.stringify(look);
      const steady = now === last;
      last = now;
      return steady;
    },
    (steady) => steady,
    15_000,
  );
  return look;
}

// The lines that differ between two looks (the same elements in the same order).
function changed(before, after) {
  assert.equal(after.length, before.length, "the same elements");
  return before.flatMap((b, i) => (b === after[i] ? [] : [`${b}\n  → ${after[i]}`]));
}

const OVERVIEW = ['[data-page="overview"]'];
const WORKBENCH = ['[data-page="workbench"]'];
const CONSOLE = ['[data-page="pair-workspace"] .workspace-head', '[data-page="pair-workspace"] .nav-filters'];
// What each page shows once it holds what it loads; the project has a result, so
// the workbench holds the overview's button.
const OVERVIEW_READY = '[data-page="overview"] [data-pair]';
const WORKBENCH_READY = '[data-page="workbench"] [data-role="open-overview"]';
const CONSOLE_READY = '[data-page="pair-workspace"] .workspace-head';

test("the page as the whole program: the way between the pages, fresh figures, files left out and a steady look", async () => {
  const { page, problems } = await watchedPage(suite.browser);
  await page.goto(await suite.program.address);
  await page.waitForSelector('.shell[data-bridge="ready"]');
  // The project made on the project list, which the list then holds without a bid.
  await page.click('.sidebar a[href$="/projects"]');
  await page.click('[data-page="projects"] button:text-is("新建项目")');
  await page.fill('input[name="project-name"]', PROJECT);
  await page.click('.dialog button[type="submit"]');
  await page.waitForSelector('[data-page="workbench"] [data-state="no-documents"]');
  const project = { id: new URL(page.url()).hash.replace(/^#\/projects\//, "") };
  const card = page.locator("article.card", { hasText: PROJECT });

  // A bid, its PDF twin, a second bid and a scan.
  const file = (name, type) => ({ name, mimeType: type, buffer: readFileSync(join(documents, name)) });
  const DOCX = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
  await page.setInputFiles('[data-role="import-file"]', [
    file("bid_road_edited.docx", DOCX),
    file("bid_road_edited.pdf", "application/pdf"),
    file("bid_road_original.docx", DOCX),
    file("bid_road_original_scan.pdf", "application/pdf"),
  ]);
  const rows = '[data-page="workbench"] [data-role="documents"] tbody tr';
  await page.waitForFunction((sel) => document.querySelectorAll(sel).length === 4, rows, { timeout: 60_000 });
  const scanRow = page.locator(rows, { hasText: "bid_road_original_scan.pdf" });
  await until(() => scanRow.getAttribute("data-status"), (s) => s === "parsed" || s === "failed", 240_000);
  assert.equal(await scanRow.getAttribute("data-status"), "parsed");
  // The count of the scan's recognised pages shows as soon as the row says it is parsed.
  const pages = await until(async () => (await scanRow.locator("td:nth-child(5)").textContent()).trim(), (t) => /^\d+$/.test(t), 2_000);
  assert.ok(Number(pages) > 0, pages);
  await until(
    () => page.$$eval(rows, (trs) => trs.map((tr) => tr.getAttribute("data-status"))),
    (s) => s.every((x) => x === "parsed"),
    120_000,
  );
  const twinRow = page.locator(rows, { hasText: "bid_road_edited.pdf" });
  assert.equal((await twinRow.locator(".tag").textContent()).trim(), "同名 DOCX 优先");

  // The analysis, from the workbench's button; the progress page opens the overview.
  await page.click('[data-page="workbench"] [data-role="start"]');
  await page.waitForSelector('[data-page="overview"] [data-pair]', { timeout: 300_000 });

  // The overview names the twin left out, and so does the project workbook.
  const leftOut = await page.textContent('[data-page="overview"] [data-part="left-out"]');
  assert.ok(leftOut.includes("未参与比对：bid_road_edited.pdf：同名 DOCX 优先"), leftOut);
  const [download] = await Promise.all([page.waitForEvent("download", { timeout: 120_000 }), page.click('[data-role="export-xlsx"]')]);
  const sheets = workbookRows(await download.path());
  const lines = Object.values(sheets).flat().flat();
  assert.ok(lines.includes("未参与比对：bid_road_edited.pdf：同名 DOCX 优先"), JSON.stringify(lines.filter((l) => String(l).includes("未参与"))));

  // The overview and the workbench lead to each other.
  await page.click('[data-page="overview"] [data-role="open-workbench"]');
  await page.waitForSelector('[data-page="workbench"] [data-role="documents"]');
  assert.equal(new URL(page.url()).hash, `#/projects/${project.id}`);
  await page.click('[data-page="workbench"] [data-role="open-overview"]');
  await page.waitForSelector('[data-page="overview"] [data-pair]');
  assert.equal(new URL(page.url()).hash, `#/projects/${project.id}/analysis`);

  // The card is fresh without a reload: every bid counted, the analysis' level.
  await page.click('.sidebar a[href$="/projects"]');
  await until(async () => (await card.textContent()).replace(/\s+/g, " "), (t) => t.includes("4 份文档") && t.includes("紧急核查"), 10_000);

  // Each page loaded afresh, then looked at again after the console was open.
  const origin = new URL(page.url()).origin;
  const overviewUrl = `${origin}/#/projects/${project.id}/analysis`;
  const fresh = async (url, ready) => {
    await page.goto(url);
    await page.reload();
    await page.waitForSelector(ready, { timeout: 60_000 });
  };
  const openConsole = async () => {
    await page.click('[data-page="overview"] [data-pair]');
    await page.waitForSelector('[data-page="pair-workspace"] .workspace-head', { timeout: 60_000 });
  };
  await fresh(overviewUrl, '[data-page="overview"] [data-pair]');
  const overviewBefore = await settledLook(page, OVERVIEW, OVERVIEW_READY);
  await openConsole();
  await page.goBack();
  assert.deepEqual(changed(overviewBefore, await settledLook(page, OVERVIEW, OVERVIEW_READY)), [], "the overview after the console");

  await fresh(`${origin}/#/projects/${project.id}`, '[data-page="workbench"] [data-role="documents"]');
  const workbenchBefore = await settledLook(page, WORKBENCH, WORKBENCH_READY);
  await page.click('[data-page="workbench"] [data-role="open-overview"]');
  await page.waitForSelector('[data-page="overview"] [data-pair]');
  await openConsole();
  await page.goBack();
  await page.click('[data-page="overview"] [data-role="open-workbench"]');
  assert.deepEqual(changed(workbenchBefore, await settledLook(page, WORKBENCH, WORKBENCH_READY)), [], "the workbench after the console");

  // The console opened first in a fresh page, then again after the workbench and the overview.
  await fresh(overviewUrl, '[data-page="overview"] [data-pair]');
  await openConsole();
  const consoleUrl = page.url();
  await page.reload();
  await page.waitForSelector('[data-page="pair-workspace"] .workspace-head', { timeout: 60_000 });
  const consoleBefore = await settledLook(page, CONSOLE, CONSOLE_READY);
  await page.goBack();
  await page.waitForSelector('[data-page="overview"] [data-pair]');
  await page.click('[data-page="overview"] [data-role="open-workbench"]');
  await page.waitForSelector('[data-page="workbench"] [data-role="documents"]');
  await page.click('[data-page="workbench"] [data-role="open-overview"]');
  await page.waitForSelector('[data-page="overview"] [data-pair]');
  await openConsole();
  assert.equal(page.url(), consoleUrl);
  assert.deepEqual(changed(consoleBefore, await settledLook(page, CONSOLE, CONSOLE_READY)), [], "the console after the workbench");

  assert.deepEqual(problems, []);
  await page.close();
});

test("「帮助」 shows the manual the build printed in a tab, from the bridge behind the launch token", async () => {
  const { page, problems } = await watchedPage(suite.browser);
  await page.goto(await suite.program.address);
  await page.waitForSelector('.shell[data-bridge="ready"]');
  const [tab] = await Promise.all([page.context().waitForEvent("page"), page.click(".titlebar button.help")]);
  await tab.waitForLoadState("commit");
  assert.equal(new URL(tab.url()).pathname, "/__bridge/manual");
  const manual = await page.evaluate(async () => {
    const r = await fetch("/__bridge/manual", { credentials: "same-origin" });
    const head = new TextDecoder("latin1").decode((await r.arrayBuffer()).slice(0, 5));
    return { status: r.status, type: r.headers.get("content-type"), head };
  });
  assert.deepEqual(manual, { status: 200, type: "application/pdf", head: "%PDF-" });
  assert.equal((await fetch(new URL("/__bridge/manual", tab.url()))).status, 403, "the launch token is needed");
  await tab.close();
  assert.equal(await page.$(".toast.error"), null);
  assert.deepEqual(problems, []);
  await page.close();
});
