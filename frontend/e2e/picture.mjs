// A JPEG drawn by the browser, for bids that embed the very same picture.
export async function pictureBytes(browser) {
  const page = await browser.newPage();
  const b64 = await page.evaluate(() => {
    const c = document.createElement("canvas");
    c.width = 96;
    c.height = 64;
    const g = c.getContext("2d");
    const grad = g.createLinearGradient(0, 0, 96, 64);
    grad.addColorStop(0, "#d04020");
    grad.addColorStop(1, "#2040c0");
    g.fillStyle = grad;
    g.fillRect(0, 0, 96, 64);
    g.fillStyle = "#fff";
    g.fillRect(12, 10, 24, 44);
    g.fillStyle = "#000";
    g.beginPath();
    g.arc(66, 32, 16, 0, Math.PI * 2);
    g.fill();
    return c.toDataURL("image/jpeg", 0.9).split(",")[1];
  });
  await page.close();
  return Buffer.from(b64, "base64");
}
