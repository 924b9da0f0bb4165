// Drives the built page in headless Chromium: the databases it downloads must equal the
// command-line tool's byte for byte, and it must refuse what the desktop refuses.
//
// QM_WEB_PAGE names the page (default out/web/quillmark.html), QM_CLI the command-line
// tool (default build/quillmark-cli), QM_CHROMIUM the browser (default /usr/bin/chromium),
// QM_WEB_SCREENSHOT where the screenshot goes (default out/web/web.png) and
// QM_WEB_SHOTS the folder for the batch's and the narrow layout's (default out/web/).

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import zlib from "node:zlib";
import { unzipSync } from "fflate";
import puppeteer from "puppeteer-core";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const pagePath = process.env.QM_WEB_PAGE || path.join(root, "out/web/quillmark.html");
const cliPath = process.env.QM_CLI || path.join(root, "build/quillmark-cli");
const browserPath = process.env.QM_CHROMIUM || "/usr/bin/chromium";
const screenshotPath = process.env.QM_WEB_SCREENSHOT || path.join(root, "out/web/web.png");
const shotsPath = process.env.QM_WEB_SHOTS || path.join(root, "out/web");

// The page's clock is fixed at this instant; half a second past it shows that the dates
// take whole seconds as the desktop does.
const kEpoch = 1234567890;
const kDepths = ["bw", "gray4", "gray16"];
const kHalftones = ["none", "ordered", "diffusion"];
const kCompressions = ["none", "rle", "lz77"];
const kTooLargeChooseFit =
  "File size too large.\nChoose a fit size, such as 160 x 160, to convert a large picture.";
// The size list's boxes, in list order.
const kFitBoxes = [[0, 0], [160, 160], [320, 320]];
const kArrow = "\u2192";

let browser;
let browserSession;
let work;
let samplePng;

// ---- fixtures: pictures written by the test ----

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k)
    c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function Crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes)
    c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function PngChunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(Crc32(body));
  return Buffer.concat([length, body, crc]);
}

// An opaque 8-bit RGB PNG without colour chunks: browsers decode these exactly. `rgb`
// holds the rows top first.
function WritePng(file, width, height, rgb) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;  // bits per sample
  header[9] = 2;  // RGB
  const rows = Buffer.alloc(height * (1 + 3 * width));
  for (let y = 0; y < height; ++y)
    rgb.copy(rows, y * (1 + 3 * width) + 1, y * 3 * width, (y + 1) * 3 * width);
  fs.writeFileSync(file, Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    PngChunk("IHDR", header),
    PngChunk("IDAT", zlib.deflateSync(rows)),
    PngChunk("IEND", Buffer.alloc(0)),
  ]));
}

// An 8-bit PNG that is not interlaced (what the browser's screenshots are) decoded to
// { width, height, channels, pixels }, the rows top first with their filters undone.
function DecodePng(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], "a PNG signature");
  let width = 0, height = 0, channels = 0;
  const data = [];
  for (let at = 8; at + 8 <= bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString("latin1", at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, "8 bits per sample");
      assert.equal(body[12], 0, "not interlaced");
      channels = { 0: 1, 2: 3, 4: 2, 6: 4 }[body[9]];
      assert.ok(channels, `colour type ${body[9]}`);
    } else if (type === "IDAT") {
      data.push(body);
    }
    at += 12 + length;
  }
  const rows = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = rows[y * (stride + 1)];
    const line = rows.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; ++i) {
      const left = i >= channels ? pixels[y * stride + i - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + i] : 0;
      const upLeft = y > 0 && i >= channels ? pixels[(y - 1) * stride + i - channels] : 0;
      let predicted = 0;
      if (filter === 1)
        predicted = left;
      else if (filter === 2)
        predicted = up;
      else if (filter === 3)
        predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      pixels[y * stride + i] = (line[i] + predicted) & 0xff;
    }
  }
  return { width, height, channels, pixels };
}

// The sample picture's pixels (a 24-bit bottom-up bitmap) as RGB rows, top first.
function ReadSampleRgb() {
  const bmp = fs.readFileSync(path.join(root, "samples/sample.bmp"));
  const offset = bmp.readUInt32LE(10);
  const width = bmp.readInt32LE(18);
  const height = bmp.readInt32LE(22);
  assert.equal(bmp.readUInt16LE(28), 24, "the sample is a 24-bit bitmap");
  const lineBytes = Math.ceil(width * 3 / 4) * 4;
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; ++y) {
    const line = offset + (height - 1 - y) * lineBytes;
    for (let x = 0; x < width; ++x) {
      rgb[3 * (y * width + x)] = bmp[line + 3 * x + 2];
      rgb[3 * (y * width + x) + 1] = bmp[line + 3 * x + 1];
      rgb[3 * (y * width + x) + 2] = bmp[line + 3 * x];
    }
  }
  return { width, height, rgb };
}

// A picture with detail in every row, so that a shifted or mirrored row would show.
function PatternRgb(width, height) {
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const i = 3 * (y * width + x);
      rgb[i] = (x * 7 + y * 3) & 0xff;
      rgb[i + 1] = (x * x + y) & 0xff;
      rgb[i + 2] = (y * 5) & 0xff;
    }
  }
  return rgb;
}

// A PNG of any colour type, with extra chunks before its pixels (gAMA, iCCP). `samples`
// holds the rows top first, `channels` bytes a pixel.
function WritePngWith(file, width, height, colourType, channels, samples, chunks = []) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = colourType;
  const rowBytes = channels * width;
  const rows = Buffer.alloc(height * (1 + rowBytes));
  for (let y = 0; y < height; ++y)
    samples.copy(rows, y * (1 + rowBytes) + 1, y * rowBytes, (y + 1) * rowBytes);
  fs.writeFileSync(file, Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    PngChunk("IHDR", header),
    ...chunks.map(([type, data]) => PngChunk(type, data)),
    PngChunk("IDAT", zlib.deflateSync(rows)),
    PngChunk("IEND", Buffer.alloc(0)),
  ]));
}

// The pattern with an alpha channel that runs from clear to opaque across the picture.
function PatternRgba(width, height) {
  const rgb = PatternRgb(width, height);
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; ++i) {
    rgb.copy(rgba, 4 * i, 3 * i, 3 * i + 3);
    rgba[4 * i + 3] = Math.round(255 * (i % width) / (width - 1));
  }
  return rgba;
}

// A binary PPM of the pattern, which cjpeg reads.
function WritePpm(file, width, height) {
  fs.writeFileSync(file, Buffer.concat([Buffer.from(`P6\n${width} ${height}\n255\n`), PatternRgb(width, height)]));
}

// `jpeg` with an Exif block right after its start that gives `orientation`.
function WithExifOrientation(jpeg, orientation) {
  // "Exif\0\0", then a little-endian TIFF header and one IFD of one entry: 0x0112, SHORT.
  const tiff = Buffer.from([0x49, 0x49, 0x2a, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00,
    0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, orientation, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00]);
  const body = Buffer.concat([Buffer.from("Exif\0\0", "latin1"), tiff]);
  return Buffer.concat([jpeg.subarray(0, 2), JpegSegment(0xe1, body), jpeg.subarray(2)]);
}

// A GIF of the pattern reduced to a 256-colour palette (3-3-2 bits), its LZW codes kept at 9
// bits by a clear code before the table would grow past them.
function WriteGif(file, width, height) {
  const rgb = PatternRgb(width, height);
  const palette = Buffer.alloc(256 * 3);
  for (let i = 0; i < 256; ++i) {
    palette[3 * i] = Math.round(((i >> 5) & 7) * 255 / 7);
    palette[3 * i + 1] = Math.round(((i >> 2) & 7) * 255 / 7);
    palette[3 * i + 2] = Math.round((i & 3) * 255 / 3);
  }
  const codes = [256];
  for (let i = 0, run = 0; i < width * height; ++i, ++run) {
    if (run === 254) {
      codes.push(256);
      run = 0;
    }
    codes.push((rgb[3 * i] & 0xe0) | ((rgb[3 * i + 1] >> 3) & 0x1c) | (rgb[3 * i + 2] >> 6));
  }
  codes.push(257);
  const packed = [];
  let bits = 0;
  let count = 0;
  for (const code of codes) {
    bits |= code << count;
    count += 9;
    while (count >= 8) {
      packed.push(bits & 0xff);
      bits >>>= 8;
      count -= 8;
    }
  }
  if (count > 0)
    packed.push(bits & 0xff);
  const blocks = [];
  for (let i = 0; i < packed.length; i += 255)
    blocks.push(Buffer.from([Math.min(255, packed.length - i)]), Buffer.from(packed.slice(i, i + 255)));
  const screen = Buffer.alloc(7);
  screen.writeUInt16LE(width, 0);
  screen.writeUInt16LE(height, 2);
  screen[4] = 0xf7;  // a global table of 256 colours
  const image = Buffer.alloc(10);
  image[0] = 0x2c;
  image.writeUInt16LE(width, 5);
  image.writeUInt16LE(height, 7);
  fs.writeFileSync(file, Buffer.concat([Buffer.from("GIF89a", "latin1"), screen, palette, image,
    Buffer.from([8]), ...blocks, Buffer.from([0, 0x3b])]));
}

// Every format the desktop reads, as pictures written here or by Debian's encoders, each a
// file in `folder`: { name: path }.
function WriteEveryFormat(folder) {
  const [width, height] = [300, 200];
  const file = (name) => path.join(folder, name);
  const ppm = file("pattern.ppm");
  WritePpm(ppm, width, height);
  const png = file("plain.png");
  WritePng(png, width, height, PatternRgb(width, height));
  const baseline = execFileSync("cjpeg", ["-quality", "90", ppm]);
  fs.writeFileSync(file("baseline.jpg"), baseline);
  fs.writeFileSync(file("progressive.jpg"), execFileSync("cjpeg", ["-quality", "85", "-progressive", ppm]));
  // Turned a quarter: the picture stands 200 x 300.
  fs.writeFileSync(file("turned.jpg"), WithExifOrientation(baseline, 6));
  // gAMA 1/1.6, an iCCP profile and an alpha channel: each changes the pixels the reader gives.
  const gammaChunk = Buffer.alloc(4);
  gammaChunk.writeUInt32BE(62500);
  WritePngWith(file("gamma.png"), width, height, 2, 3, PatternRgb(width, height), [["gAMA", gammaChunk]]);
  const profile = Buffer.concat([Buffer.from("profile\0\0", "latin1"), zlib.deflateSync(Buffer.alloc(132, 7))]);
  WritePngWith(file("profiled.png"), width, height, 2, 3, PatternRgb(width, height), [["iCCP", profile]]);
  WritePngWith(file("alpha.png"), width, height, 6, 4, PatternRgba(width, height));
  WriteGif(file("palette.gif"), width, height);
  fs.copyFileSync(path.join(root, "samples/sample.bmp"), file("sample.bmp"));
  execFileSync("cwebp", ["-quiet", "-q", "80", png, "-o", file("lossy.webp")]);
  execFileSync("cwebp", ["-quiet", "-lossless", png, "-o", file("lossless.webp")]);
  execFileSync("heif-enc", ["-q", "60", png, "-o", file("photo.heic")], { stdio: "ignore" });
  return ["baseline.jpg", "progressive.jpg", "turned.jpg", "plain.png", "gamma.png", "profiled.png", "alpha.png",
    "palette.gif", "sample.bmp", "lossy.webp", "lossless.webp", "photo.heic"].map(file);
}

// A 4000 x 3000 photo-like JPEG, encoded by the browser itself.
async function WritePhotoJpeg(file) {
  const page = await browser.newPage();
  try {
    const base64 = await page.evaluate(async () => {
      const canvas = new OffscreenCanvas(4000, 3000);
      const context = canvas.getContext("2d");
      const sky = context.createLinearGradient(0, 0, 0, 3000);
      sky.addColorStop(0, "#6fa8dc");
      sky.addColorStop(1, "#f6e7c1");
      context.fillStyle = sky;
      context.fillRect(0, 0, 4000, 3000);
      for (let i = 0; i < 60; ++i) {
        context.fillStyle = `hsl(${i * 37 % 360} 45% ${30 + i % 40}%)`;
        context.beginPath();
        context.arc((i * 611) % 4000, 1500 + (i * 257) % 1500, 80 + (i * 53) % 300, 0, 2 * Math.PI);
        context.fill();
      }
      const blob = await canvas.convertToBlob({ type: "image/jpeg", quality: 0.9 });
      const bytes = new Uint8Array(await blob.arrayBuffer());
      let text = "";
      for (let i = 0; i < bytes.length; i += 0x8000)
        text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(text);
    });
    fs.writeFileSync(file, Buffer.from(base64, "base64"));
  } finally {
    await page.close();
  }
}

// ---- the page ----

// A page whose clock stands at `epoch` and which counts the decodes asked of the browser in
// the page itself, which must stay none: the engine in the workers reads every picture.
async function OpenPage(epoch = kEpoch, viewport = { width: 1000, height: 720 }) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  await page.evaluateOnNewDocument((clock) => {
    Date.now = () => clock * 1000 + 500;
    window.decodes = 0;
    const decode = window.createImageBitmap;
    window.createImageBitmap = function (...parts) {
      ++window.decodes;
      return decode.apply(this, parts);
    };
  }, epoch);
  await page.goto(pathToFileURL(pagePath).href);
  await WaitReady(page);
  return page;
}

// A page as on first start: the pages of a run share one store, so it is emptied first.
async function OpenFreshPage() {
  const page = await OpenPage();
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await WaitReady(page);
  return page;
}

function SizeRow(page) {
  return page.$eval("#size", (list) => list.selectedIndex);
}

function CanvasSize(page) {
  return page.$eval("#preview-canvas", (canvas) => [canvas.width, canvas.height]);
}

function WaitReady(page) {
  return page.waitForFunction(() => document.getElementById("app").dataset.state === "ready");
}

async function ChoosePicture(page, file) {
  const input = await page.$("#picture");
  await input.uploadFile(file);
  await page.waitForFunction((name) =>
    document.getElementById("app").dataset.state === "ready" &&
    document.getElementById("picture-name").textContent === name, {}, path.basename(file));
}

// Sets the options as a person would leave them, then waits for the preview to follow.
async function SetOptions(page, { depth, halftone, gamma, compression, size }) {
  await page.evaluate((options) => {
    const change = (element) => element.dispatchEvent(new Event("change", { bubbles: true }));
    const select = (id, index) => {
      const list = document.getElementById(id);
      list.selectedIndex = index;
      change(list);
    };
    select("depth", options.depth);
    select("compression", options.compression);
    select("size", options.size);
    const radio = document.querySelectorAll('input[name="halftone"]')[options.halftone];
    radio.checked = true;
    change(radio);
    const gammaBox = document.getElementById("gamma");
    gammaBox.value = options.gamma;
    change(gammaBox);
  }, { depth, halftone, gamma, compression, size: size ?? 0 });
  await WaitReady(page);
}

// Presses Convert (or runs `press`) and answers the downloaded file's name and bytes.
async function Download(page, press = () => page.click("#convert")) {
  const folder = fs.mkdtempSync(path.join(work, "download-"));
  await browserSession.send("Browser.setDownloadBehavior",
    { behavior: "allowAndName", downloadPath: folder, eventsEnabled: true });
  let name = "";
  const done = new Promise((resolve, reject) => {
    const begin = (event) => { name = event.suggestedFilename; };
    const progress = (event) => {
      if (event.state === "inProgress")
        return;
      browserSession.off("Browser.downloadWillBegin", begin);
      browserSession.off("Browser.downloadProgress", progress);
      if (event.state === "completed")
        resolve(path.join(folder, event.guid));
      else
        reject(new Error(`download ${event.state}`));
    };
    browserSession.on("Browser.downloadWillBegin", begin);
    browserSession.on("Browser.downloadProgress", progress);
  });
  await press();
  // A download that has not begun after a while is asked for once more, as a person clicks
  // Convert again; one that still does not come fails the test instead of holding it.
  const waited = (ms) => new Promise((resolve) => setTimeout(() => resolve(""), ms));
  let file = await Promise.race([done, waited(20000)]);
  if (!file && !name) {
    await press();
    file = await Promise.race([done, waited(60000)]);
  } else if (!file) {
    file = await Promise.race([done, waited(60000)]);
  }
  if (!file)
    throw new Error("no download came");
  return { name, bytes: fs.readFileSync(file) };
}

function CliConvert(input, { depth, halftone, gamma, compression }) {
  const output = path.join(work, `cli-${depth}-${halftone}-${compression}.pdb`);
  execFileSync(cliPath, ["convert", input, "-o", output, "--depth", kDepths[depth],
    "--dither", kHalftones[halftone], "--compression", kCompressions[compression], "--gamma", gamma],
  { env: { ...process.env, SOURCE_DATE_EPOCH: String(kEpoch) } });
  return fs.readFileSync(output);
}

// The command-line tool's database for `input` fitted into size list row `size`.
function CliFitConvert(input, options) {
  const [width, height] = kFitBoxes[options.size];
  const output = path.join(work, `cli-fit-${options.size}-${path.basename(input)}.pdb`);
  execFileSync(cliPath, ["convert", input, "-o", output, "--depth", kDepths[options.depth],
    "--dither", kHalftones[options.halftone], "--compression", kCompressions[options.compression],
    "--gamma", options.gamma, "--fit", `${width}x${height}`],
  { env: { ...process.env, SOURCE_DATE_EPOCH: String(kEpoch) } });
  return fs.readFileSync(output);
}

// The tool's refusal of `input` fitted to 160 x 160, without the path it starts with; ""
// when the tool converts it (a picture read in part is kept).
function ToolRefusal(input) {
  const run = spawnSync(cliPath, ["convert", input, "-o", path.join(work, "refused.pdb"), "--fit", "160x160"],
    { encoding: "utf8" });
  if (run.status === 0)
    return "";
  const line = run.stderr.trim();
  assert.ok(line.startsWith(`${input}: `), line);
  return line.slice(input.length + 2);
}

// The width and height in a database's one image record: the record follows the 78-byte
// header, one 8-byte entry and two zero bytes; its sides sit at bytes 54 and 56 of it.
function RecordSize(database) {
  const record = database.subarray(88);
  return [record.readUInt16BE(54), record.readUInt16BE(56)];
}

function TextOf(page, id) {
  return page.$eval(`#${id}`, (element) => element.textContent);
}

// Whether the error line and the drop hint can be seen, each inside the preview's pane.
function ShownInPreview(page) {
  return page.evaluate(() => {
    const pane = document.getElementById("viewport").getBoundingClientRect();
    const seen = (id) => {
      const element = document.getElementById(id);
      const box = element.getBoundingClientRect();
      return getComputedStyle(element).display !== "none" && box.width > 0 && box.height > 0 &&
        box.top >= pane.top - 1 && box.bottom <= pane.bottom + 1 && box.left >= pane.left - 1 &&
        box.right <= pane.right + 1;
    };
    return { error: seen("error"), dropHint: seen("drop-hint") };
  });
}


// ---- fixtures: headers that claim more than they hold ----

function Be16(value) {
  const bytes = Buffer.alloc(2);
  bytes.writeUInt16BE(value);
  return bytes;
}

function JpegSegment(marker, body) {
  return Buffer.concat([Buffer.from([0xff, marker]), Be16(body.length + 2), body]);
}

// A JPEG whose frame (`frameMarker`: 0xc0 baseline, 0xc2 progressive) claims width x height
// in `components` components, of which its first scan holds `inScan`, with a few bytes of
// scan data. A decoder that believes a multi-scan frame keeps a coefficient buffer of the
// whole claim.
function ClaimingJpeg(frameMarker, width, height, components = 1, inScan = components) {
  const frameComponents = Array.from({ length: components }, (_, i) => [i + 1, 0x11, 0]).flat();
  const scanComponents = Array.from({ length: inScan }, (_, i) => [i + 1, 0]).flat();
  return Buffer.concat([
    Buffer.from([0xff, 0xd8]),
    JpegSegment(0xdb, Buffer.concat([Buffer.from([0]), Buffer.alloc(64, 1)])),
    JpegSegment(frameMarker, Buffer.concat([Buffer.from([8]), Be16(height), Be16(width),
      Buffer.from([components, ...frameComponents])])),
    JpegSegment(0xc4, Buffer.concat([Buffer.from([0, 1]), Buffer.alloc(15), Buffer.from([0])])),
    JpegSegment(0xda, Buffer.from([inScan, ...scanComponents, 0, 63, 0])),
    Buffer.alloc(8, 0x55),
    Buffer.from([0xff, 0xd9]),
  ]);
}

// The 144-byte kind: progressive, gray, 16384 x 16384 claimed.
function ProgressiveJpeg(width, height) {
  return ClaimingJpeg(0xc2, width, height);
}

// `jpeg` with `count` APP2 segments of 65533 bytes after its start, so that its frame
// header lies past the first 256 KB.
function WithLargeProfile(jpeg, count) {
  const segments = Array.from({ length: count }, () => JpegSegment(0xe2, Buffer.alloc(65531, 0x20)));
  return Buffer.concat([jpeg.subarray(0, 2), ...segments, jpeg.subarray(2)]);
}

function PngHeaderOnly(width, height) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    PngChunk("IHDR", header), PngChunk("IEND", Buffer.alloc(0))]);
}

function BmpHeaderOnly(width, height) {
  const bytes = Buffer.alloc(54 + 16);
  bytes.write("BM", 0, "latin1");
  bytes.writeUInt32LE(bytes.length, 2);
  bytes.writeUInt32LE(54, 10);
  bytes.writeUInt32LE(40, 14);
  bytes.writeInt32LE(width, 18);
  bytes.writeInt32LE(height, 22);
  bytes.writeUInt16LE(1, 26);
  bytes.writeUInt16LE(24, 28);
  return bytes;
}

function GifHeaderOnly(width, height) {
  const bytes = Buffer.alloc(13 + 10 + 1);
  bytes.write("GIF89a", 0, "latin1");
  bytes.writeUInt16LE(width, 6);
  bytes.writeUInt16LE(height, 8);
  bytes[13] = 0x2c;
  bytes.writeUInt16LE(width, 13 + 5);
  bytes.writeUInt16LE(height, 13 + 7);
  bytes[23] = 0x3b;
  return bytes;
}

// An extended WebP file whose canvas is width x height, and nothing else.
function WebpCanvasOnly(width, height) {
  const bytes = Buffer.alloc(30);
  bytes.write("RIFF", 0, "latin1");
  bytes.writeUInt32LE(22, 4);
  bytes.write("WEBPVP8X", 8, "latin1");
  bytes.writeUInt32LE(10, 16);
  bytes.writeUIntLE(width - 1, 24, 3);
  bytes.writeUIntLE(height - 1, 27, 3);
  return bytes;
}

// A small JPEG encoded by the browser.
async function BrowserJpeg(width, height) {
  const page = await browser.newPage();
  try {
    const base64 = await page.evaluate(async (w, h) => {
      const canvas = new OffscreenCanvas(w, h);
      const context = canvas.getContext("2d");
      context.fillStyle = "#8a6";
      context.fillRect(0, 0, w, h);
      context.fillStyle = "#224";
      context.fillRect(w / 4, h / 4, w / 2, h / 2);
      const bytes = new Uint8Array(await (await canvas.convertToBlob({ type: "image/jpeg" })).arrayBuffer());
      return btoa(String.fromCharCode(...bytes));
    }, width, height);
    return Buffer.from(base64, "base64");
  } finally {
    await page.close();
  }
}

async function ChooseFiles(page, files) {
  const input = await page.$("#picture");
  await input.uploadFile(...files);
  await page.waitForFunction((label) =>
    document.getElementById("app").dataset.state === "ready" &&
    document.getElementById("picture-name").textContent === label, {}, `${files.length} pictures`);
}

// Presses Convert for a batch and answers the .zip's name, its files and the summary.
async function RunBatch(page) {
  const download = await Download(page);
  await page.waitForFunction(() => !document.getElementById("summary").hidden &&
    document.getElementById("app").dataset.state === "ready");
  const summary = await page.evaluate(() => ({
    line: document.getElementById("summary-line").textContent,
    renamed: [...document.querySelectorAll("#summary-renamed li")].map((item) => item.textContent),
    refused: [...document.querySelectorAll("#summary-refused li")].map((item) => item.textContent),
    lacking: [...document.querySelectorAll("#summary-lacking li")].map((item) => item.textContent),
    progressShown: !document.getElementById("batch").hidden,
  }));
  const files = Object.fromEntries(Object.entries(unzipSync(new Uint8Array(download.bytes)))
    .map(([name, bytes]) => [name, Buffer.from(bytes)]));
  return { name: download.name, files, summary };
}

// The creation, modification and backup dates of a database: seconds since 1904.
function DatabaseDates(database) {
  return [database.readUInt32BE(36), database.readUInt32BE(40), database.readUInt32BE(44)];
}

before(async () => {
  assert.ok(fs.existsSync(pagePath), `${pagePath} is missing: run scripts/web.sh`);
  assert.ok(fs.existsSync(cliPath), `${cliPath} is missing: build quillmark-cli`);
  work = fs.mkdtempSync(path.join(os.tmpdir(), "quillmark-web-"));
  browser = await puppeteer.launch({
    executablePath: browserPath,
    userDataDir: path.join(work, "profile"),
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  browserSession = await browser.target().createCDPSession();
  const sample = ReadSampleRgb();
  samplePng = path.join(work, "sample.png");
  WritePng(samplePng, sample.width, sample.height, sample.rgb);
});

after(async () => {
  await browser?.close();
  if (work)
    fs.rmSync(work, { recursive: true, force: true });
});

test("every depth and compression gives the command-line tool's bytes", async (t) => {
  const page = await OpenPage();
  const started = performance.now();
  await ChoosePicture(page, samplePng);
  const first = await Download(page);
  t.diagnostic(`320 x 240 PNG, choosing to the download's bytes: ${Math.round(performance.now() - started)} ms`);
  assert.equal(first.name, "sample.pdb");
  assert.equal(await TextOf(page, "picture-size"), "320 x 240");
  assert.equal(await page.$eval("#title", (box) => box.value), "sample");

  const gammas = ["1.2", "0.2", "2.0", "0.75", "1.0"];
  let caseNumber = 0;
  for (let depth = 0; depth < 3; ++depth) {
    for (let compression = 0; compression < 3; ++compression) {
      // The halftoning and gamma change from case to case too, so each is covered.
      const options = { depth, compression, halftone: caseNumber % 3, gamma: gammas[caseNumber % gammas.length] };
      ++caseNumber;
      await SetOptions(page, options);
      const download = await Download(page);
      const expected = CliConvert(samplePng, options);
      assert.ok(download.bytes.equals(expected),
        `${kDepths[depth]} ${kCompressions[compression]} ${kHalftones[options.halftone]} gamma ${options.gamma}: ` +
        `page ${download.bytes.length} bytes, command line ${expected.length}`);
    }
  }
  await page.close();
});

test("a name of 40 accented letters keeps all 40 in the title, and the bytes are the tool's", async () => {
  const page = await OpenPage();
  // Two bytes each in UTF-8: a cut by bytes would keep 31 of them.
  const name = `${"\u00e9".repeat(40)}.png`;
  const file = path.join(work, name);
  fs.copyFileSync(samplePng, file);
  await ChoosePicture(page, file);
  const title = await page.$eval("#title", (box) => box.value);
  assert.equal([...title].length, 40);
  assert.equal(title, "\u00e9".repeat(40));
  // The tool proposes the same title, so the download is its bytes.
  const options = { depth: 1, halftone: 2, gamma: "1.2", compression: 1 };
  await SetOptions(page, options);
  const download = await Download(page);
  assert.ok(download.bytes.equals(CliConvert(file, options)),
    `page ${download.bytes.length} bytes, command line ${CliConvert(file, options).length}`);
  // The limit on the title box is the engine's.
  assert.equal(await page.$eval("#title", (box) => box.maxLength), 63);
  await page.close();
});

test("the file picker offers the pictures of the engine's format table, as the tool's help lists them", async () => {
  const page = await OpenPage();
  const help = execFileSync(cliPath, ["convert", "--help"], { encoding: "utf8" });
  const listed = help.match(/Converts each picture \(([^)]*), or an\n/)[1].split(", ");
  const accept = (await page.$eval("#picture", (input) => input.accept)).split(",");
  assert.deepEqual(accept.filter((item) => item.startsWith(".")), listed);
  assert.ok(accept.includes("image/jpeg"), accept.join(","));
  // The page converts pictures; it does not open image databases.
  assert.ok(!accept.some((item) => item.includes("pdb") || item.includes("palm")), accept.join(","));
  await page.close();
});

test("the preview shows the levels in true grays at 1:1", async () => {
  const page = await OpenPage();
  await ChoosePicture(page, samplePng);
  for (const [depth, grays] of [[0, [0, 255]], [1, [0, 85, 170, 255]], [2, Array.from({ length: 16 }, (_, i) => i * 17)]]) {
    await SetOptions(page, { depth, halftone: 2, gamma: "1.2", compression: 1 });
    const seen = await page.evaluate(() => {
      const canvas = document.getElementById("preview-canvas");
      const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
      const values = new Set();
      for (let i = 0; i < data.length; i += 4) {
        if (data[i] !== data[i + 1] || data[i] !== data[i + 2])
          return { gray: false };
        values.add(data[i]);
      }
      return { gray: true, width: canvas.width, height: canvas.height, values: [...values].sort((a, b) => a - b) };
    });
    assert.ok(seen.gray, "every preview pixel is a gray");
    assert.deepEqual([seen.width, seen.height], [320, 240]);
    // The sample runs from black to white, so error diffusion uses every level.
    assert.deepEqual(seen.values, grays);
  }
  await page.close();
});

test("a picture too large at Original size switches to a fit size; Original size then refuses it", async () => {
  const page = await OpenFreshPage();
  const cases = [
    // 131406 pixels; on first start the fit size is 160 x 160.
    { name: "363x362.png", width: 363, height: 362, refused: true, label: `363 x 362 ${kArrow} 160 x 160` },
    // Few pixels, too tall for the record.
    { name: "1x70000.png", width: 1, height: 70000, refused: true, label: `1 x 70000 ${kArrow} 1 x 160` },
    // 131044 pixels: it fits, and keeps Original size.
    { name: "362x362.png", width: 362, height: 362, refused: false, label: "362 x 362" },
  ];
  const options = { depth: 1, halftone: 2, gamma: "1.2", compression: 2, size: 0 };
  for (const c of cases) {
    await SetOptions(page, options);
    const file = path.join(work, c.name);
    WritePng(file, c.width, c.height, PatternRgb(c.width, c.height));
    await ChoosePicture(page, file);
    assert.equal(await TextOf(page, "picture-size"), c.label, c.name);
    assert.equal(await TextOf(page, "error"), "", c.name);
    if (c.refused) {
      assert.equal(await SizeRow(page), 1, c.name);
      assert.equal(await TextOf(page, "status"), "Too large at its own size: fitted to 160 x 160", c.name);
      // The size a person picks back is refused by the preview and by Convert alike.
      await SetOptions(page, options);
      assert.equal(await TextOf(page, "picture-size"), `${c.width} x ${c.height}`, c.name);
      assert.equal(await TextOf(page, "error"), kTooLargeChooseFit, c.name);
      assert.deepEqual(await CanvasSize(page), [0, 0], c.name);
      await page.$eval("#error", (line) => { line.textContent = ""; });
      await page.click("#convert");
      await page.waitForFunction(() => document.getElementById("error").textContent !== "");
      assert.equal(await TextOf(page, "error"), kTooLargeChooseFit, c.name);
      // Back at a fit size the preview returns and the refusal goes.
      await SetOptions(page, { ...options, size: 1 });
      assert.equal(await TextOf(page, "error"), "", c.name);
      assert.notDeepEqual(await CanvasSize(page), [0, 0], c.name);
    } else {
      assert.equal(await SizeRow(page), 0, c.name);
      assert.equal(await TextOf(page, "status"), "", c.name);
      const download = await Download(page);
      assert.ok(download.bytes.equals(CliConvert(file, options)), c.name);
      assert.equal(await TextOf(page, "error"), "");
    }
  }
  await page.close();
});

test("a 4000 x 3000 JPEG chosen at Original size takes the fit size last used, remembered", async (t) => {
  const photo = path.join(work, "photo.jpg");
  await WritePhotoJpeg(photo);
  const page = await OpenFreshPage();
  // Fit 320 x 320 was used last, and Original size chosen after it; a later visit keeps both.
  await SetOptions(page, { depth: 1, halftone: 2, gamma: "1.2", compression: 1, size: 2 });
  await SetOptions(page, { depth: 1, halftone: 2, gamma: "1.2", compression: 1, size: 0 });
  await page.reload();
  await WaitReady(page);
  const started = performance.now();
  await ChoosePicture(page, photo);
  t.diagnostic(`4000 x 3000 JPEG, choosing to the fitted preview: ${Math.round(performance.now() - started)} ms`);
  assert.equal(await SizeRow(page), 2);
  assert.equal(await TextOf(page, "status"), "Too large at its own size: fitted to 320 x 320");
  assert.equal(await TextOf(page, "picture-size"), `4000 x 3000 ${kArrow} 320 x 240`);
  assert.deepEqual(await CanvasSize(page), [320, 240]);
  // At Original size it is refused, by the preview and at Convert.
  await SetOptions(page, { depth: 1, halftone: 2, gamma: "1.2", compression: 1, size: 0 });
  assert.equal(await TextOf(page, "picture-size"), "4000 x 3000");
  assert.equal(await TextOf(page, "error"), kTooLargeChooseFit);
  assert.deepEqual(await CanvasSize(page), [0, 0]);
  await page.click("#convert");
  await page.waitForFunction(() => document.getElementById("error").textContent !== "");
  assert.equal(await TextOf(page, "error"), kTooLargeChooseFit);
  await page.close();
});

test("a 4000 x 3000 JPEG fitted to 160 x 160 gives a 160 x 120 database", async (t) => {
  const photo = path.join(work, "photo-fit.jpg");
  await WritePhotoJpeg(photo);
  const page = await OpenPage();
  // The size is chosen first, as someone converting photos for the handheld leaves it.
  await SetOptions(page, { depth: 1, halftone: 2, gamma: "1.2", compression: 1, size: 1 });
  const started = performance.now();
  const download = await Download(page, async () => {
    await ChoosePicture(page, photo);
    await page.click("#convert");
  });
  t.diagnostic(`4000 x 3000 JPEG fitted to 160 x 160, choosing to the download's bytes: ` +
    `${Math.round(performance.now() - started)} ms`);
  assert.equal(await TextOf(page, "picture-size"), `4000 x 3000 ${kArrow} 160 x 120`);
  assert.deepEqual(RecordSize(download.bytes), [160, 120]);
  assert.deepEqual(await page.$eval("#preview-canvas", (canvas) => [canvas.width, canvas.height]), [160, 120]);
  assert.equal(await TextOf(page, "error"), "");
  await page.close();
});

test("fitted PNGs give the desktop's bytes", async () => {
  const page = await OpenPage();
  const large = path.join(work, "large.png");
  WritePng(large, 1200, 900, PatternRgb(1200, 900));
  const tall = path.join(work, "tall.png");
  WritePng(tall, 250, 700, PatternRgb(250, 700));
  const cases = [
    // A large shrink (area averaging first), the sample halved, a tall picture limited by
    // its height, and a picture that already fits its box and keeps its size.
    { file: large, size: 1, depth: 2, halftone: 2, compression: 2, gamma: "1.2", sides: [160, 120] },
    { file: samplePng, size: 1, depth: 1, halftone: 1, compression: 1, gamma: "0.8", sides: [160, 120] },
    // 114 x 320, its rows padded to whole 16-bit words in the record.
    { file: tall, size: 2, depth: 0, halftone: 2, compression: 0, gamma: "1.5", sides: [128, 320] },
    { file: samplePng, size: 2, depth: 2, halftone: 0, compression: 1, gamma: "1.0", sides: [320, 240] },
  ];
  for (const c of cases) {
    await SetOptions(page, c);
    await ChoosePicture(page, c.file);
    const download = await Download(page);
    const expected = CliFitConvert(c.file, c);
    const label = `${path.basename(c.file)} fitted to ${kFitBoxes[c.size].join(" x ")}`;
    assert.deepEqual(RecordSize(download.bytes), c.sides, label);
    assert.ok(download.bytes.equals(expected),
      `${label}: page ${download.bytes.length} bytes, desktop ${expected.length}`);
  }
  await page.close();
});

test("every format the desktop reads gives the tool's bytes, at its own size and fitted, alone and in a batch", async () => {
  const folder = fs.mkdtempSync(path.join(work, "formats-"));
  const files = WriteEveryFormat(folder);
  const page = await OpenPage();
  const settings = [
    { size: 0, depth: 1, halftone: 2, compression: 1, gamma: "1.2" },
    { size: 1, depth: 2, halftone: 0, compression: 2, gamma: "0.8" },
  ];
  for (const options of settings) {
    const expected = (file) => (options.size === 0 ? CliConvert(file, options) : CliFitConvert(file, options));
    await SetOptions(page, options);
    for (const file of files) {
      const label = `${path.basename(file)} at size row ${options.size}`;
      await ChoosePicture(page, file);
      assert.equal(await TextOf(page, "error"), "", label);
      const download = await Download(page);
      const want = expected(file);
      assert.ok(download.bytes.equals(want), `${label}: page ${download.bytes.length} bytes, tool ${want.length}`);
    }
    const batch = await (async () => {
      await ChooseFiles(page, files);
      return RunBatch(page);
    })();
    assert.deepEqual(batch.summary.refused, [], `batch at size row ${options.size}`);
    for (const file of files) {
      const entry = `${path.basename(file).replace(/\.[^.]+$/, "")}.pdb`;
      assert.ok(batch.files[entry]?.equals(expected(file)), `${entry} in the batch at size row ${options.size}`);
    }
  }
  // The turned JPEG stands upright, as the tool turns it.
  await SetOptions(page, settings[0]);
  await ChoosePicture(page, files[2]);
  assert.equal(await TextOf(page, "picture-size"), "200 x 300");
  await page.close();
});

test("an AVIF is decoded by the browser, which the page says, and converted to the tool's size, alone and in a batch", async () => {
  const folder = fs.mkdtempSync(path.join(work, "avif-"));
  const png = path.join(folder, "plain.png");
  WritePng(png, 300, 200, PatternRgb(300, 200));
  const avif = path.join(folder, "photo.avif");
  execFileSync("heif-enc", ["-A", "-q", "60", png, "-o", avif], { stdio: "ignore" });
  const page = await OpenPage();
  const options = { size: 1, depth: 2, halftone: 0, compression: 0, gamma: "1.0" };
  await SetOptions(page, options);
  await ChoosePicture(page, avif);
  assert.equal(await TextOf(page, "error"), "");
  assert.equal(await TextOf(page, "picture-size"), `300 x 200 ${kArrow} 160 x 107`);
  assert.match(await TextOf(page, "status"), /AVIF is decoded by the browser/);
  const download = await Download(page);
  const tool = CliFitConvert(avif, options);
  // Another decoder: the pixels may differ, never the size or the layout of the database.
  assert.equal(download.bytes.length, tool.length);
  assert.deepEqual(RecordSize(download.bytes), RecordSize(tool));
  await ChooseFiles(page, [png, avif]);
  const batch = await RunBatch(page);
  assert.deepEqual(batch.summary.refused, []);
  assert.deepEqual(RecordSize(batch.files["photo.pdb"]), RecordSize(tool));
  await page.close();
});

test("a dropped picture opens like a chosen one, and the preview pans when dragged", async () => {
  const page = await OpenPage();
  // Fit 160 x 160 used last, then Original size: the large picture dropped takes the fit.
  await SetOptions(page, { depth: 1, halftone: 2, gamma: "1.2", compression: 1, size: 1 });
  await SetOptions(page, { depth: 1, halftone: 2, gamma: "1.2", compression: 1, size: 0 });
  const file = path.join(work, "wide.png");
  WritePng(file, 1200, 900, PatternRgb(1200, 900));
  const bytes = fs.readFileSync(file).toString("base64");
  await page.evaluate((base64) => {
    const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([data], "wide.png", { type: "image/png" }));
    const target = document.getElementById("viewport");
    target.dispatchEvent(new DragEvent("dragover", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    target.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, bytes);
  await page.waitForFunction((label) => document.getElementById("app").dataset.state === "ready" &&
    document.getElementById("picture-size").textContent === label, {}, `1200 x 900 ${kArrow} 160 x 120`);
  assert.equal(await page.$eval("#title", (box) => box.value), "wide");
  assert.equal(await SizeRow(page), 1);
  assert.equal(await TextOf(page, "status"), "Too large at its own size: fitted to 160 x 160");

  // A 320 x 240 preview in a pane made small, as a narrow window makes it, to pan.
  await SetOptions(page, { depth: 1, halftone: 2, gamma: "1.2", compression: 1, size: 2 });
  assert.deepEqual(await CanvasSize(page), [320, 240]);
  await page.$eval("#viewport", (view) => { view.style.width = "100px"; view.style.height = "100px"; });

  const box = await (await page.$("#viewport")).boundingBox();
  const start = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(start.x - 150, start.y - 40, { steps: 5 });
  await page.mouse.move(start.x - 200, start.y - 100, { steps: 5 });
  await page.mouse.up();
  const scroll = () => page.$eval("#viewport", (view) => [view.scrollLeft, view.scrollTop]);
  assert.deepEqual(await scroll(), [200, 100]);
  // The arrow keys move it too, once the pane has the focus.
  await page.focus("#viewport");
  await page.keyboard.press("ArrowRight");
  // The browser animates a scroll by key, so the new offset arrives a few frames later.
  const moved = await page.waitForFunction(() => document.getElementById("viewport").scrollLeft > 200,
    { timeout: 2000 }).then(() => true, () => false);
  const [left] = await scroll();
  assert.ok(moved, `scrolled to ${left} by the arrow key`);
  await page.close();
});

test("a file that is not a picture is refused in the tool's words over the preview, and nothing of the last picture stays", async () => {
  const page = await OpenPage();
  const sample = fs.readFileSync(samplePng);
  // A sound header whose pixels the browser cannot decode: the header passes, the decoder
  // refuses.
  const badData = Buffer.concat([sample.subarray(0, 33), PngChunk("IDAT", Buffer.from("not deflate data")),
    PngChunk("IEND", Buffer.alloc(0))]);
  const cases = [
    { name: "broken.png", bytes: Buffer.concat([sample.subarray(0, 8), Buffer.from("not a picture")]) },
    { name: "notes.txt", bytes: Buffer.from("shopping list\n".repeat(20)) },
    { name: "empty.png", bytes: Buffer.alloc(0) },
    { name: "bad-data.png", bytes: badData },
  ];
  for (const c of cases) {
    await ChoosePicture(page, samplePng);
    assert.equal(await page.$eval("#title", (box) => box.value), "sample", c.name);
    const file = path.join(work, c.name);
    fs.writeFileSync(file, c.bytes);
    await ChoosePicture(page, file);
    assert.match(await TextOf(page, "error"), /^Fail to open the input file: /, c.name);
    assert.equal(await TextOf(page, "error"), ToolRefusal(file), c.name);
    assert.equal(await TextOf(page, "picture-size"), "", c.name);
    // The title was the last picture's: it goes with it.
    assert.equal(await page.$eval("#title", (box) => box.value), "", c.name);
    assert.equal(await page.$eval("#convert", (button) => button.disabled), true, c.name);
    assert.deepEqual(await CanvasSize(page), [0, 0], c.name);
    assert.deepEqual(await ShownInPreview(page), { error: true, dropHint: false }, c.name);
  }
  await page.close();
});

test("options are remembered, and a stored value outside its list reads as the default", async () => {
  const page = await OpenPage();
  // The pages of this run share one store; the first start is a page that finds it empty.
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await WaitReady(page);
  const read = () => page.evaluate(() => ({
    depth: document.getElementById("depth").selectedIndex,
    halftone: [...document.querySelectorAll('input[name="halftone"]')].findIndex((radio) => radio.checked),
    gamma: document.getElementById("gamma").value,
    compression: document.getElementById("compression").selectedIndex,
    size: document.getElementById("size").selectedIndex,
  }));
  assert.deepEqual(await read(), { depth: 1, halftone: 2, gamma: "1.2", compression: 1, size: 0 }, "first start");
  const chosen = { depth: 2, halftone: 1, gamma: "0.8", compression: 2, size: 2 };
  await SetOptions(page, chosen);
  await page.reload();
  await WaitReady(page);
  assert.deepEqual(await read(), chosen);
  // The fit size last used is kept beside them.
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem("quillmark.options")).lastFit), 2);
  await page.evaluate(() => localStorage.setItem("quillmark.options",
    JSON.stringify({ depth: 7, halftone: -1, gamma: "1.5", compression: "2", size: 1.5 })));
  await page.reload();
  await WaitReady(page);
  assert.deepEqual(await read(), { depth: 1, halftone: 2, gamma: "1.5", compression: 1, size: 0 });
  await page.close();
});

test("a gamma outside 0.2 to 2.0 is refused at Convert, with the focus in its box", async () => {
  const page = await OpenPage();
  await ChoosePicture(page, samplePng);
  for (const gamma of ["2.1", "0.1", "abc", ""]) {
    await page.$eval("#gamma", (box, value) => { box.value = value; }, gamma);
    await page.click("#convert");
    assert.equal(await TextOf(page, "error"), "Please enter a number from 0.2 to 2.0.", `gamma "${gamma}"`);
    assert.equal(await page.evaluate(() => document.activeElement.id), "gamma");
  }
  await page.close();
});

test("keyboard: Enter in the title converts, with the title typed", async () => {
  const page = await OpenPage();
  await ChoosePicture(page, samplePng);
  await page.focus("#title");
  await page.keyboard.down("Control");
  await page.keyboard.press("a");
  await page.keyboard.up("Control");
  await page.keyboard.type("Kitchen Sink");
  const download = await Download(page, () => page.keyboard.press("Enter"));
  assert.equal(download.name, "sample.pdb");
  assert.equal(download.bytes.subarray(0, 13).toString("latin1"), "Kitchen Sink\0");
  // Every control can be reached by its label.
  const unlabelled = await page.evaluate(() => [...document.querySelectorAll("input, select")]
    .filter((control) => control.labels.length === 0).map((control) => control.id || control.name));
  assert.deepEqual(unlabelled, []);
  await page.close();
});

test("a picture whose header claims too much gets the tool's answer in the tool's words, and the browser decodes nothing", async () => {
  const page = await OpenPage();
  const tooLarge = "Fail to open the input file: too large to load";
  const notPicture = "Fail to open the input file: not a picture";
  // `refusal`: what the tool says, when it is known beforehand; the page must say what the
  // tool says in every case, since it runs the tool's own readers and limits.
  const cases = [
    // 16384 x 16384 of coefficients is beyond what any load affords.
    { name: "progressive.jpg", bytes: ProgressiveJpeg(16384, 16384), refusal: tooLarge },
    { name: "progressive-8000.jpg", bytes: ProgressiveJpeg(8000, 8000), refusal: tooLarge },
    // Three components, the first scan holding one: several scans without being progressive,
    // so the whole coefficient image is held, as for a progressive one.
    { name: "scans.jpg", bytes: ClaimingJpeg(0xc0, 8000, 8000, 3, 1), refusal: tooLarge },
    { name: "baseline.jpg", bytes: ClaimingJpeg(0xc0, 10000, 10000) },
    { name: "huge.png", bytes: PngHeaderOnly(12000, 12000) },
    { name: "huge.bmp", bytes: BmpHeaderOnly(20000, -20000) },
    { name: "huge.gif", bytes: GifHeaderOnly(65535, 65535), refusal: tooLarge },
    { name: "huge.webp", bytes: WebpCanvasOnly(16384, 16384) },
    // The frame header lies past the first bytes read, and is found all the same.
    { name: "profiled.jpg", bytes: WithLargeProfile(ClaimingJpeg(0xc0, 10000, 10000), 5) },
    { name: "zero.png", bytes: PngHeaderOnly(0, 10), refusal: notPicture },
    { name: "no-frame.jpg", bytes: Buffer.from([0xff, 0xd8, 0xff, 0xd9]), refusal: notPicture },
  ];
  for (const c of cases) {
    const file = path.join(work, c.name);
    fs.writeFileSync(file, c.bytes);
    await ChoosePicture(page, file);
    const shown = await TextOf(page, "error");
    assert.equal(shown, ToolRefusal(file), `${c.name}: the tool's words`);
    if (c.refusal)
      assert.equal(shown, c.refusal, c.name);
    assert.equal(await page.evaluate(() => window.decodes), 0, `${c.name} went to the browser's decoder`);
  }
  // A sound JPEG whose frame header lies as far in is read and decoded as any other, by the
  // engine's reader.
  const profiled = path.join(work, "profiled-small.jpg");
  fs.writeFileSync(profiled, WithLargeProfile(await BrowserJpeg(64, 48), 5));
  await ChoosePicture(page, profiled);
  assert.equal(await TextOf(page, "error"), "");
  assert.equal(await TextOf(page, "picture-size"), "64 x 48");
  assert.equal(await page.evaluate(() => window.decodes), 0);
  await page.close();
});

test("a date past 2040 reaches the engine whole, which stores the field's last date", async () => {
  // 2^32 seconds after 1970 would wrap to a date in 1970 in 32 bits; 10^11 is past any
  // 32-bit count. The field counts seconds from 1904 in 32 bits and ends in February 2040.
  const kLastDate = 0xffffffff;
  for (const epoch of [3000000000, 4294967296, 100000000000]) {
    const page = await OpenPage(epoch);
    await ChoosePicture(page, samplePng);
    const download = await Download(page);
    assert.deepEqual(DatabaseDates(download.bytes), [kLastDate, kLastDate, kLastDate], `clock at ${epoch}`);
    await page.close();
  }
  // Before 2040 the date is the clock's, as the tool writes it.
  const page = await OpenPage();
  await ChoosePicture(page, samplePng);
  const download = await Download(page);
  assert.deepEqual(DatabaseDates(download.bytes), Array(3).fill(kEpoch + 2082844800));
  await page.close();
});

test("a stored gamma is checked as typed input: the field marked, the reason shown, no preview until mended", async () => {
  // A tab before the number is refused, as the tool refuses it: the page reads the gamma with
  // the engine's own rule.
  for (const gamma of ["1e999", "abc", "9", "0.1", "\t1.2", "1,2"]) {
    const page = await OpenPage();
    await page.evaluate((value) => localStorage.setItem("quillmark.options", JSON.stringify({ gamma: value })), gamma);
    await page.reload();
    await WaitReady(page);
    const badGamma = "Please enter a number from 0.2 to 2.0.";
    assert.equal(await TextOf(page, "error"), badGamma, `gamma "${gamma}" on start`);
    assert.equal(await page.$eval("#gamma", (box) => box.getAttribute("aria-invalid")), "true", gamma);
    await ChoosePicture(page, samplePng);
    // Neither stuck at "Reading ..." nor silent: the reason stays until the gamma is mended.
    assert.equal(await TextOf(page, "status"), "", gamma);
    assert.equal(await TextOf(page, "error"), badGamma, `gamma "${gamma}" with a picture`);
    assert.equal(await page.$eval("#gamma", (box) => box.getAttribute("aria-invalid")), "true", gamma);
    assert.deepEqual(await CanvasSize(page), [0, 0], gamma);
    await SetOptions(page, { depth: 1, halftone: 2, gamma: "1.2", compression: 1 });
    assert.equal(await TextOf(page, "error"), "", gamma);
    assert.deepEqual(await CanvasSize(page), [320, 240], gamma);
    await page.evaluate(() => localStorage.clear());
    await page.close();
  }
});

test("the title box names the characters the handheld stores as '?'", async () => {
  const page = await OpenPage();
  await ChoosePicture(page, samplePng);
  const cases = [
    { title: "Caf\u00e9 \u20ac5", lacks: "" },
    { title: "Snow \u2603 and \u65e5\u672c \u2603", lacks: "Stored as '?': \u2603 \u65e5 \u672c" },
    { title: "What?", lacks: "" },
  ];
  for (const c of cases) {
    await page.$eval("#title", (box, value) => {
      box.value = value;
      box.dispatchEvent(new Event("input", { bubbles: true }));
    }, c.title);
    assert.equal(await TextOf(page, "title-lacks"), c.lacks, c.title);
  }
  await page.close();
});

test("at Original size a picture too large shows the refusal over the preview, above Convert on a phone", async () => {
  const file = path.join(work, "400x400.png");
  WritePng(file, 400, 400, PatternRgb(400, 400));
  for (const viewport of [{ width: 1000, height: 720 }, { width: 375, height: 667, isMobile: true }]) {
    const label = `${viewport.width} x ${viewport.height}`;
    const page = await OpenPage(kEpoch, viewport);
    await ChoosePicture(page, file);
    await SetOptions(page, { depth: 1, halftone: 2, gamma: "1.2", compression: 1, size: 0 });
    assert.equal(await TextOf(page, "error"), kTooLargeChooseFit, label);
    assert.deepEqual(await ShownInPreview(page), { error: true, dropHint: false }, label);
    // Seen on the first screen, without scrolling: the page starts at its top.
    const boxes = await page.evaluate(() => Object.fromEntries(["viewport", "error", "convert"].map((id) => {
      const box = document.getElementById(id).getBoundingClientRect();
      return [id, { top: box.top, bottom: box.bottom }];
    })));
    assert.equal(await page.evaluate(() => window.scrollY), 0, label);
    assert.ok(boxes.viewport.bottom <= viewport.height, `${label}: the preview ends at ${boxes.viewport.bottom}`);
    assert.ok(boxes.error.bottom <= viewport.height, `${label}: the refusal ends at ${boxes.error.bottom}`);
    if (viewport.width < 600) {
      assert.ok(boxes.viewport.bottom <= boxes.convert.top, `${label}: the preview comes before Convert`);
      fs.mkdirSync(shotsPath, { recursive: true });
      await page.screenshot({ path: path.join(shotsPath, "web-narrow-refusal.png") });
    }
    await page.close();
  }
});

test("several pictures make one .zip, with the refused listed with their reasons and a clashing name made unique", async () => {
  const page = await OpenPage();
  const options = { depth: 1, halftone: 2, gamma: "1.2", compression: 1, size: 0 };
  await SetOptions(page, options);
  const small = path.join(work, "small.png");
  WritePng(small, 100, 80, PatternRgb(100, 80));
  const big = path.join(work, "big.png");
  WritePng(big, 400, 400, PatternRgb(400, 400));
  const notes = path.join(work, "notes.txt");
  fs.writeFileSync(notes, "not a picture\n");
  // A second sample.png from another folder: the same title, so the same database name.
  fs.mkdirSync(path.join(work, "other"), { recursive: true });
  const otherSample = path.join(work, "other", "sample.png");
  fs.copyFileSync(small, otherSample);
  const snow = path.join(work, "snow \u2603.png");
  fs.copyFileSync(small, snow);
  const hostile = path.join(work, "claims-16384.jpg");
  fs.writeFileSync(hostile, ProgressiveJpeg(16384, 16384));
  await ChooseFiles(page, [samplePng, small, notes, big, hostile, otherSample, snow]);
  assert.match(await TextOf(page, "picture-size"), /^\d+ KB in all; the preview shows sample\.png$/);
  // Each picture takes its own title: the box is not for typing.
  assert.deepEqual(await page.$eval("#title", (box) => [box.disabled, box.value]), [true, ""]);
  assert.deepEqual(await CanvasSize(page), [320, 240], "the first is previewed");

  const batch = await RunBatch(page);
  fs.mkdirSync(shotsPath, { recursive: true });
  await page.screenshot({ path: path.join(shotsPath, "web-batch-summary.png"), fullPage: true });
  assert.equal(batch.name, "quillmark-pictures.zip");
  assert.equal(batch.summary.progressShown, false);
  assert.equal(batch.summary.line, "4 of 7 pictures converted into quillmark-pictures.zip.");
  assert.deepEqual(batch.summary.refused, [
    `notes.txt: ${ToolRefusal(notes)}`,
    `big.png: ${kTooLargeChooseFit}`,
    // At its own size the size guard refuses it from its header, as the tool does, before
    // the reader's budget is asked.
    `claims-16384.jpg: ${kTooLargeChooseFit}`,
  ]);
  assert.deepEqual(batch.summary.lacking, ["snow \u2603.png: Stored as '?': \u2603"]);
  assert.deepEqual(Object.keys(batch.files).sort(), ["sample 2.pdb", "sample.pdb", "small.pdb", "snow \u2603.pdb"]);
  assert.ok(batch.files["sample.pdb"].equals(CliConvert(samplePng, options)), "sample.pdb");
  assert.ok(batch.files["small.pdb"].equals(CliConvert(small, options)), "small.pdb");
  // The database takes the new name; its image keeps the title.
  assert.equal(DatabaseName(batch.files["sample 2.pdb"]), "sample 2");
  assert.ok(batch.files["sample 2.pdb"].includes(Buffer.from("sample\0")));
  assert.deepEqual(batch.summary.renamed,
    ['sample.png: renamed "sample 2": "sample" is taken; another picture writes "sample.pdb"']);
  // The pictures were read by the engine in the workers: the browser decoded none.
  assert.equal(await page.evaluate(() => window.decodes), 0);
  await page.close();
});

test("pictures dropped together make a batch as chosen ones do", async () => {
  const page = await OpenPage();
  await SetOptions(page, { depth: 2, halftone: 1, gamma: "1.0", compression: 2, size: 1 });
  const pictures = [["left.png", 200, 90], ["right.png", 90, 200]].map(([name, width, height]) => {
    const file = path.join(work, name);
    WritePng(file, width, height, PatternRgb(width, height));
    return { name, base64: fs.readFileSync(file).toString("base64"), file };
  });
  await page.evaluate((files) => {
    const transfer = new DataTransfer();
    for (const { name, base64 } of files)
      transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name, { type: "image/png" }));
    const target = document.getElementById("viewport");
    target.dispatchEvent(new DragEvent("dragover", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    target.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, pictures.map(({ name, base64 }) => ({ name, base64 })));
  await page.waitForFunction(() => document.getElementById("app").dataset.state === "ready" &&
    document.getElementById("picture-name").textContent === "2 pictures");
  const batch = await RunBatch(page);
  assert.equal(batch.summary.line, "2 of 2 pictures converted into quillmark-pictures.zip.");
  const options = { depth: 2, halftone: 1, gamma: "1.0", compression: 2, size: 1 };
  for (const { name, file } of pictures) {
    const entry = name.replace(".png", ".pdb");
    assert.ok(batch.files[entry].equals(CliFitConvert(file, options)), entry);
  }
  await page.close();
});

// Pictures dropped with names that would lead out of the folder, carry control characters
// or characters a memory card refuses, or are accented or emoji: the .zip's entries are
// cleaned as the HotSync folder's copies are, names that cleaning makes one stay two, and
// Debian's unzip, told the .zip was made on Unix, unpacks each name as it is.
test("a batch's .zip unpacks with unzip to clean names, accents and emoji whole", async () => {
  const page = await OpenPage();
  await SetOptions(page, { depth: 1, halftone: 2, gamma: "1.2", compression: 1, size: 1 });
  const png = fs.readFileSync(samplePng).toString("base64");
  const cases = [
    ["Caf\u00e9 du Commerce.png", "Caf\u00e9 du Commerce.pdb"],
    ["\u00c9t\u00e9 \u{1F600}.png", "\u00c9t\u00e9 \u{1F600}.pdb"],
    ["..\\..\\evil.png", "_._.._evil.pdb"],
    ["ctl\x1b[31m\tx.png", "ctl_[31m_x.pdb"],
    ["a:b*c?.png", "a_b_c_.pdb"],
    ["a_b_c_.png", "a_b_c_ 2.pdb"],
  ];
  await page.evaluate((names, base64) => {
    const transfer = new DataTransfer();
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    for (const name of names)
      transfer.items.add(new File([bytes], name, { type: "image/png" }));
    const target = document.getElementById("viewport");
    target.dispatchEvent(new DragEvent("dragover", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    target.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, cases.map(([name]) => name), png);
  await page.waitForFunction((label) => document.getElementById("app").dataset.state === "ready" &&
    document.getElementById("picture-name").textContent === label, {}, `${cases.length} pictures`);
  const download = await Download(page);
  await page.waitForFunction(() => !document.getElementById("summary").hidden);
  const place = fs.mkdtempSync(path.join(work, "unzip-"));
  const zip = path.join(place, "batch.zip");
  fs.writeFileSync(zip, download.bytes);
  const out = path.join(place, "out");
  const unzip = spawnSync("unzip", ["-o", zip, "-d", out], { encoding: "utf8" });
  assert.equal(unzip.status, 0, unzip.stderr);
  assert.doesNotMatch(unzip.stdout + unzip.stderr, /warning|skipping|backslash/i);
  assert.deepEqual(fs.readdirSync(place).sort(), ["batch.zip", "out"], "nothing unpacked beside the folder");
  assert.deepEqual(fs.readdirSync(out).sort(), cases.map(([, entry]) => entry).sort());
  // The central directory says Unix (3) made each entry, as a plain rw-r--r-- file.
  const listing = spawnSync("unzip", ["-Z", zip], { encoding: "utf8" });
  const entryLines = listing.stdout.split("\n").filter((line) => /\.pdb$/.test(line));
  assert.equal(entryLines.length, cases.length, listing.stdout);
  for (const line of entryLines)
    assert.match(line, /^-rw-r--r-- .* unx /, line);
  await page.close();
});

// The name a database carries in its header: the first 32 bytes, up to the zero, in
// Windows-1252 (here Latin-1, enough for the letters these tests use).
function DatabaseName(database) {
  const field = database.subarray(0, 32);
  return field.subarray(0, field.indexOf(0)).toString("latin1");
}

test("clashing database names within a batch are made unique by the engine and listed as renamed", async () => {
  const page = await OpenPage();
  await SetOptions(page, { depth: 0, halftone: 0, gamma: "1.0", compression: 0, size: 1 });
  const holiday = "Holiday in Provence 2023 - day";
  const accents = "\u00e9".repeat(33);
  const cases = [
    {
      name: "the same name from two folders",
      files: ["a/IMG_0001.png", "b/IMG_0001.png"],
      entries: { "IMG_0001.pdb": "IMG_0001", "IMG_0001 2.pdb": "IMG_0001 2" },
      renamed: ['IMG_0001.png: renamed "IMG_0001 2": "IMG_0001" is taken; another picture writes "IMG_0001.pdb"'],
    },
    {
      name: "three of one name, one in capitals",
      files: ["a/x.png", "b/x.png", "c/X.png"],
      entries: { "x.pdb": "x", "x 2.pdb": "x 2", "X 3.pdb": "X 3" },
      renamed: ['x.png: renamed "x 2": "x" is taken; another picture writes "x.pdb"',
        'X.png: renamed "X 3": "X" is taken; another picture writes "X.pdb"'],
    },
    {
      name: "titles alike in their first 31 characters keep their file names",
      files: [`a/${holiday} 1.png`, `a/${holiday} 2.png`],
      entries: { [`${holiday} 1.pdb`]: `${holiday} `, [`${holiday} 2.pdb`]: `${holiday.slice(0, 29)} 2` },
      renamed: [`${holiday} 2.png: renamed "${holiday.slice(0, 29)} 2": "${holiday} " is taken`],
    },
    {
      name: "the suffix cuts two-byte letters whole",
      files: [`a/${accents}1.png`, `a/${accents}2.png`],
      entries: { [`${accents}1.pdb`]: accents.slice(0, 31), [`${accents}2.pdb`]: `${accents.slice(0, 29)} 2` },
      renamed: [`${accents}2.png: renamed "${accents.slice(0, 29)} 2": "${accents.slice(0, 31)}" is taken`],
    },
  ];
  for (const c of cases) {
    const files = c.files.map((name, index) => {
      const file = path.join(work, "clash", String(cases.indexOf(c)), name);
      fs.mkdirSync(path.dirname(file), { recursive: true });
      WritePng(file, 20 + index, 10, PatternRgb(20 + index, 10));
      return file;
    });
    await ChooseFiles(page, files);
    const batch = await RunBatch(page);
    assert.deepEqual(batch.summary.renamed, c.renamed, c.name);
    assert.deepEqual(Object.keys(batch.files).sort(), Object.keys(c.entries).sort(), c.name);
    for (const [entry, databaseName] of Object.entries(c.entries))
      assert.equal(DatabaseName(batch.files[entry]), databaseName, `${c.name}: ${entry}`);
  }
  await page.close();
});

test("the page says what names the database, and refuses a title empty once trimmed", async () => {
  const page = await OpenPage();
  assert.equal(await TextOf(page, "title-hint"), "The database name is the title's first 31 characters.");
  await ChoosePicture(page, samplePng);
  for (const title of ["", "   ", "\u00a0\t "]) {
    await page.$eval("#title", (box, value) => { box.value = value; }, title);
    await page.click("#convert");
    assert.equal(await TextOf(page, "error"), "Enter a title", JSON.stringify(title));
    assert.equal(await page.evaluate(() => document.activeElement.id), "title");
    assert.equal(await page.$eval("#title", (box) => box.getAttribute("aria-invalid")), "true");
  }
  // A title with something in it converts, its spaces kept.
  await page.$eval("#title", (box) => { box.value = " Kitchen "; });
  const download = await Download(page);
  assert.equal(DatabaseName(download.bytes), " Kitchen ");
  await page.close();
});

test("a batch of 12 MP photos shows its progress and can be cancelled; one picture still gives one .pdb", async (t) => {
  const photo = path.join(work, "batch-photo.jpg");
  await WritePhotoJpeg(photo);
  // Enough photos that the batch is still running while the page is checked, with every
  // processor converting.
  const photos = Array.from({ length: 24 }, (_, i) => {
    const file = path.join(work, `photo-${i + 1}.jpg`);
    fs.copyFileSync(photo, file);
    return file;
  });
  const page = await OpenPage();
  const options = { depth: 1, halftone: 2, gamma: "1.2", compression: 1, size: 1 };
  await SetOptions(page, options);
  await ChooseFiles(page, photos.slice(0, 4));
  const started = performance.now();
  const whole = await RunBatch(page);
  t.diagnostic(`4 photos of 4000 x 3000 fitted to 160 x 160 in the worker: ` +
    `${Math.round((performance.now() - started) / 4)} ms a photo`);
  assert.equal(whole.summary.line, "4 of 4 pictures converted into quillmark-pictures.zip.");
  assert.equal(Object.keys(whole.files).length, 4);
  for (const database of Object.values(whole.files))
    assert.deepEqual(RecordSize(database), [160, 120]);

  await ChooseFiles(page, photos);
  const download = Download(page);
  await page.waitForFunction(() => /^2 of 24: /.test(document.getElementById("batch-label").textContent));
  fs.mkdirSync(shotsPath, { recursive: true });
  await page.screenshot({ path: path.join(shotsPath, "web-batch-progress.png") });
  // The page answers while the worker converts: a changed option gives its preview, and
  // Convert stays off until the batch is done.
  await page.$eval("#depth", (list) => {
    list.selectedIndex = 2;
    list.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await page.waitForFunction(() => document.getElementById("viewport").getAttribute("aria-label").includes("16 Grayscale"));
  assert.deepEqual(await page.evaluate(() => [document.getElementById("app").dataset.state,
    document.getElementById("convert").disabled, document.getElementById("picture").disabled]), ["busy", true, true]);
  await page.click("#cancel");
  const zip = unzipSync(new Uint8Array((await download).bytes));
  await page.waitForFunction(() => !document.getElementById("summary").hidden);
  const line = await TextOf(page, "summary-line");
  const match = /^(\d+) of 24 pictures converted into quillmark-pictures\.zip; cancelled after (\d+) of 24\.$/.exec(line);
  assert.ok(match, line);
  assert.equal(match[1], match[2]);
  assert.ok(Number(match[1]) >= 2 && Number(match[1]) < 24, line);
  assert.equal(Object.keys(zip).length, Number(match[1]));

  // A single picture after a batch: its own .pdb, its title back in the box.
  await ChoosePicture(page, samplePng);
  assert.deepEqual(await page.$eval("#title", (box) => [box.disabled, box.value]), [false, "sample"]);
  const single = await Download(page);
  assert.equal(single.name, "sample.pdb");
  await page.close();
});

test("screenshot for the README", async () => {
  const photo = path.join(work, "photo.jpg");
  if (!fs.existsSync(photo))
    await WritePhotoJpeg(photo);
  const page = await OpenPage();
  await SetOptions(page, { depth: 2, halftone: 2, gamma: "1.2", compression: 1, size: 1 });
  await ChoosePicture(page, photo);
  fs.mkdirSync(path.dirname(screenshotPath), { recursive: true });
  await page.screenshot({ path: screenshotPath });
  // The picture shows the preview: where the preview canvas lies on the page, the
  // screenshot holds the canvas's own grays, pixel for pixel, and they are the 16 levels
  // of a photo, not a blank or a colour area.
  const shot = DecodePng(fs.readFileSync(screenshotPath));
  const preview = await page.evaluate(() => {
    const canvas = document.getElementById("preview-canvas");
    const box = canvas.getBoundingClientRect();
    const frame = document.getElementById("viewport").getBoundingClientRect();
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    return { left: box.left, top: box.top, width: canvas.width, height: canvas.height,
      frame: [frame.left, frame.top, frame.right, frame.bottom], data: Array.from(data) };
  });
  assert.deepEqual([preview.width, preview.height], [160, 120]);
  // The layout may place the canvas between pixels; the browser draws it on whole ones.
  const Near = (value) => [...new Set([Math.floor(value), Math.ceil(value)])];
  let best;
  for (const left of Near(preview.left)) {
    for (const top of Near(preview.top)) {
      const x0 = Math.max(left, Math.ceil(preview.frame[0]));
      const y0 = Math.max(top, Math.ceil(preview.frame[1]));
      const x1 = Math.min(left + preview.width, Math.floor(preview.frame[2]), shot.width);
      const y1 = Math.min(top + preview.height, Math.floor(preview.frame[3]), shot.height);
      const levels = new Set();
      let differing = 0;
      for (let y = y0; y < y1; ++y) {
        for (let x = x0; x < x1; ++x) {
          const at = (y * shot.width + x) * shot.channels;
          const [red, green, blue] = shot.channels >= 3 ? shot.pixels.subarray(at, at + 3) : Array(3).fill(shot.pixels[at]);
          const own = preview.data[4 * ((y - top) * preview.width + (x - left))];
          if (red !== own || green !== own || blue !== own)
            ++differing;
          levels.add(red);
        }
      }
      if (!best || differing < best.differing)
        best = { differing, levels, shown: [x1 - x0, y1 - y0], at: [left, top] };
    }
  }
  const { levels } = best;
  assert.ok(best.shown[0] >= 100 && best.shown[1] >= 80, `the preview shows ${best.shown.join(" x ")} of itself`);
  assert.equal(best.differing, 0, `screenshot pixels that are not the preview's, at ${best.at.join(", ")}`);
  assert.ok([...levels].every((gray) => gray % 17 === 0), [...levels].join(","));
  assert.ok(levels.size >= 6, `only ${levels.size} grays in the preview: ${[...levels].join(",")}`);
  await page.close();
});
