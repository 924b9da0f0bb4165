// Times the preview of a chosen picture in headless Chromium: from choosing FILE (by
// default a 4000 x 3000 JPEG encoded by the browser) to its preview drawn, fitted to
// 160 x 160, for each of RUNS choices and their median. PAGE picks another build of the
// page, to compare two.
//
//   node web/bench/preview.mjs [FILE [RUNS [PAGE]]]   (QM_CHROMIUM as for the tests)

import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const runs = Number(process.argv[3] || 5);
const pagePath = path.resolve(process.argv[4] || process.env.QM_WEB_PAGE || path.join(root, "out/web/quillmark.html"));
const work = fs.mkdtempSync(path.join(os.tmpdir(), "quillmark-preview-"));
const browser = await puppeteer.launch({
  executablePath: process.env.QM_CHROMIUM || "/usr/bin/chromium",
  userDataDir: path.join(work, "profile"),
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run"],
});
try {
  const page = await browser.newPage();
  await page.goto(pathToFileURL(pagePath).href);
  await page.waitForFunction(() => document.getElementById("app").dataset.state === "ready");
  let photo = process.argv[2] ? path.resolve(process.argv[2]) : "";
  if (!photo) {
    photo = path.join(work, "photo.jpg");
    const base64 = await page.evaluate(async () => {
      const canvas = new OffscreenCanvas(4000, 3000);
      const context = canvas.getContext("2d");
      const sky = context.createLinearGradient(0, 0, 0, 3000);
      sky.addColorStop(0, "#6fa8dc");
      sky.addColorStop(1, "#f6e7c1");
      context.fillStyle = sky;
      context.fillRect(0, 0, 4000, 3000);
      const bytes = new Uint8Array(await (await canvas.convertToBlob({ type: "image/jpeg", quality: 0.9 })).arrayBuffer());
      let text = "";
      for (let i = 0; i < bytes.length; i += 0x8000)
        text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(text);
    });
    fs.writeFileSync(photo, Buffer.from(base64, "base64"));
  }
  await page.$eval("#size", (list) => {
    list.selectedIndex = 1;
    list.dispatchEvent(new Event("change", { bubbles: true }));
  });
  const times = [];
  for (let run = 0; run < runs; ++run) {
    // Each run chooses a copy of its own, so nothing of the last choice is reused.
    const copy = path.join(work, `photo-${run}${path.extname(photo)}`);
    fs.copyFileSync(photo, copy);
    await page.evaluate(() => {
      document.getElementById("preview-canvas").width = 0;
    });
    const started = performance.now();
    await (await page.$("#picture")).uploadFile(copy);
    await page.waitForFunction((name) => document.getElementById("app").dataset.state === "ready" &&
      document.getElementById("picture-name").textContent === name &&
      document.getElementById("preview-canvas").width > 0, { timeout: 0 }, path.basename(copy));
    times.push(performance.now() - started);
    console.log(`choice ${run + 1}: preview after ${Math.round(times.at(-1))} ms`);
  }
  times.sort((a, b) => a - b);
  console.log(`median: ${Math.round(times[Math.floor(runs / 2)])} ms from choosing to the preview`);
} finally {
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
}
