// The evidence console against the real program, as far as the bound services go
// today: the page opens under the program's content-security policy and shows
// the coded error of a pair workspace it cannot get, without a script error.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { programSuite, watchedPage } from "./program.mjs";

const suite = programSuite("varnel-workspace-", {}, { before, after });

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
});
