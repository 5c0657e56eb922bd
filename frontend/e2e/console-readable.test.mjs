// The evidence console as a new user reads it, against the real program: two
// bids with long names, four tables each, declared font sizes, one author and a
// shared picture; a tender document and a file that cannot be read beside them.
// The workbench shows the tender as such and leaves it and the broken file
// unticked; in the console nothing is drawn over the navigator's inputs,
// nothing is cut without a tooltip, no stored key or code is on screen, the
// figures count what they say, and "帮助" opens the manual the build printed.
//
// With VARNEL_MANUAL_SHOTS=<folder> the run also saves the user manual's
// screenshots there (docs/manual/images).
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { writeDocx } from "./docx.mjs";
import { pictureBytes } from "./picture.mjs";
import { answerDialogs, pageCall, programSuite, until, watchedPage } from "./program.mjs";

const files = mkdtempSync(join(tmpdir(), "varnel-console-files-"));
const answers = join(files, "answers.json");
answerDialogs(answers, {});
// The desktop's openers are stand-ins that only write down what they were asked to open.
const bin = join(files, "bin");
const openedLog = join(files, "opened.log");
mkdirSync(bin);
for (const name of ["xdg-open", "dbus-send"]) {
  writeFileSync(join(bin, name), `#!/bin/sh\nprintf '%s %s\\n' '${name}' "$*" >> '${openedLog}'\n`);
  chmodSync(join(bin, name), 0o755);
}
const suite = programSuite(
  "varnel-console-",
  { VARNEL_DIALOG_SCRIPT: answers, PATH: `${bin}:${process.env.PATH}` },
  { before, after },
);
after(() => rmSync(files, { recursive: true, force: true }));

const shots = process.env.VARNEL_MANUAL_SHOTS;
async function shoot(page, name) {
  if (shots) await page.screenshot({ path: join(shots, `${name}.png`) });
}

const PROJECT = "澜州市智慧园区综合安防系统建设项目（二期）监控与门禁工程";
const TENDER_TEXT = "投标人应当按照招标文件的要求编制投标文件，并对招标文件提出的实质性要求和条件作出响应。";
const SHARED = [
  "本工程采用分段流水作业方式组织施工，先行完成管线预埋，再进行前端设备安装与调试。",
  "施工期间设置专职安全员三名，每日开工前进行安全技术交底，并在施工区域设置警示标志。",
  "建立以项目经理为第一责任人的质量管理体系，实行工序三检制度，未经验收不得进入下道工序。",
];
const TABLES = 4;
const EXTRA_CHAPTERS = 24;

function bid(dir, who, own, picture) {
  const paragraphs = [
    { text: `${who}投标文件`, heading: true },
    { text: "第一章 施工组织设计", heading: true },
    { text: TENDER_TEXT },
    { text: SHARED[0] },
    { text: SHARED[1] },
    { image: picture },
    { text: "第二章 设备清单", heading: true },
  ];
  for (let t = 1; t <= TABLES; t++) {
    paragraphs.push({ text: `表${t} 第${t}标段设备` }, {
      table: [
        ["设备名称", "数量", "单价"],
        [`${who}第${t}类摄像机`, `${t * 10}台`, `${t * 800}元`],
      ],
    });
  }
  paragraphs.push({ text: "第三章 质量保证", heading: true }, { text: SHARED[2] }, { text: own });
  // A long outline: opened, it has more lines than the left column has room for.
  for (let c = 4; c <= 4 + EXTRA_CHAPTERS; c++) {
    paragraphs.push({ text: `第${c}章 ${who}专项措施${c}`, heading: true }, { text: `${who}第${c}章专项措施：按园区第${c}区的要求组织实施，编号${who}${c * 37}。` });
  }
  const path = join(dir, `澜州市智慧园区综合安防系统建设项目投标文件（${who}）.docx`);
  // One real author; the last editor is the name Windows fills in when none is set.
  writeDocx(path, paragraphs, { sizePt: 12, core: { creator: "张工", lastModifiedBy: "Administrator" } });
  return path;
}

async function call(page, service, method, args = []) {
  const r = await pageCall(page, service, method, args);
  assert.equal(r.error ?? undefined, undefined, `${method}: ${r.error}`);
  return r.result;
}

// The console's inputs no other element is drawn over, at their centres and corners.
const coveredInputs = (page, root) =>
  page.$$eval(`${root} input, ${root} select`, (els) =>
    els
      .filter((el) => el.getClientRects().length > 0)
      .flatMap((el) => {
        const r = el.getBoundingClientRect();
        const points = [
          [r.left + r.width / 2, r.top + r.height / 2],
          [r.left + 2, r.top + 2],
          [r.right - 2, r.bottom - 2],
        ];
        return points
          .filter(([x, y]) => x >= 0 && y >= 0 && x < innerWidth && y < innerHeight)
          .map(([x, y]) => document.elementFromPoint(x, y))
          .filter((hit) => hit !== el && !el.contains(hit) && !(el.labels && [...el.labels].some((l) => l === hit)))
          .map((hit) => `${el.outerHTML.slice(0, 80)} under ${hit?.outerHTML.slice(0, 80)}`);
      }),
  );

// Elements whose text is cut (ellipsis or clipped) without a tooltip that holds it.
const cutWithoutTooltip = (page, root) =>
  page.$$eval(`${root} *`, (els) =>
    els
      .filter((el) => {
        if (el.getClientRects().length === 0 || el.children.length > 0) return false;
        const s = getComputedStyle(el);
        const clips = s.textOverflow === "ellipsis" || s.overflowX === "hidden";
        if (!clips || el.scrollWidth <= el.clientWidth + 1) return false;
        const tip = el.closest("[title]")?.getAttribute("title") ?? "";
        return tip.trim() === "" || (!el.textContent.includes(tip.trim()) && !tip.includes(el.textContent.trim()));
      })
      .map((el) => el.outerHTML.slice(0, 120)),
  );

// The visible text of the console with the file names taken out.
const visibleText = (page, root, names) =>
  page.$eval(root, (el, names) => names.reduce((t, n) => t.split(n).join(""), el.innerText), names);

const KEY_PATTERN = /[a-z]+_[a-z_]+/;

let projectId;
let bids;

test("the workbench shows the tender as such and leaves it and an unreadable file unticked", async () => {
  const address = await suite.program.address;
  const picture = await pictureBytes(suite.browser);
  bids = [bid(files, "甲公司", "甲公司承诺工期一百八十日历天，配备高空作业车两台。", picture), bid(files, "乙公司", "乙公司项目部设在园区东门，备品备件库房单独设置。", picture)];
  const tender = join(files, "招标文件.docx");
  writeDocx(tender, [{ text: "第一章 投标人须知", heading: true }, { text: TENDER_TEXT }]);
  const broken = join(files, "损坏的投标文件.docx");
  writeFileSync(broken, "PK\u0003\u0004 这不是一个完整的文档包");
  const paths = [...bids, tender, broken];

  const { page, problems } = await watchedPage(suite.browser);
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(address);
  await page.waitForSelector('.shell[data-bridge="ready"]');
  const project = await call(page, "ProjectService", "CreateProject", [PROJECT]);
  projectId = project.id;
  answerDialogs(answers, { files: [paths] });
  assert.deepEqual(await call(page, "DocumentService", "OpenFileDialog"), paths);
  await call(page, "DocumentService", "ImportDocuments", [projectId, paths]);
  const settled = (docs) => docs.length === 4 && docs.every((d) => d.status === "parsed" || d.status === "failed");
  const docs = await until(async () => (await call(page, "DocumentService", "ListDocuments", [projectId])) ?? [], settled, 60_000);
  const byName = (n) => docs.find((d) => d.fileName === n);
  assert.equal(byName("损坏的投标文件.docx").status, "failed");
  const tenderId = byName("招标文件.docx").id;

  const origin = new URL(address).origin;
  await page.goto(`${origin}/#/projects/${projectId}`);
  const wb = '[data-page="workbench"]';
  await page.waitForSelector(`${wb} [data-role="documents"] tr[data-doc-id]`);
  // The title field shows the whole name.
  const title = await page.$eval(`${wb} input.project-name`, (el) => ({ value: el.value, fits: el.scrollWidth <= el.clientWidth + 1 }));
  assert.deepEqual(title, { value: PROJECT, fits: true });

  await page.selectOption(`${wb} select[name="tender-doc"]`, tenderId);
  const row = (id) => `${wb} tr[data-doc-id="${id}"]`;
  await page.waitForSelector(`${row(tenderId)} .tender-tag`);
  const tick = (id) => page.$eval(`${row(id)} input[type="checkbox"]`, (el) => ({ checked: el.checked, disabled: el.disabled, title: el.title }));
  assert.deepEqual(await tick(tenderId), { checked: false, disabled: true, title: "招标文件（排除文件）不作为投标文件参与比对" });
  const brokenId = byName("损坏的投标文件.docx").id;
  assert.deepEqual(await tick(brokenId), { checked: false, disabled: true, title: "解析失败，不参与比对" });
  const said = await page.textContent(`${row(brokenId)} .doc-status`);
  assert.match(said, /失败/);
  assert.match(said, /解析失败，不参与比对/);
  assert.ok((await page.textContent(`${row(brokenId)} .failed-reason`)).trim().length > 0, "the reason is given");
  for (const p of bids) assert.equal((await tick(byName(p.split("/").pop()).id)).checked, true);
  await shoot(page, "workbench");

  // The start compares the two bids alone.
  await page.click(`${wb} [data-role="start"]`);
  await page.waitForSelector('.toast.success:has-text("分析已启动：2 份文档 → 1 对组合"), .toast.success:has-text("已加入排队")');
  // Until the job ends there is no result: the call answers that it found none.
  const latest = async () => (await pageCall(page, "CompareService", "GetLatestResult", [projectId])).result;
  const result = await until(latest, (r) => (r?.topPairs ?? []).length > 0, 120_000);
  assert.equal(result.topPairs.length, 1);
  assert.deepEqual(problems, []);
  await page.close();
});

test("a pair is read through the console: nothing covered or cut, no stored key, true counts, and the manual opens", async () => {
  assert.ok(projectId, "the workbench test analysed the project");
  const address = await suite.program.address;
  const origin = new URL(address).origin;
  const names = bids.map((p) => p.split("/").pop());
  const { page, problems } = await watchedPage(suite.browser);
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(address);
  await page.waitForSelector('.shell[data-bridge="ready"]');
  await page.goto(`${origin}/#/projects/${projectId}/analysis`);
  await page.waitForSelector('[data-page="overview"] [data-pair]');
  await shoot(page, "overview");
  assert.doesNotMatch(await visibleText(page, '[data-page="overview"]', names), KEY_PATTERN);
  await page.click('[data-page="overview"] [data-pair]');
  const ws = '[data-page="pair-workspace"]';
  await page.waitForSelector(`${ws} .workspace-head`);
  await page.waitForSelector(`${ws} .pane[data-side="a"] .para`);

  for (const [width, height] of [[1280, 800], [1920, 1080]]) {
    await page.setViewportSize({ width, height });
    const outline = `${ws} details.outline-box`;
    if (!(await page.$eval(outline, (d) => d.open))) await page.click(`${outline} summary`);
    await page.waitForSelector(`${outline} .outline-table`);
    assert.deepEqual(await coveredInputs(page, `${ws} .navigator`), [], `${width}×${height}: the outline covers no input`);
    assert.deepEqual(await cutWithoutTooltip(page, ws), [], `${width}×${height}: nothing is cut without a tooltip`);
    // The pane titles are cut at 1280 at least, and then say the whole name in their tooltip.
    for (const t of await page.$$eval(`${ws} .pane-title`, (els) => els.map((el) => el.title))) assert.ok(names.includes(t), t);
    if (width === 1280) await shoot(page, "workspace-outline");
  }
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.click(`${ws} details.outline-box summary`);
  await shoot(page, "workspace");

  // Every side panel, read as the user sees it: no stored key or code.
  for (const tab of ["元数据", "格式", "图片", "串通线索", "关键词", "内容树"]) {
    await page.click(`${ws} .side-panels .tabs button:text-is("${tab}")`);
    if (tab === "格式") await page.waitForSelector(`${ws} .panel-body.format table`, { timeout: 30_000 });
    if (tab === "图片") await page.waitForSelector(`${ws} .image-list li`, { timeout: 30_000 });
    const text = await visibleText(page, ws, names);
    assert.doesNotMatch(text, KEY_PATTERN, `${tab}: ${text.match(KEY_PATTERN)?.[0]}`);
    assert.doesNotMatch(text, /[0-9a-f]{9,}/, `${tab}: no digest longer than eight digits`);
  }

  // The metadata panel names the flags, and its values have room to be read.
  await page.click(`${ws} .side-panels .tabs button:text-is("元数据")`);
  assert.match(await page.textContent(`${ws} .metadata`), /标记：.*作者相同/);
  const author = await page.$eval(`${ws} .meta-table tr[data-key="author"]`, (tr) => ({
    status: tr.querySelector(".meta-status").textContent,
    share: tr.querySelector(".meta-values").getBoundingClientRect().width / tr.getBoundingClientRect().width,
  }));
  assert.equal(author.status, "相同");
  assert.ok(author.share >= 0.4, `the values take ${author.share} of the row`);
  // The default last editor shows as equal, but neither flags the pair nor is marked as a risk.
  assert.doesNotMatch(await page.textContent(`${ws} .metadata`), /标记：.*最后修改者相同/);
  const cellLook = (key) =>
    page.$eval(`${ws} .meta-table tr[data-key="${key}"] .meta-status`, (td) => ({
      status: td.dataset.status,
      isDefault: td.hasAttribute("data-default"),
      text: td.textContent,
      color: getComputedStyle(td).color,
    }));
  const [editor, authorCell] = [await cellLook("last_modified_by"), await cellLook("author")];
  assert.deepEqual([editor.status, editor.isDefault, authorCell.isDefault], ["相同", true, false]);
  assert.match(editor.text, /默认值/);
  assert.notEqual(editor.color, authorCell.color, "the default is not painted as the shared author is");
  await page.$eval(`${ws} .side-panels`, (el) => el.scrollIntoView());
  await shoot(page, "metadata");

  // The format panel counts tables as tables and compares the declared sizes.
  await page.click(`${ws} .side-panels .tabs button:text-is("格式")`);
  const dims = await page.$$eval(`${ws} .panel-body.format table tr`, (trs) => trs.slice(1).map((tr) => [...tr.children].map((td) => td.textContent.trim())));
  const dim = (label) => dims.find((d) => d[0] === label) ?? [];
  assert.equal(dim("表格结构")[2], `A ${TABLES} 个表格 · B ${TABLES} 个表格 · 结构一致度 100%`);
  assert.equal(dim("字号分布")[1], "100%");
  assert.equal(dim("字号分布")[2], "共同字号：12pt");

  // The original's size in the units it has.
  await page.click(`${ws} .ws-actions button:text-is("A 原文")`);
  const info = await page.waitForSelector(`${ws} .viewer .muted.small`, { timeout: 30_000 });
  assert.match((await info.textContent()).trim(), /^DOCX · \d+(\.\d)? KB$/);
  await page.click(`${ws} .viewer button:text-is("关闭")`);

  // "帮助" opens the manual the build printed beside the program.
  await page.click(".titlebar button.help");
  const opened = await until(() => (existsSync(openedLog) ? readFileSync(openedLog, "utf8") : ""), (t) => t.includes("Varnel-UserManual-zh-CN.pdf"), 10_000);
  const manual = opened.split("\n").find((l) => l.includes("Varnel-UserManual-zh-CN.pdf")).replace(/^xdg-open /, "");
  assert.ok(manual.endsWith("/docs/Varnel-UserManual-zh-CN.pdf"), manual);
  assert.equal(readFileSync(manual).subarray(0, 5).toString("latin1"), "%PDF-");
  assert.equal(await page.$(".toast.error"), null);

  assert.deepEqual(problems, []);
  await page.close();
});
