// Times the page's batch on 12-megapixel photos in headless Chromium: COUNT copies of FILE,
// or of the 4000 x 3000 quality-90 JPEG the desktop's benchmarks time (written by the test
// fixtures' photo writer through `bench_fit write-jpeg`; QM_BENCH_FIT names that program,
// default build/bench/bench_fit), fitted to 160 x 160, from Convert to the
// summary, which comes once the .zip is made. Then times `quillmark-cli convert -j N` on the
// same files, N the page's number of workers (the machine's processors). Prints the
// milliseconds a photo takes, for each of RUNS batches, their medians and their ratio.
//
//   node web/bench/batch.mjs [COUNT [RUNS [FILE]]]   (QM_WEB_PAGE, QM_CLI, QM_CHROMIUM as
//   for the tests)

import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const pagePath = process.env.QM_WEB_PAGE || path.join(root, "out/web/quillmark.html");
const count = Number(process.argv[2] || 8);
const runs = Number(process.argv[3] || 3);
const photo = process.argv[4] ? path.resolve(process.argv[4]) : "";
const cliPath = process.env.QM_CLI || path.join(root, "build/quillmark-cli");
const work = fs.mkdtempSync(path.join(os.tmpdir(), "quillmark-bench-"));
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
  const source = photo || path.join(work, "photo.jpg");
  if (!photo)
    execFileSync(process.env.QM_BENCH_FIT || path.join(root, "build/bench/bench_fit"), ["write-jpeg", source]);
  const base64 = fs.readFileSync(source).toString("base64");
  const photos = Array.from({ length: count }, (_, i) => {
    const file = path.join(work, `photo-${i + 1}.jpg`);
    fs.writeFileSync(file, Buffer.from(base64, "base64"));
    return file;
  });
  const session = await browser.target().createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: work });
  await page.$eval("#size", (list) => {
    list.selectedIndex = 1;
    list.dispatchEvent(new Event("change", { bubbles: true }));
  });
  const perPhoto = [];
  for (let run = 0; run < runs; ++run) {
    await (await page.$("#picture")).uploadFile(...photos);
    await page.waitForFunction((label) => document.getElementById("app").dataset.state === "ready" &&
      document.getElementById("picture-name").textContent === label, {}, `${count} pictures`);
    const started = performance.now();
    await page.click("#convert");
    await page.waitForFunction(() => !document.getElementById("summary").hidden, { timeout: 0 });
    perPhoto.push((performance.now() - started) / count);
    console.log(`batch ${run + 1}: ${count} photos, ${Math.round(perPhoto.at(-1))} ms a photo`);
  }
  const workers = await page.evaluate(() => navigator.hardwareConcurrency);
  const toolPerPhoto = [];
  for (let run = 0; run < runs; ++run) {
    const started = performance.now();
    execFileSync(cliPath, ["convert", "-j", String(workers), "--fit", "160x160", ...photos], { stdio: "ignore" });
    toolPerPhoto.push((performance.now() - started) / count);
    console.log(`tool ${run + 1}: ${count} photos, ${Math.round(toolPerPhoto.at(-1))} ms a photo`);
  }
  const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const pageMedian = median(perPhoto);
  const toolMedian = median(toolPerPhoto);
  console.log(`median: page ${Math.round(pageMedian)} ms a photo, tool ${Math.round(toolMedian)} ms a photo with -j ${workers}; ` +
    `ratio ${(pageMedian / toolMedian).toFixed(2)} (${os.cpus().length} processors)`);
} finally {
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
}
