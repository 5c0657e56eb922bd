// The evidence navigator against the real program, on a DOCX bid, a PDF bid
// long enough that the PDF pane arrives in part, and a tender both bids quote
// and whose bid letter both fill in.
// The shared passages start inside a figure, an amount, a company's name and a
// Latin word, where the two bids differ; a priced table stands in both, the
// PDF's cells on one baseline. Each passage is one entry, its label
// opens where its clause does, a jump from the navigator to the last passage
// shows it in both panes, and the pair workbook counts the tender's segments as
// the workspace does.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { writeDocx } from "./docx.mjs";
import { writePdf } from "./pdf.mjs";
import { answerDialogs, pageCall, programSuite, until, watchedPage } from "./program.mjs";
import { workbookRows } from "./workbook.mjs";

const files = mkdtempSync(join(tmpdir(), "varnel-navigator-files-"));
const answers = join(files, "answers.json");
answerDialogs(answers, {});
const suite = programSuite("varnel-navigator-", { VARNEL_DIALOG_SCRIPT: answers }, { before, after });
after(() => rmSync(files, { recursive: true, force: true }));

const TENDER = [
  "投标人应当按照招标文件的要求编制投标文件，并对招标文件提出的实质性要求和条件作出响应。",
  "投标文件应当对招标文件有关工期、投标有效期、质量要求、技术标准和要求等实质性内容作出响应。",
];
// The tender's bid letter over three paragraphs, each with a blank the bidder
// fills in: what two bids share of it is the form's words, set aside as tender text.
const LETTER = (price, days, company) => [
  `本公司以人民币${price}的投标总报价响应。我方已仔细研究了本项目招标文件的全部内容，愿意按合同约定实施和完成承包工程，修补工程中的任何缺陷。`,
  `我方承诺在投标有效期内不修改、撤销投标文件，并保证工程质量达到合格标准，工期为${days}日历天。`,
  `${company}承诺若中标，将按招标文件规定的金额、期限和形式向招标人提交履约担保并签订合同。`,
];
// [bid A's text, bid B's text]: the same passage, the two sides differing
// just before where the copied run begins.
const PASSAGES = [
  ["我方承诺总工期为120日历天内完成全部施工任务并按节点计划组织分段验收。", "我方承诺总工期为150日历天内完成全部施工任务并按节点计划组织分段验收。"],
  ["本项目投标报价为人民币（3260008元）完成招标范围内全部工程内容，含税金及规费。", "本项目投标报价为人民币（4170008元）完成招标范围内全部工程内容，含税金及规费。"],
  ["授权委托书：北辰路桥工程有限公司）为我方指定的本项目唯一授权代理单位负责投标事宜。", "授权委托书：南岭市政建设有限公司）为我方指定的本项目唯一授权代理单位负责投标事宜。"],
  ["深化设计阶段采用BIM技术进行管线综合排布与碰撞检查，提前消除各专业交叉冲突。", "深化设计阶段采用CIM技术进行管线综合排布与碰撞检查，提前消除各专业交叉冲突。"],
];
// Tender text inside each bid's own paragraph, and a long passage the PDF breaks over two lines.
const OWN_AFTER_TENDER = [
  "甲公司对上述各项内容均已逐条核对，并在技术标第三章、第四章及附表二中分别作出了详细的说明与承诺。",
  "乙公司的响应内容详见第四章技术方案、第五章进度计划以及附表三的逐项偏离说明表，请评审专家查阅。",
];
const LONG = [
  "项目部设置质量管理部、安全管理部、工程技术部、物资设备部和综合办公室五个职能部门，",
  "各部门在项目经理的统一领导下分工协作，对施工全过程实施动态管理与闭环考核。",
];
const PRICES = [
  ["分项工程", "工程量", "综合单价"],
  ["沥青混凝土面层", "一万二千平方米", "八十五元"],
  ["水泥稳定碎石基层", "一万二千平方米", "六十元"],
];
const PDF_LETTER = LETTER("肆佰壹拾柒万元整", "一百五十", "南岭市政建设有限公司");
const LAST = "竣工验收前完成全部资料整理归档工作，并向建设单位完整移交工程技术档案。";
const FILLER = 300; // the PDF's own lines: past the first answer's part and the page after it
const PER_PAGE = 28;
const PDF_LINE_RUNES = 44; // what a line of the PDF holds: 12-point glyphs from x 60 on an A4 page

function writeBids(dir) {
  mkdirSync(dir, { recursive: true });
  const tender = join(dir, "招标文件.docx");
  writeDocx(tender, [
    { text: "第一章 投标人须知", heading: true },
    ...TENDER.map((text) => ({ text })),
    { text: "投标函", heading: true },
    ...LETTER("（大写）", "（  ）", "（投标人名称）").map((text) => ({ text })),
  ]);

  const docx = join(dir, "甲公司投标文件.docx");
  const a = [{ text: "甲公司投标文件", heading: true }, { text: "第一章 投标函", heading: true }, { text: TENDER[0] }];
  for (const text of LETTER("叁佰贰拾陆万元整", "一百二十", "北辰路桥工程有限公司")) a.push({ text });
  for (const [text] of PASSAGES) a.push({ text });
  a.push({ text: TENDER[1] + OWN_AFTER_TENDER[0] }, { text: LONG.join("") }, { table: PRICES });
  for (let n = 1; n <= 40; n++) a.push({ text: `甲公司第${n}号施工日志：北段第${n % 6}作业面完成测量放样，编号甲${3000 + n * 11}。` });
  a.push({ text: "第二章 档案管理", heading: true }, { text: TENDER[1] }, { text: LAST });
  writeDocx(docx, a);

  // The PDF wraps its paragraphs at the page width, as a word processor sets
  // them, every line a block of its own two line heights below the one before:
  // the letter's second sentence leaves a last line of three characters.
  const paras = ["乙公司投标文件", "第一章 投标函", TENDER[0], ...PDF_LETTER, ...PASSAGES.map(([, b]) => b), TENDER[1] + OWN_AFTER_TENDER[1], ...LONG];
  for (let n = 1; n <= FILLER; n++) paras.push(`乙公司第${n}号记录：南段第${n % 8}作业面完成基层养生，编号乙${5000 + n * 13}。`);
  const wrap = (text) => text.match(new RegExp(`.{1,${PDF_LINE_RUNES}}`, "gu"));
  const lines = [...paras.slice(0, -FILLER).flatMap(wrap), ...PRICES, ...paras.slice(-FILLER).flatMap(wrap)];
  lines.push(...["第二章 档案管理", TENDER[1], LAST].flatMap(wrap));
  const pages = [];
  for (let i = 0; i < lines.length; i += PER_PAGE) pages.push({ lines: lines.slice(i, i + PER_PAGE) });
  const pdf = join(dir, "乙公司投标文件.pdf");
  writePdf(pdf, pages, { Title: "乙公司投标文件" });
  return { tender, bids: [docx, pdf] };
}

async function call(page, service, method, args) {
  const r = await pageCall(page, service, method, args);
  assert.equal(r.error ?? undefined, undefined, `${method}: ${r.error}`);
  return r.result;
}

async function analyse(page, { tender, bids }) {
  const project = await call(page, "ProjectService", "CreateProject", ["北环路改造证据导航"]);
  const paths = [...bids, tender];
  answerDialogs(answers, { files: [paths] });
  assert.deepEqual(await call(page, "DocumentService", "OpenFileDialog", []), paths);
  await call(page, "DocumentService", "ImportDocuments", [project.id, paths]);
  const parsed = (docs) => docs.length === 3 && docs.every((d) => d.status === "parsed");
  const docs = await until(async () => (await call(page, "DocumentService", "ListDocuments", [project.id])) ?? [], parsed, 60_000);
  const idOf = (p) => docs.find((d) => d.fileName === p.split("/").pop()).id;
  const config = await call(page, "CompareService", "GetDefaultConfig", []);
  const jobId = await call(page, "CompareService", "StartCompare", [
    { projectId: project.id, config, docIds: bids.map(idOf), tenderDocId: idOf(tender) },
  ]);
  const ended = (s) => ["completed", "failed", "cancelled"].includes(s?.status);
  const status = await until(() => call(page, "CompareService", "GetJobStatus", [jobId]), ended, 120_000);
  assert.equal(status.status, "completed", JSON.stringify(status));
  return project.id;
}

const ws = '[data-page="pair-workspace"]';
// A label may open at its paragraph's start or right after a punctuation mark or a blank.
const OPENS_A_CLAUSE = /[\p{P}\s]$/u;

function overlaps(x, y) {
  return !!x && !!y && x.globalEnd > x.globalStart && y.globalEnd > y.globalStart && x.globalStart < y.globalEnd && y.globalStart < x.globalEnd;
}

// Whether the pane shows its paragraph `index` inside its scrolled box.
const shownInPane = (page, pane, index) =>
  page.evaluate(
    ([sel, i]) => {
      const body = document.querySelector(`${sel} .pane-body`)?.getBoundingClientRect();
      const el = document.querySelector(`${sel} .para[data-index="${i}"]`)?.getBoundingClientRect();
      return !!body && !!el && el.height > 0 && el.top >= body.top - 1 && el.bottom <= body.bottom + 1;
    },
    [pane, index],
  );

test("each passage is one navigator entry, labelled from its clause's start, a jump shows it in both panes, and the workbook counts the tender's segments as the workspace does", async () => {
  const address = await suite.program.address;
  const origin = new URL(address).origin;
  const { page, problems } = await watchedPage(suite.browser);
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(address);
  await page.waitForSelector('.shell[data-bridge="ready"]');
  const projectId = await analyse(page, writeBids(join(files, "bids")));
  const result = await call(page, "CompareService", "GetLatestResult", [projectId]);
  assert.equal(result.topPairs.length, 1);
  const pairId = result.topPairs[0].pairId;
  const record = await call(page, "CompareService", "GetPairWorkspace", [pairId, true]);
  const matchById = new Map((record.matches ?? []).map((m) => [m.id, m]));
  const text = {};
  for (const side of ["a", "b"]) {
    text[side] = new Map((await call(page, "CompareService", "GetWorkspaceParagraphsFull", [pairId, side])).map((p) => [p.index, p.text]));
  }

  await page.goto(`${origin}/#/projects/${projectId}/analysis?pair=${pairId}`);
  await page.waitForSelector(`${ws} .nav-list li[data-match]`);
  const titles = await page.$$eval(`${ws} .pane-title`, (els) => els.map((el) => el.textContent));
  const pdfSide = titles[0].endsWith("乙公司投标文件.pdf") ? "a" : "b";
  // The PDF's letter reads whole, each sentence's short last line in its paragraph.
  const pdfParas = [...text[pdfSide].values()].map((p) => p.normalize("NFKC").replace(/\s/gu, ""));
  for (const sentence of PDF_LETTER.map((s) => s.normalize("NFKC")))
    assert.ok(pdfParas.some((p) => p.includes(sentence)), `${sentence}: ${JSON.stringify(pdfParas.slice(0, 12))}`);
  const entries = await page.$$eval(`${ws} .nav-list li[data-match]`, (els) =>
    els.map((el) => ({ id: el.dataset.match, label: el.querySelector(".nav-text").textContent })),
  );
  assert.ok(entries.length >= PASSAGES.length + 1, JSON.stringify(entries));

  // One passage, one entry: no two entries overlap on both sides.
  const placed = entries.map((e) => ({ ...e, m: matchById.get(e.id) }));
  for (const e of placed) assert.ok(e.m, `entry ${e.id} names a match of the workspace`);
  for (let i = 0; i < placed.length; i++)
    for (let j = i + 1; j < placed.length; j++) {
      const [x, y] = [placed[i].m, placed[j].m];
      assert.ok(!(overlaps(x.spanA, y.spanA) && overlaps(x.spanB, y.spanB)), `${placed[i].label} / ${placed[j].label}`);
    }

  // Every label opens at its paragraph's start or after a punctuation mark or a blank.
  for (const e of placed) {
    const label = e.label.replace(/…$/, "");
    assert.ok(label.length > 0, `entry ${e.id} has a label`);
    const opens = ["a", "b"].some((side) => {
      const para = text[side].get(side === "a" ? e.m.segAIndex : e.m.segBIndex) ?? "";
      for (let at = para.indexOf(label); at >= 0; at = para.indexOf(label, at + 1)) if (at === 0 || OPENS_A_CLAUSE.test(para.slice(0, at))) return true;
      return false;
    });
    assert.ok(opens, `"${e.label}" opens where a clause of its paragraph opens`);
  }
  // The passages that begin inside a figure, an amount, a name or a word are labelled from their clauses.
  const labels = entries.map((e) => e.label);
  for (const want of [/^我方承诺总工期为1[25]0日历天/, /^(3260008|4170008)元\)完成/, /^(北辰路桥|南岭市政)/, /^深化设计阶段采用[BC]IM/]) {
    assert.ok(labels.some((l) => want.test(l.normalize("NFKC"))), `${want}: ${JSON.stringify(labels)}`);
  }

  // The last passage lies beyond the part of the PDF the pane holds; one jump shows it in both panes.
  const last = placed.find((e) => e.label.includes("竣工验收前完成"));
  assert.ok(last, JSON.stringify(labels));
  const pdfIndex = pdfSide === "a" ? last.m.segAIndex : last.m.segBIndex;
  const pdfPane = `${ws} .pane[data-side="${pdfSide}"]`;
  assert.equal(await page.$(`${pdfPane} .para[data-index="${pdfIndex}"]`), null, "the PDF pane does not hold it yet");
  // The reader has scrolled to where the PDF pane pages in its next stretch,
  // which answers slowly, and jumps while it loads.
  await page.route("**/__bridge/call/CompareService/GetWorkspaceParagraphRange", async (route) => {
    await new Promise((r) => setTimeout(r, 700));
    await route.continue();
  });
  await page.$eval(`${pdfPane} .pane-body`, (el) => (el.scrollTop = el.scrollHeight));
  await page.waitForSelector(`${pdfPane} .gap button:disabled`);
  await page.click(`${ws} .nav-list li[data-match="${last.id}"]`);
  for (const side of ["a", "b"]) {
    const pane = `${ws} .pane[data-side="${side}"]`;
    const index = side === "a" ? last.m.segAIndex : last.m.segBIndex;
    await until(() => shownInPane(page, pane, index), (v) => v, 15_000);
    const current = await page.$$eval(`${pane} .mark.current`, (els) => els.map((el) => el.textContent).join(""));
    assert.match(current, /竣工验收前完成/, side);
  }
  // It stays there while the pane fills the stretches around it.
  await new Promise((r) => setTimeout(r, 1500));
  assert.ok(await shownInPane(page, pdfPane, pdfIndex), "still in view once paging has settled");

  // The workbook's 招标排除段数 is the workspace's excluded-segment count, which
  // counts the letter's set-aside segments.
  const target = join(files, "证据.xlsx");
  answerDialogs(answers, { save: [target] });
  await page.click(`${ws} .ws-actions button.primary`);
  const said = await page.waitForSelector(`${ws} .saved-path, .toast.error`, { timeout: 60_000 });
  assert.equal(await said.textContent(), `已保存至：${target}`);
  const rows = Object.values(workbookRows(target)).flat();
  const row = rows.find((r) => r[0] === "招标排除段数");
  assert.ok(row, "the summary sheet has the figure");
  const excluded = record.tenderExclusion?.excludedSegmentCount ?? 0;
  assert.ok(excluded > 0, JSON.stringify(record.tenderExclusion));
  assert.equal(Number(row[1]), excluded, JSON.stringify(row));
  assert.equal(excluded, (record.matches ?? []).filter((m) => m.excludedByTender).length);

  assert.deepEqual(problems, []);
  await page.close();
});
