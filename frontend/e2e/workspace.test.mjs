// The evidence console against the real program. Its routes open under the
// program's content-security policy; and after a real analysis of two
// generated bids (a long DOCX with a table and a picture, a PDF with the same
// picture and some of the same passages) one pair is read through: paging to
// the end of the long side, a passage marked in both panes, the navigator's
// filters, the picture preview, the PDF in the auxiliary viewer and the
// workbook export through a scripted save answer.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { writeDocx } from "./docx.mjs";
import { pictureBytes } from "./picture.mjs";
import { writePdf } from "./pdf.mjs";
import { answerDialogs, pageCall, programSuite, until, watchedPage } from "./program.mjs";

const files = mkdtempSync(join(tmpdir(), "varnel-workspace-files-"));
const answers = join(files, "answers.json");
answerDialogs(answers, {});
const suite = programSuite("varnel-workspace-", { VARNEL_DIALOG_SCRIPT: answers }, { before, after });
after(() => rmSync(files, { recursive: true, force: true }));

test("both routes of the evidence console open and show the workspace call's coded error", async () => {
  const address = await suite.program.address;
  const { page, problems } = await watchedPage(suite.browser);
  await page.goto(address);
  await page.waitForSelector('.shell[data-bridge="ready"]');
  const origin = new URL(page.url()).origin;
  for (const hash of ["#/pairs/no-such-pair/compare", "#/projects/no-such-project/analysis?pair=no-such-pair"]) {
    await page.goto(`${origin}/${hash}`);
    const alert = await page.waitForSelector('[data-page="pair-workspace"] [role="alert"]');
    assert.match(await alert.textContent(), /\[ERR_[A-Z_]+\]/);
  }
  assert.deepEqual(problems, []);
  await page.close();
});

// Passages both bidders wrote; the first two open the bids, the last three
// close the long bid, far past the part the workspace's first answer carries.
const SHARED = [
  "本工程采用分段流水作业方式组织施工，先行完成路基土方开挖与回填。",
  "施工期间设置专职安全员三名，每日开工前进行安全技术交底。",
  "建立以项目经理为第一责任人的质量管理体系，实行工序三检制度。",
  "雨季施工时提前疏通排水沟渠，沥青面层严禁在雨天摊铺作业。",
  "竣工验收前完成全部资料整理归档，并向建设单位移交工程档案。",
];
// Copies in consecutive paragraphs of both bids read as one passage: SHARED[0–1]
// and SHARED[2–3] stand together in both, SHARED[4] stands alone in the PDF.
const SHARED_PASSAGES = 3;
const LOG_ENTRIES = 250; // the long bid: well past two pages of paragraphs

function writeBids(dir, picture) {
  const areas = ["北段", "南段", "中段", "东侧匝道", "西侧辅道"];
  const works = ["测量放样", "路基碾压", "基层养生", "边沟砌筑", "标线复核", "管线迁改", "绿化回填"];
  const long = [
    { text: "甲公司投标文件", heading: true },
    { text: "第一章 施工组织设计", heading: true },
    { text: SHARED[0] },
    { text: SHARED[1] },
    {
      table: [
        ["分项工程", "工程量", "综合单价"],
        ["沥青混凝土面层", "一万二千平方米", "八十五元"],
        ["水泥稳定碎石基层", "一万二千平方米", "六十元"],
      ],
    },
    { image: picture },
    { text: "第二章 施工日志摘录", heading: true },
  ];
  for (let n = 1; n <= LOG_ENTRIES; n++) long.push({ text: `甲公司第${n}号日志：${areas[n % 5]}${works[n % 7]}完成，编号甲${1000 + n * 7}。` });
  long.push({ text: "第三章 质量与档案", heading: true }, ...SHARED.slice(2).map((text) => ({ text })));
  const docx = join(dir, "甲公司投标文件.docx");
  writeDocx(docx, long);
  const pdf = join(dir, "乙公司投标文件.pdf");
  writePdf(
    pdf,
    [
      { lines: ["乙公司投标文件", "第一章 施工组织设计", SHARED[0], SHARED[1], "乙公司项目部设在标段中部，材料堆场与拌和站分开布置。"], image: picture },
      { lines: ["第二章 质量与档案", SHARED[2], SHARED[3], "乙公司承诺工期一百六十日历天，投入摊铺机两台。", SHARED[4]] },
    ],
    { Title: "乙公司投标文件" },
  );
  return [docx, pdf];
}

// A bound call's result, or the test fails with the call's error.
async function call(page, service, method, args) {
  const r = await pageCall(page, service, method, args);
  assert.equal(r.error ?? undefined, undefined, `${method}: ${r.error}`);
  return r.result;
}

async function analyse(page, paths) {
  const project = await call(page, "ProjectService", "CreateProject", ["城东道路改造证据"]);
  // Only files picked in the dialog may be imported.
  answerDialogs(answers, { files: [paths] });
  assert.deepEqual(await call(page, "DocumentService", "OpenFileDialog", []), paths);
  await call(page, "DocumentService", "ImportDocuments", [project.id, paths]);
  const parsed = (docs) => docs.length === 2 && docs.every((d) => d.status === "parsed");
  await until(async () => (await call(page, "DocumentService", "ListDocuments", [project.id])) ?? [], parsed, 60_000);
  const config = await call(page, "CompareService", "GetDefaultConfig", []);
  const jobId = await call(page, "CompareService", "StartCompare", [{ projectId: project.id, config }]);
  const ended = (s) => ["completed", "failed", "cancelled"].includes(s?.status);
  const status = await until(() => call(page, "CompareService", "GetJobStatus", [jobId]), ended, 120_000);
  assert.equal(status.status, "completed", JSON.stringify(status));
  return project.id;
}

// Pixels away from white on the viewer's canvas (-1 while it has no size): a drawn page has some.
const canvasInk = (page, viewer) =>
  page.$eval(`${viewer} canvas.viewer-canvas`, (c) => {
    if (c.width === 0) return -1;
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] < 200 || d[i + 1] < 200 || d[i + 2] < 200) n++;
    return n;
  });

const countLabel = (page) => page.textContent('[data-page="pair-workspace"] .count-label');
const COUNT = /^筛选后 (\d+) \/ 总数 (\d+)$/;

test("a pair of an analysed project is read through in the evidence console", async () => {
  const address = await suite.program.address;
  const picture = await pictureBytes(suite.browser);
  const paths = writeBids(files, picture);
  const { page, problems } = await watchedPage(suite.browser);
  const paging = [];
  page.on("request", (req) => {
    const method = new URL(req.url()).pathname.split("/").pop();
    if (method === "GetWorkspaceParagraphRange" || method === "GetWorkspaceParagraphsFull") paging.push([method, ...JSON.parse(req.postData() ?? "[]").slice(1)]);
  });
  await page.goto(address);
  await page.waitForSelector('.shell[data-bridge="ready"]');
  const projectId = await analyse(page, paths);

  // The overview opens the pair.
  await page.goto(`${new URL(address).origin}/#/projects/${projectId}/analysis`);
  await (await page.waitForSelector('[data-page="overview"] [data-pair]')).click();
  await page.waitForFunction(() => /\/analysis\?pair=./.test(location.hash));
  const ws = '[data-page="pair-workspace"]';
  await page.waitForSelector(`${ws} .workspace-head`);
  const titles = await page.$$eval(`${ws} .pane-title`, (els) => els.map((el) => el.textContent));
  const longSide = titles.findIndex((t) => t.endsWith("甲公司投标文件.docx")) === 0 ? "a" : "b";
  const pdfSide = longSide === "a" ? "b" : "a";
  assert.match(titles[pdfSide === "a" ? 0 : 1], /乙公司投标文件\.pdf$/);

  // The long side arrives in part and pages in as it is scrolled to its end.
  const long = `${ws} .pane[data-side="${longSide}"]`;
  const total = 4 + SHARED.length + 9 + 1 + LOG_ENTRIES; // headings, passages, table cells, the picture's place, log
  assert.match(await page.textContent(`${long} .pane-progress`), /^已加载 \d+ \/ \d+ 段/);
  assert.ok((await page.$$(`${long} [data-gap]`)).length > 0, "the first answer leaves paragraphs to page in");
  await pageInAll(page, long);
  const progress = await page.textContent(`${long} .pane-progress`);
  const [, loaded, all] = progress.match(/^已加载 (\d+) \/ (\d+) 段（100%）$/) ?? [];
  assert.equal(loaded, all, progress);
  assert.equal(Number(all), total, progress);
  const ranges = paging.filter(([m, side]) => m === "GetWorkspaceParagraphRange" && side === longSide);
  assert.ok(ranges.length >= 2, `paged in more than once: ${JSON.stringify(paging)}`);
  assert.ok(!paging.some(([m]) => m === "GetWorkspaceParagraphsFull"), "no pane asked for all at once");
  // The table's rows read as lines led by their first cell.
  assert.ok(
    (await page.$$eval(`${long} .para.row`, (els) => els.map((el) => el.textContent))).some((t) => t.includes("沥青混凝土面层  ·  一万二千平方米  ·  八十五元")),
  );

  // The last passage, at the end of the long side, is marked in both panes; a
  // click on it makes it the current passage in both.
  const passage = "竣工验收前完成全部资料整理归档";
  const mark = page.locator(`${long} .para-text .mark.tier-red`, { hasText: passage });
  await mark.click();
  for (const side of ["a", "b"]) {
    const current = await page.$$eval(`${ws} .pane[data-side="${side}"] .mark.current`, (els) => els.map((el) => el.textContent));
    assert.equal(current.length, 1, `${side}: ${current}`);
    assert.ok(current[0].includes(passage), `${side}: ${current}`);
  }
  assert.ok(await page.$(`${ws} .nav-list li.current.read`), "the navigator marks it current and read");

  // The navigator's filters narrow the count.
  const [, shown0, total0] = (await countLabel(page)).match(COUNT);
  assert.equal(shown0, total0);
  assert.ok(Number(total0) >= SHARED_PASSAGES, total0);
  await page.fill(`${ws} .navigator input[type="search"]`, "竣工验收");
  assert.equal(await countLabel(page), `筛选后 1 / 总数 ${total0}`);
  await page.fill(`${ws} .navigator input[type="search"]`, "");
  await page.click(`${ws} .navigator .tier-toggle.tier-red input`);
  const [, red] = (await countLabel(page)).match(COUNT);
  assert.ok(Number(red) >= SHARED_PASSAGES && Number(red) <= Number(total0), red);
  assert.deepEqual(new Set(await page.$$eval(`${ws} .nav-list li`, (els) => els.map((el) => el.className.match(/tier-\w+/)[0]))), new Set(["tier-red"]));
  await page.click(`${ws} .navigator .tier-toggle.tier-red input`);
  assert.equal(await countLabel(page), `筛选后 ${total0} / 总数 ${total0}`);

  // The shared picture: its thumbnails come by their cached address, and the large preview opens.
  await page.click(`${ws} .side-panels .tabs button:text-is("图片")`);
  const thumb = await page.waitForSelector(`${ws} .image-list li[data-image="0"] img`, { timeout: 30_000 });
  assert.match(await thumb.getAttribute("src"), /^\/img-deriv\/[0-9a-f]{64}\/t$/);
  assert.match(await page.textContent(`${ws} .images > p.small`), /相同图片 1/);
  await thumb.click();
  const preview = await page.waitForSelector(`${ws} .image-preview img.preview-img`, { timeout: 30_000 });
  assert.match(await preview.getAttribute("src"), /^\/img-deriv\/[0-9a-f]{64}\/p$/);
  await page.waitForFunction((el) => el.complete && el.naturalWidth > 0, preview);

  // The auxiliary viewer draws the PDF side page by page.
  await page.click(`${ws} .ws-actions button:text-is("${pdfSide.toUpperCase()} 原文")`);
  const viewer = `${ws} .viewer[role="dialog"]`;
  await page.waitForSelector(`${viewer} .viewer-page:text-is("1 / 2")`, { timeout: 30_000 });
  const ink = await until(() => canvasInk(page, viewer), (n) => n > 0);
  await page.click(`${viewer} button:text-is("下一页")`);
  await page.waitForSelector(`${viewer} .viewer-page:text-is("2 / 2")`);
  await until(() => canvasInk(page, viewer), (n) => n >= 0 && n !== ink); // another page drawn in its place
  assert.equal(await page.$(`${viewer} .viewer-message`), null);
  await page.click(`${viewer} button:text-is("关闭")`);

  // The workbook export: a cancelled save writes nothing and says nothing; a
  // chosen path gets the workbook and the page names it.
  const exportButton = `${ws} .ws-actions button.primary`;
  answerDialogs(answers, { save: [""] });
  await page.click(exportButton);
  await page.waitForFunction((sel) => document.querySelector(sel)?.textContent === "导出 Excel", exportButton);
  assert.equal(await page.$(`${ws} .saved-path`), null);
  assert.equal(await page.$(".toast"), null);
  mkdirSync(join(files, "exports"));
  const target = join(files, "exports", "证据.xlsx");
  answerDialogs(answers, { save: [target] });
  await page.click(exportButton);
  const said = await page.waitForSelector(`${ws} .saved-path, .toast.error`, { timeout: 60_000 });
  assert.equal(await said.textContent(), `已保存至：${target}`);
  assert.ok(existsSync(target));
  assert.equal(readFileSync(target).subarray(0, 2).toString("latin1"), "PK", "the file is a workbook package");
  assert.deepEqual(JSON.parse(readFileSync(answers, "utf8")).save ?? [], [], "each export asked the dialog once");

  assert.deepEqual(problems, []);
  await page.close();
});

// Two DOCX bids with the same priced table and the same picture, each past the
// part of the side the workspace's first answer carries, so both are paged in.
const PRICES = [
  ["分项工程", "工程量", "综合单价"],
  ["沥青混凝土面层", "一万二千平方米", "八十五元"],
  ["水泥稳定碎石基层", "一万二千平方米", "六十元"],
];
const FILLER = 90;

function writeTableBids(dir, picture) {
  mkdirSync(dir, { recursive: true });
  return [
    ["丙公司", "丙公司承诺工期一百五十日历天，投入压路机三台与摊铺机两台。"],
    ["丁公司", "丁公司项目经理具有一级建造师资格，施工期间常驻现场。"],
  ].map(([who, own]) => {
    const paragraphs = [{ text: `${who}投标文件`, heading: true }, { text: "第一章 施工记录", heading: true }];
    for (let n = 1; n <= FILLER; n++) paragraphs.push({ text: `${who}第${n}号施工记录：第${n % 9}作业面完成，记录编号${who}${2000 + n * 3}。` });
    paragraphs.push(
      { text: "第二章 工程量清单", heading: true },
      { text: SHARED[0] },
      { table: PRICES },
      { text: SHARED[1] },
      { image: picture },
      { text: own },
    );
    const path = join(dir, `${who}投标文件.docx`);
    writeDocx(path, paragraphs);
    return path;
  });
}

// Scrolls the pane until every paragraph of it has been paged in.
async function pageInAll(page, pane) {
  await page.waitForFunction(
    (sel) => {
      const body = document.querySelector(`${sel} .pane-body`);
      body.scrollTop = body.scrollHeight;
      return document.querySelectorAll(`${sel} [data-gap]`).length === 0;
    },
    pane,
    { timeout: 30_000, polling: 200 },
  );
}

test("a matched table row reads once with its marks, and the shared picture has its place in both panes", async () => {
  const address = await suite.program.address;
  const origin = new URL(address).origin;
  const picture = await pictureBytes(suite.browser);
  const paths = writeTableBids(join(files, "table-bids"), picture);
  const { page, problems } = await watchedPage(suite.browser);
  await page.goto(address);
  await page.waitForSelector('.shell[data-bridge="ready"]');
  const projectId = await analyse(page, paths);

  await page.goto(`${origin}/#/projects/${projectId}/analysis`);
  await (await page.waitForSelector('[data-page="overview"] [data-pair]')).click();
  await page.waitForFunction(() => /\/analysis\?pair=./.test(location.hash));
  const pairId = await page.evaluate(() => new URLSearchParams(location.hash.split("?")[1]).get("pair"));
  const ws = '[data-page="pair-workspace"]';
  await page.waitForSelector(`${ws} .workspace-head`);

  // The row of the priced table: its cells once, each under its mark.
  const row = PRICES[1].join("  ·  ");
  for (const side of ["a", "b"]) {
    const pane = `${ws} .pane[data-side="${side}"]`;
    await pageInAll(page, pane);
    const lines = await page.$$eval(`${pane} .para.row .para-text`, (els) =>
      els.map((el) => ({ text: el.textContent, runs: [...el.children].map((c) => [c.textContent, c.classList.contains("mark")]) })),
    );
    const line = lines.find((l) => l.text.includes(PRICES[1][0]));
    assert.ok(line, `${side}: ${JSON.stringify(lines.map((l) => l.text))}`);
    assert.equal(line.text, row, `${side}: the row reads once`);
    let at = 0;
    const marked = new Set();
    for (const [text, isMark] of line.runs) {
      for (let i = 0; i < [...text].length; i++) if (isMark) marked.add(at + i);
      at += [...text].length;
    }
    let from = 0;
    for (const cell of PRICES[1]) {
      const start = [...row].findIndex((_, i) => i >= from && [...row].slice(i, i + [...cell].length).join("") === cell);
      from = start + [...cell].length;
      for (let i = start; i < from; i++) assert.ok(marked.has(i), `${side}: ${cell} is marked (${JSON.stringify(line.runs)})`);
    }
  }

  // The shared picture stands in both panes at the paragraph the image comparison names.
  const images = await call(page, "CompareService", "GetPairImageCompare", [pairId, false]);
  const match = images.matches?.[0];
  assert.ok(match && match.segAIndex > 0 && match.segBIndex > 0, JSON.stringify(images));
  for (const side of ["a", "b"]) {
    const index = side === "a" ? match.segAIndex : match.segBIndex;
    const place = `${ws} .pane[data-side="${side}"] .para[data-index="${index}"]`;
    assert.equal((await page.textContent(`${place} button`)).trim(), `图 ${side === "a" ? match.figureOrdinalA : match.figureOrdinalB}`);
  }
  // The image panel keeps the places once the thumbnails are in, and "定位" brings the picture into view.
  await page.click(`${ws} .side-panels .tabs button:text-is("图片")`);
  await page.waitForSelector(`${ws} .image-list li[data-image="0"] img`, { timeout: 30_000 });
  const locate = `${ws} .image-list li[data-image="0"] button:text-is("定位")`;
  assert.equal((await page.$$(locate)).length, 2);
  for (const [side, n] of [["a", 0], ["b", 1]]) {
    const pane = `${ws} .pane[data-side="${side}"]`;
    await page.$eval(`${pane} .pane-body`, (el) => (el.scrollTop = 0));
    await (await page.$$(locate))[n].click();
    const index = side === "a" ? match.segAIndex : match.segBIndex;
    await page.waitForFunction(
      ([sel, i]) => {
        const body = document.querySelector(`${sel} .pane-body`).getBoundingClientRect();
        const el = document.querySelector(`${sel} .para[data-index="${i}"]`)?.getBoundingClientRect();
        return !!el && el.top >= body.top && el.bottom <= body.bottom;
      },
      [pane, index],
      { timeout: 10_000 },
    );
  }
  await page.click(`${ws} .pane[data-side="a"] .para[data-index="${match.segAIndex}"] button`);
  await page.waitForSelector(`${ws} .overlay strong:text-is("A · 图 ${match.figureOrdinalA}")`);
  const figure = await page.waitForSelector(`${ws} .overlay img.preview-img`, { timeout: 30_000 });
  await page.waitForFunction((el) => el.complete && el.naturalWidth > 0, figure);
  await page.click(`${ws} .overlay button:text-is("关闭")`);

  // The metadata panel counts as the overview does: the picture's digests are no shared property.
  await page.click(`${ws} .side-panels .tabs button:text-is("元数据")`);
  const keys = await page.$$eval(`${ws} .meta-table tr[data-key]`, (els) =>
    els.map((el) => {
      const cell = el.querySelector(".meta-status");
      return [el.dataset.key, cell.dataset.status, cell.hasAttribute("data-default")];
    }),
  );
  assert.ok(!keys.some(([k]) => k.startsWith("embedded_image_") || k === "format_source"), JSON.stringify(keys));
  const overview = await call(page, "CompareService", "GetLatestResult", [projectId]);
  const summary = overview.topPairs.find((p) => p.pairId === pairId);
  // Values the writing program filled in show as equal but are no shared field.
  assert.equal(keys.filter(([, status, isDefault]) => status === "相同" && !isDefault).length, summary.metadataSameCount ?? 0);

  // A bid removed after the analysis: the overview says so, and the pair explains why it cannot open.
  const docs = await call(page, "DocumentService", "ListDocuments", [projectId]);
  await call(page, "DocumentService", "RemoveDocument", [projectId, docs[1].id]);
  await page.goto(`${origin}/#/projects/${projectId}/analysis`);
  await page.reload();
  const notice = await page.waitForSelector('[data-page="overview"] [data-part="removed-docs"]');
  assert.match(await notice.textContent(), /已从项目中移除.*请重新分析/);
  await (await page.waitForSelector(`[data-page="overview"] [data-pair="${pairId}"] [data-removed]`)).click();
  const alert = await page.waitForSelector(`${ws} [role="alert"]`);
  const said = await alert.textContent();
  assert.match(said, /已从项目中移除/);
  assert.match(said, /请重新分析/);
  assert.doesNotMatch(said, /ERR_NOT_FOUND/);

  assert.deepEqual(problems, []);
  await page.close();
});
