// The same bid files imported into three projects of the real program (their
// documents get random ids of their own in each) and analysed alike show the
// same overview: the same counts per level, and each pair of bids, named by its
// files, with the same similarity and the same number of copied passages. The
// certificate bids hold look-alike table rows, whose pairing (and so the pair's
// similarity) once followed which bid happened to get the smaller id. Once
// without and once with the tender document named.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { answerDialogs, pageCall, programSuite, repoRoot, until, watchedPage } from "./program.mjs";

const files = mkdtempSync(join(tmpdir(), "varnel-repeat-files-"));
const answers = join(files, "answers.json");
answerDialogs(answers, {});
const suite = programSuite("varnel-repeat-", { VARNEL_DIALOG_SCRIPT: answers }, { before, after });
after(() => rmSync(files, { recursive: true, force: true }));

const documents = join(repoRoot, "testdata", "documents");
const BIDS = ["bid_cert_north.docx", "bid_cert_south.pdf", "bid_road_edited.doc", "bid_road_original.docx"];
const TENDER = "tender_cert.docx";

async function call(page, service, method, args = []) {
  const r = await pageCall(page, service, method, args);
  assert.equal(r.error ?? undefined, undefined, `${method}: ${r.error}`);
  return r.result;
}

// One project over the files, analysed with the tender document named; gives
// what its overview page shows.
async function analyse(page, name, order, withTender) {
  const project = await call(page, "ProjectService", "CreateProject", [name]);
  const paths = order.map((f) => join(documents, f));
  answerDialogs(answers, { files: [paths] });
  assert.deepEqual(await call(page, "DocumentService", "OpenFileDialog"), paths);
  await call(page, "DocumentService", "ImportDocuments", [project.id, paths]);
  const parsed = (docs) => docs.length === paths.length && docs.every((d) => d.status === "parsed");
  const docs = await until(async () => (await call(page, "DocumentService", "ListDocuments", [project.id])) ?? [], parsed, 60_000);
  const tender = docs.find((d) => d.fileName === TENDER);
  const config = await call(page, "CompareService", "GetDefaultConfig");
  const bids = docs.filter((d) => d !== tender || withTender);
  const jobId = await call(page, "CompareService", "StartCompare", [
    { projectId: project.id, config, docIds: bids.map((d) => d.id), ...(withTender ? { tenderDocId: tender.id } : {}) },
  ]);
  const ended = (s) => ["completed", "failed", "cancelled"].includes(s?.status);
  const status = await until(() => call(page, "CompareService", "GetJobStatus", [jobId]), ended, 180_000);
  assert.equal(status.status, "completed", JSON.stringify(status));

  await page.goto(new URL(page.url()).origin + `/#/projects/${project.id}/analysis`);
  await page.waitForSelector('[data-page="overview"] [data-pair]');
  const stats = await page.$$eval('[data-page="overview"] [data-part="stats"] [data-stat]', (els) =>
    Object.fromEntries(els.map((el) => [el.dataset.stat, el.textContent.trim()])),
  );
  const pairs = await page.$$eval('[data-page="overview"] [data-pair]', (els) =>
    els.map((el) => ({
      names: [el.querySelector(".doc-a").textContent.trim(), el.querySelector(".doc-b").textContent.trim()].sort().join(" | "),
      level: el.querySelector(".level").textContent.trim(),
      meta: el.querySelector(".pair-meta").textContent.replace(/\s+/g, " ").trim(),
    })),
  );
  pairs.sort((x, y) => (x.names < y.names ? -1 : x.names > y.names ? 1 : 0));
  await page.goto(new URL(page.url()).origin + "/");
  return { stats, pairs };
}

for (const withTender of [false, true]) {
  test(`the same files in three projects show the same counts and passages per pair${withTender ? ", with the tender" : ""}`, async () => {
    const { page, problems } = await watchedPage(suite.browser);
    await page.goto(await suite.program.address);
    await page.waitForSelector('.shell[data-bridge="ready"]');
    const files = withTender ? [...BIDS, TENDER] : BIDS;
    const first = await analyse(page, "滨江排水管网（一）", files, withTender);
    // The others import them the other way round; their ids fall as they may.
    for (const name of ["滨江排水管网（二）", "滨江排水管网（三）"]) {
      const again = await analyse(page, name, [...files].reverse(), withTender);
      assert.deepEqual(again.stats, first.stats, name);
      assert.deepEqual(again.pairs, first.pairs, name);
    }
    assert.equal(first.pairs.length, (BIDS.length * (BIDS.length - 1)) / 2, JSON.stringify(first.pairs));
    assert.ok(first.pairs.some((p) => /雷同片段 [1-9]/.test(p.meta)), JSON.stringify(first.pairs));
    assert.deepEqual(problems, []);
    await page.close();
  });
}
