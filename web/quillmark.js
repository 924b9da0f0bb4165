// The page around the engine: picks and decodes the pictures, keeps the options, draws the
// preview and hands the databases to the browser as a download, one .pdb or, for several
// pictures, one .zip made in a worker. Every product rule it needs beyond the form's lists
// comes from the engine.
"use strict";

// The steps from a picture file to the engine's picture, the same in the page and in the
// batch's worker (which gets this function's source): the size read from the file's first
// bytes and refused before the browser decodes anything, then the browser's decode handed
// to the engine.
function QuillmarkPictures(engine) {
  "use strict";
  const codes = JSON.parse(engine.UTF8ToString(engine._QmCodes()));
  // Enough for the markers, profiles and Exif blocks before a JPEG's frame header; a file
  // whose size lies further in is read whole, which costs what its own bytes cost.
  const kHeadBytes = 256 * 1024;
  // Canvases have a largest side and area, and one whole copy of a large picture's pixels
  // would be a second full-size buffer: the pixels go over in tiles no canvas refuses.
  const kTileSide = 4096;
  // A camera photo is far larger than any size box, and far beyond what the desktop
  // converts at its original size. Carrying all its pixels through the engine's fit is
  // the slow part of a conversion, so above this many pixels the browser first shrinks it
  // ("high" quality) to fit twice the largest box, and the engine fits that. Such a photo
  // then gives nearly, not exactly, the desktop's bytes (its JPEGs differ anyway, decoded
  // by another library); smaller pictures, every PNG the tests compare among them, take
  // the engine's exact path.
  const kHugePixels = 4 * 1024 * 1024;
  const kDecodeOptions = { imageOrientation: "from-image", premultiplyAlpha: "none", colorSpaceConversion: "none" };

  const fitBoxes = [];
  for (let row = 0; row < engine._QmSizeChoiceCount(); ++row)
    fitBoxes.push([engine._QmFitBoxWidth(row), engine._QmFitBoxHeight(row)]);

  async function ReadHeader(file, count) {
    const bytes = new Uint8Array(await file.slice(0, count).arrayBuffer());
    const pointer = engine._QmHeaderBuffer(bytes.length);
    if (pointer)
      engine.HEAPU8.set(bytes, pointer);
    return engine._QmReadHeader(bytes.length >= file.size ? 1 : 0, file.size);
  }

  // The picture's size from its first bytes, { width, height }, or { refusal } in the
  // tool's words: not a picture, or too large to load.
  async function ReadSize(file) {
    let outcome = await ReadHeader(file, kHeadBytes);
    if (outcome === codes.needMore)
      outcome = await ReadHeader(file, file.size);
    if (outcome !== codes.written)
      return { refusal: engine.UTF8ToString(engine._QmRefusalText()) };
    return { width: engine._QmHeaderWidth(), height: engine._QmHeaderHeight() };
  }

  // The decoded picture to hand over: the file's, or the browser's shrunk copy of a huge
  // one. Also answers the picture's own size.
  async function DecodePicture(file) {
    const bitmap = await createImageBitmap(file, kDecodeOptions);
    const size = { width: bitmap.width, height: bitmap.height };
    if (size.width * size.height <= kHugePixels)
      return { bitmap, size };
    const box = fitBoxes.reduce((largest, [width, height]) =>
      [Math.max(largest[0], 2 * width), Math.max(largest[1], 2 * height)], [1, 1]);
    const scale = Math.min(box[0] / size.width, box[1] / size.height, 1);
    try {
      const shrunk = await createImageBitmap(bitmap, {
        ...kDecodeOptions,
        resizeWidth: Math.max(1, Math.round(size.width * scale)),
        resizeHeight: Math.max(1, Math.round(size.height * scale)),
        resizeQuality: "high",
      });
      bitmap.close();
      return { bitmap: shrunk, size };
    } catch (error) {
      return { bitmap, size };
    }
  }

  // Hands the decoded picture to the engine, top row first, as RGBA without premultiplied
  // alpha. True when the engine took it.
  function GivePicture(bitmap, size) {
    const width = bitmap.width;
    const height = bitmap.height;
    const pointer = engine._QmPictureBuffer(width, height);
    if (!pointer)
      return false;
    const scratch = new OffscreenCanvas(Math.min(width, kTileSide), Math.min(height, kTileSide));
    const context = scratch.getContext("2d", { willReadFrequently: true });
    if (!context)
      return false;
    context.imageSmoothingEnabled = false;
    for (let top = 0; top < height; top += kTileSide) {
      const rows = Math.min(kTileSide, height - top);
      for (let left = 0; left < width; left += kTileSide) {
        const columns = Math.min(kTileSide, width - left);
        context.clearRect(0, 0, scratch.width, scratch.height);
        context.drawImage(bitmap, left, top, columns, rows, 0, 0, columns, rows);
        const tile = context.getImageData(0, 0, columns, rows).data;
        // The engine's memory does not grow between these writes, so one view serves.
        const heap = engine.HEAPU8;
        for (let y = 0; y < rows; ++y) {
          heap.set(tile.subarray(y * columns * 4, (y + 1) * columns * 4),
                   pointer + ((top + y) * width + left) * 4);
        }
      }
    }
    return engine._QmTakePicture(size.width, size.height) === 1;
  }

  // Reads, checks and decodes `file` into the engine, the engine's previous picture gone:
  // { size } once the engine holds it, { refusal } with the reason, or { tooLarge: true }
  // when the engine had no room. A refusal from `sizeRefusal(width, height)`, given the
  // header's size, comes before anything is decoded.
  async function TakeFile(file, sizeRefusal) {
    engine._QmPictureBuffer(0, 0);
    const header = await ReadSize(file);
    if (header.refusal)
      return header;
    const refusal = sizeRefusal ? sizeRefusal(header.width, header.height) : "";
    if (refusal)
      return { refusal };
    let decoded = null;
    try {
      decoded = await DecodePicture(file);
    } catch (error) {
      return { refusal: engine.UTF8ToString(engine._QmNotPictureText()) };
    }
    try {
      return GivePicture(decoded.bitmap, decoded.size) ? { size: decoded.size } : { tooLarge: true };
    } finally {
      decoded.bitmap.close();
    }
  }

  return { codes, fitBoxes, TakeFile };
}

// The batch's worker: converts the files it is sent one after the other with its own
// engine, posting "progress" before each, "result" after each (the database's bytes, or
// the refusal) and "done" at the end; "cancel" stops it after the picture in hand.
function QuillmarkBatchWorker() {
  "use strict";
  let cancelled = false;
  // One module a batch; a module stopped by running out of memory is replaced.
  let engine = null;
  let pictures = null;

  function Text(engine, pointer) {
    return engine.UTF8ToString(pointer);
  }

  function Call(engine, name, text) {
    return Text(engine, engine.ccall(name, "number", ["string"], [text]));
  }

  // Picture `index` of the batch, converted as the engine's job planned it: its title,
  // database name and entry name come from the plan, which every module makes alike.
  async function ConvertOne(engine, pictures, file, index, job) {
    const { options } = job;
    const taken = await pictures.TakeFile(file, (width, height) =>
      Text(engine, engine._QmSizeRefusalFor(width, height, options.size, options.depth)));
    if (taken.refusal)
      return { refusal: taken.refusal };
    if (taken.tooLarge)
      return { refusal: job.outOfMemoryText };
    const outcome = engine.ccall("QmConvertPlanned", "number",
      ["number", "number", "number", "number", "number", "number", "number"],
      [index, options.depth, options.halftone, options.compression, options.gamma, options.size, job.unixTime]);
    if (outcome !== pictures.codes.written)
      return { refusal: Text(engine, engine._QmRefusalText()) };
    const pointer = engine._QmDatabaseData();
    const bytes = engine.HEAPU8.slice(pointer, pointer + engine._QmDatabaseSize());
    const title = Text(engine, engine._QmPlannedTitle(index));
    return { bytes, entry: Text(engine, engine._QmPlannedOutput(index)),
             renamed: Text(engine, engine._QmPlannedNotes(index)), lacks: Call(engine, "QmTitleLacks", title) };
  }

  // A module for the batch, with the batch planned in it.
  async function StartEngine(job) {
    engine = await QuillmarkEngine();
    pictures = QuillmarkPictures(engine);
    engine._QmStartBatch();
    for (const file of job.files)
      engine.ccall("QmAddToBatch", null, ["string"], [file.name]);
    engine._QmPlanBatch();
  }

  async function Run(job) {
    cancelled = false;
    engine = null;
    for (let index = 0; index < job.files.length && !cancelled; ++index) {
      const file = job.files[index];
      self.postMessage({ type: "progress", index, name: file.name });
      let result;
      try {
        if (!engine)
          await StartEngine(job);
        result = await ConvertOne(engine, pictures, file, index, job);
      } catch (error) {
        // The module is built without C++ exceptions, so running out of memory stops it
        // for good: this picture is refused, and a fresh module takes the rest.
        result = { refusal: job.outOfMemoryText };
        engine = null;
      }
      self.postMessage({ type: "result", index, name: file.name, ...result },
                       result.bytes ? [result.bytes.buffer] : []);
    }
    self.postMessage({ type: "done", cancelled });
  }

  self.onmessage = (event) => {
    if (event.data.type === "cancel")
      cancelled = true;
    else if (event.data.type === "batch")
      Run(event.data);
  };
}

(function () {
  const kStorageKey = "quillmark.options";
  // The dialog's first-start settings. lastFit is the fit size last used; the original
  // size row there means none yet, and the engine then picks its first fit size.
  const kDefaults = { depth: 1, halftone: 2, gamma: "1.2", compression: 1, size: 0, lastFit: 0 };
  // The name of a batch's download.
  const kZipName = "quillmark-pictures.zip";
  // The .zip's "made by" system (3, Unix) and its entries' mode (a regular file, rw-r--r--),
  // which a Unix system's attributes carry in their upper 16 bits.
  const kZipMadeOnUnix = 3;
  const kZipFileMode = 0o100644;

  // The page's own texts; the product's come from the engine once it runs (TakeRules).
  const kMessages = {
    noPicture: "Choose a picture first.",
    noEngine: "The converter could not start in this browser.",
    outOfMemory: "Not enough memory for this picture in this browser.",
  };
  // The engine's rules and texts, filled by TakeRules.
  const rules = {
    minGamma: 0,
    maxGamma: 0,
    maxTitleChars: 0,
    fitBoxes: [],       // per size list row: [width, height], 0 x 0 for the original size
    levelsOfDepth: [],  // per depth list row
  };

  // The numbers the engine answers and takes (QmCodes), filled by TakeRules.
  let codes = null;

  const $ = (id) => document.getElementById(id);
  const app = $("app");
  const form = $("options");
  const pictureInput = $("picture");
  const titleInput = $("title");
  const titleLacks = $("title-lacks");
  const depthList = $("depth");
  const gammaInput = $("gamma");
  const compressionList = $("compression");
  const sizeList = $("size");
  const convertButton = $("convert");
  const viewport = $("viewport");
  const canvas = $("preview-canvas");
  const statusLine = $("status");
  const errorLine = $("error");
  const batchPanel = $("batch");
  const batchProgress = $("batch-progress");
  const batchLabel = $("batch-label");
  const cancelButton = $("cancel");

  let engine = null;
  let pictures = null;  // QuillmarkPictures over the page's engine
  // The files chosen last: one, or several for a batch.
  let chosen = [];
  // The picture the engine holds (the first of a batch): its name and size, or null.
  let picture = null;
  let previewPending = false;
  // The size list row a too-large picture is switched to when chosen.
  let lastFit = kDefaults.lastFit;
  // The size refusal the preview shows in place of the picture, or "".
  let previewRefusal = "";
  let worker = null;
  let batchRunning = false;

  function SetStatus(text) {
    statusLine.textContent = text;
  }

  function ShowError(text, control) {
    errorLine.textContent = text;
    viewport.classList.toggle("refused", text !== "");
    if (control) {
      control.setAttribute("aria-invalid", "true");
      control.focus();
    }
  }

  function ClearError() {
    ShowError("");
    for (const control of form.querySelectorAll("[aria-invalid]"))
      control.removeAttribute("aria-invalid");
  }

  function IsBatch() {
    return chosen.length > 1;
  }

  // A batch keeps the page busy from Convert to its summary, whatever else finishes (a
  // preview of changed options) meanwhile.
  function SetBusy(busy) {
    const waiting = busy || batchRunning;
    app.dataset.state = waiting ? "busy" : "ready";
    convertButton.disabled = waiting || (!picture && !IsBatch());
    pictureInput.disabled = waiting;
  }

  // Lets the browser paint the status line before a long call into the engine.
  function NextFrame() {
    return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  }

  // ---- options ----

  function HalftoneButtons() {
    return Array.from(form.querySelectorAll('input[name="halftone"]'));
  }

  // A stored value outside its list reads as the default.
  function InList(value, count, fallback) {
    return Number.isInteger(value) && value >= 0 && value < count ? value : fallback;
  }

  function LoadOptions() {
    let stored = {};
    try {
      stored = JSON.parse(localStorage.getItem(kStorageKey) || "{}") || {};
    } catch (error) {
      stored = {};
    }
    depthList.selectedIndex = InList(stored.depth, 3, kDefaults.depth);
    const halftone = InList(stored.halftone, 3, kDefaults.halftone);
    HalftoneButtons().forEach((button, index) => { button.checked = index === halftone; });
    // A stored gamma is kept as typed, and checked as typed input is once the engine gives
    // the range (CheckStoredGamma).
    gammaInput.value = typeof stored.gamma === "string" && stored.gamma.length <= 16
      ? stored.gamma : kDefaults.gamma;
    compressionList.selectedIndex = InList(stored.compression, 3, kDefaults.compression);
    sizeList.selectedIndex = InList(stored.size, 3, kDefaults.size);
    lastFit = InList(stored.lastFit, 3, kDefaults.lastFit);
  }

  function SaveOptions() {
    const box = rules.fitBoxes[sizeList.selectedIndex];
    if (box && box[0] !== 0)
      lastFit = sizeList.selectedIndex;
    const options = {
      depth: depthList.selectedIndex,
      halftone: HalftoneButtons().findIndex((button) => button.checked),
      gamma: gammaInput.value,
      compression: compressionList.selectedIndex,
      size: sizeList.selectedIndex,
      lastFit,
    };
    try {
      localStorage.setItem(kStorageKey, JSON.stringify(options));
    } catch (error) {
      // Storage may be off (private windows, file:// in some browsers); the options then
      // last for this visit only.
    }
  }

  // The dialog writes a float bound as its shortest form with at least one decimal.
  function FormatBound(value) {
    const text = String(Number(value.toPrecision(6)));
    return text.includes(".") ? text : `${text}.0`;
  }

  // The gamma as a number inside its range, or null.
  function ReadGamma() {
    const text = gammaInput.value.trim();
    if (!/^[+]?(\d+\.?\d*|\.\d+)$/.test(text))
      return null;
    // Compared as the engine's float, as the dialog compares it.
    const value = Math.fround(Number(text));
    return value >= rules.minGamma && value <= rules.maxGamma ? value : null;
  }

  // A gamma from the store is refused as a typed one is: marked, with the reason, and no
  // preview until it is mended.
  function CheckStoredGamma() {
    if (ReadGamma() === null) {
      errorLine.textContent = kMessages.badGamma;
      viewport.classList.add("refused");
      gammaInput.setAttribute("aria-invalid", "true");
    }
  }

  function ReadOptions() {
    return {
      depth: depthList.selectedIndex,
      halftone: HalftoneButtons().findIndex((button) => button.checked),
      gamma: ReadGamma(),
      compression: compressionList.selectedIndex,
      size: sizeList.selectedIndex,
      title: titleInput.value,
    };
  }

  // ---- engine ----

  function EngineText(pointer) {
    return engine.UTF8ToString(pointer);
  }

  function EngineCall(name, text) {
    return EngineText(engine.ccall(name, "number", ["string"], [text]));
  }

  // The ranges, lists and texts the page shows, taken from the engine so that each rule
  // lives once; the form's labels follow them.
  function TakeRules() {
    rules.minGamma = Math.fround(engine._QmMinGamma());
    rules.maxGamma = Math.fround(engine._QmMaxGamma());
    rules.maxTitleChars = engine._QmMaxTitleChars();
    rules.fitBoxes = pictures.fitBoxes;
    rules.levelsOfDepth = Array.from(depthList.options, (_, row) => engine._QmLevelsOfDepth(row));
    codes = pictures.codes;
    for (const [name, number] of Object.entries(codes.texts))
      kMessages[name] = EngineText(engine._QmText(number));
    const low = FormatBound(rules.minGamma);
    const high = FormatBound(rules.maxGamma);
    kMessages.badGamma = `Please enter a number from ${low} to ${high}.`;
    kMessages.longTitle = `Please enter no more than ${rules.maxTitleChars} characters.`;
    $("gamma-range").textContent = `${low} to ${high}`;
    const rule = kMessages.databaseNameRule;
    $("title-hint").textContent = `${rule.charAt(0).toUpperCase()}${rule.slice(1)}.`;
    titleInput.maxLength = rules.maxTitleChars;
    pictureInput.accept = EngineText(engine._QmAcceptList());
    const selected = sizeList.selectedIndex;
    sizeList.replaceChildren(...rules.fitBoxes.map(([width, height], row) =>
      new Option(width === 0 ? "Original size" : `Fit ${width} x ${height}`, String(row))));
    sizeList.selectedIndex = InList(selected, rules.fitBoxes.length, kDefaults.size);
  }

  function DeriveNames(fileName) {
    return { title: EngineCall("QmDeriveTitle", fileName), output: EngineCall("QmDeriveOutputName", fileName) };
  }

  // ---- title ----

  // The characters of the title the handheld stores as '?', said under the box as the
  // dialog and the tool say it.
  function ShowTitleLacks() {
    titleLacks.textContent = engine && !IsBatch() ? EngineCall("QmTitleLacks", titleInput.value) : "";
  }

  // A batch takes each picture's own title, so the box is not for typing then.
  function ShowTitleFor(names) {
    const batch = IsBatch();
    titleInput.disabled = batch;
    titleInput.placeholder = batch ? "Each picture's own" : "";
    titleInput.title = batch ? "Several pictures are chosen: each database is titled with its picture's name." : "";
    titleInput.value = batch || !names ? "" : names.title;
    ShowTitleLacks();
  }

  // ---- picture ----

  // The file refused, and nothing of an earlier picture left: no preview, no title.
  function ShowRefusedFile(file, refusal) {
    picture = null;
    engine._QmPictureBuffer(0, 0);
    ClearPreview();
    $("picture-name").textContent = file.name;
    $("picture-size").textContent = "";
    ShowTitleFor(null);
    SetStatus("");
    ShowError(refusal);
  }

  function FormatBytes(count) {
    if (count < 1024 * 1024)
      return `${Math.max(1, Math.round(count / 1024))} KB`;
    return `${(count / (1024 * 1024)).toFixed(1)} MB`;
  }

  // One file opens as a picture; several make a batch, the first of them previewed.
  async function ChooseFiles(files) {
    if (!engine || files.length === 0)
      return;
    chosen = files;
    HideSummary();
    if (!IsBatch()) {
      await OpenPicture(files[0]);
      return;
    }
    await OpenPicture(files[0]);
    const total = files.reduce((sum, file) => sum + file.size, 0);
    $("picture-name").textContent = `${files.length} pictures`;
    $("picture-size").textContent = `${FormatBytes(total)} in all; the preview shows ${files[0].name}`;
  }

  async function OpenPicture(file) {
    ClearError();
    SetBusy(true);
    SetStatus(`Reading ${file.name}\u2026`);
    await NextFrame();
    let taken = null;
    try {
      taken = await pictures.TakeFile(file);
    } catch (error) {
      RestartEngine();
      return;
    }
    if (!taken.size) {
      ShowRefusedFile(file, taken.refusal || kMessages.outOfMemory);
      SetBusy(false);
      return;
    }
    const names = DeriveNames(file.name);
    picture = { name: file.name, output: names.output, width: taken.size.width, height: taken.size.height };
    ShowTitleFor(names);
    $("picture-name").textContent = file.name;
    // A picture too large at the size chosen takes the last fit size, so that it converts
    // on the first try; the engine decides, and words the line that says so.
    const current = sizeList.selectedIndex;
    const chosenRow = engine._QmSizeForChosenPicture(current, lastFit, depthList.selectedIndex);
    let notice = "";
    if (chosenRow !== current) {
      sizeList.selectedIndex = chosenRow;
      SaveOptions();
      notice = EngineText(engine._QmFittedNotice(chosenRow));
    }
    ShowSizeLabel();
    await RefreshPreview();
    if (notice)
      SetStatus(notice);
    SetBusy(false);
  }

  // The picture's size and, when fitted, the size written, as the engine words it.
  function ShowSizeLabel() {
    if (IsBatch())
      return;
    $("picture-size").textContent = picture ? EngineText(engine._QmSizeLabel(sizeList.selectedIndex)) : "";
  }

  // ---- preview ----

  function ClearPreview() {
    canvas.width = 0;
    canvas.height = 0;
    viewport.classList.remove("has-picture");
    viewport.setAttribute("aria-label", "Preview: choose or drop pictures to see what the handheld will show");
  }

  // Level L of n is shown as the gray L x 255 / (n - 1): black 0, white 255.
  function DrawLevels(levels, width, height, levelCount) {
    const grays = new Uint8Array(levelCount);
    for (let level = 0; level < levelCount; ++level)
      grays[level] = Math.round(level * 255 / (levelCount - 1));
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d");
    const image = context.createImageData(width, height);
    const rgba = image.data;
    for (let i = 0, o = 0; i < levels.length; ++i, o += 4) {
      const gray = grays[levels[i]];
      rgba[o] = gray;
      rgba[o + 1] = gray;
      rgba[o + 2] = gray;
      rgba[o + 3] = 255;
    }
    context.putImageData(image, 0, 0);
    viewport.classList.add("has-picture");
    viewport.setAttribute("aria-label",
      `Preview of ${picture.name}, ${width} x ${height} pixels in ${depthList.selectedOptions[0].text}; ` +
      "drag or use the arrow keys to see the rest");
  }

  async function RefreshPreview() {
    if (!engine || !picture)
      return;
    const options = ReadOptions();
    if (options.gamma === null) {
      // Nothing to show until the gamma is mended; the box says why.
      ClearPreview();
      SetStatus("");
      ShowError(kMessages.badGamma);
      gammaInput.setAttribute("aria-invalid", "true");
      return;
    }
    if (options.halftone < 0)
      return;
    // At a size Convert would refuse, the preview gives that refusal, not a picture.
    const refusal = SizeRefusal(options);
    if (refusal) {
      ClearPreview();
      SetStatus("");
      ShowError(refusal);
      previewRefusal = refusal;
      return;
    }
    if ((previewRefusal && errorLine.textContent === previewRefusal) || errorLine.textContent === kMessages.badGamma)
      ClearError();
    previewRefusal = "";
    SetStatus("Preparing the preview\u2026");
    await NextFrame();
    let done = 0;
    try {
      done = engine._QmPreview(options.depth, options.halftone, options.gamma, options.size);
    } catch (error) {
      RestartEngine();
      return;
    }
    if (done !== 1) {
      ClearPreview();
      SetStatus("");
      ShowError(kMessages.openFailed);
      return;
    }
    const width = engine._QmLevelsWidth();
    const height = engine._QmLevelsHeight();
    const pointer = engine._QmLevelsData();
    DrawLevels(engine.HEAPU8.subarray(pointer, pointer + width * height), width, height,
               rules.levelsOfDepth[options.depth]);
    SetStatus("");
  }

  // Several changes in a row give one preview. The page counts as busy from the first
  // change until the preview shows the new options.
  function SchedulePreview() {
    if (previewPending || !picture)
      return;
    previewPending = true;
    SetBusy(true);
    setTimeout(async () => {
      previewPending = false;
      await RefreshPreview();
      SetBusy(false);
    }, 0);
  }

  // ---- convert ----

  function DownloadBytes(bytes, name, type = "application/octet-stream") {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // The desktop's refusal for the picture at the chosen size and depth, or "".
  function SizeRefusal(options) {
    return EngineText(engine._QmSizeRefusal(options.size, options.depth));
  }

  // The options Convert uses, or null when a field is refused (marked, with the reason).
  function CheckedOptions() {
    const options = ReadOptions();
    if (options.gamma === null) {
      ShowError(kMessages.badGamma, gammaInput);
      return null;
    }
    if (!IsBatch() && engine.ccall("QmIsBlankTitle", "number", ["string"], [options.title]) === 1) {
      ShowError(kMessages.enterTitle, titleInput);
      return null;
    }
    if (!IsBatch() && engine.ccall("QmTitleChars", "number", ["string"], [options.title]) > rules.maxTitleChars) {
      ShowError(kMessages.longTitle, titleInput);
      return null;
    }
    return options;
  }

  async function Convert() {
    ClearError();
    if (IsBatch()) {
      const options = CheckedOptions();
      if (options)
        RunBatch(options);
      return;
    }
    if (!picture) {
      ShowError(kMessages.noPicture, pictureInput);
      return;
    }
    const options = CheckedOptions();
    if (!options)
      return;
    // Checked before the work starts, as the desktop does: at the original size, or at the
    // size the picture is fitted to.
    const refusal = SizeRefusal(options);
    if (refusal) {
      ShowError(refusal);
      return;
    }
    SetBusy(true);
    SetStatus("Converting\u2026");
    await NextFrame();
    let outcome = 0;
    try {
      outcome = engine.ccall("QmConvert", "number",
        ["number", "number", "number", "number", "string", "string", "number", "number"],
        [options.depth, options.halftone, options.compression, options.gamma, options.title, "",
         options.size, PageClock()]);
    } catch (error) {
      RestartEngine();
      return;
    }
    SetBusy(false);
    if (outcome === codes.written) {
      const pointer = engine._QmDatabaseData();
      const bytes = engine.HEAPU8.slice(pointer, pointer + engine._QmDatabaseSize());
      DownloadBytes(bytes, picture.output);
      SetStatus(`${kMessages.converted}: ${picture.output}`);
      return;
    }
    SetStatus("");
    // The engine words every refusal itself.
    ShowError(EngineText(engine._QmRefusalText()) || kMessages.writeFailed);
  }

  // The page's clock in whole seconds since 1970, as the engine dates a database. Passed
  // as a number, never cut to 32 bits: the engine decides what a date past the
  // database's last one becomes.
  function PageClock() {
    return Math.floor(Date.now() / 1000);
  }

  // ---- batch ----

  // The worker runs the engine beside the page, so the page answers while a batch runs.
  // It is made from the engine's source in this page and the two functions above, so the
  // page stays one file that works from disk.
  function BatchWorker() {
    if (!worker) {
      const source = [
        $("quillmark-engine").textContent,
        QuillmarkPictures.toString(),
        `(${QuillmarkBatchWorker.toString()})();`,
      ].join("\n");
      const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
      worker = new Worker(url);
      URL.revokeObjectURL(url);
    }
    return worker;
  }

  function HideSummary() {
    $("summary").hidden = true;
  }

  function FillList(id, lines) {
    $(id).replaceChildren(...lines.map((line) => {
      const item = document.createElement("li");
      item.textContent = line;
      return item;
    }));
    $(`${id}-part`).hidden = lines.length === 0;
  }

  function ShowSummary(outcome, total) {
    const converted = outcome.converted;
    const ending = outcome.cancelled ? `; cancelled after ${outcome.done} of ${total}` : "";
    $("summary-line").textContent = converted > 0
      ? `${converted} of ${total} pictures converted into ${kZipName}${ending}.`
      : `No picture converted${ending}.`;
    FillList("summary-renamed", outcome.renamed);
    FillList("summary-refused", outcome.refused);
    FillList("summary-lacking", outcome.lacking);
    $("summary").hidden = false;
  }

  function RunBatch(options) {
    const files = chosen;
    const outcome = { entries: {}, converted: 0, renamed: [], refused: [], lacking: [], done: 0, cancelled: false };
    HideSummary();
    batchRunning = true;
    SetBusy(true);
    SetStatus("");
    batchProgress.max = files.length;
    batchProgress.value = 0;
    batchLabel.textContent = "";
    cancelButton.disabled = false;
    batchPanel.hidden = false;
    let runner = null;
    try {
      runner = BatchWorker();
    } catch (error) {
      // A browser that refuses a worker made from the page itself.
      batchPanel.hidden = true;
      ShowError(kMessages.noEngine);
      batchRunning = false;
      SetBusy(false);
      return;
    }
    runner.onerror = (event) => {
      event.preventDefault();
      worker = null;
      outcome.refused.push(kMessages.noEngine);
      FinishBatch(outcome, files.length);
    };
    runner.onmessage = (event) => {
      const message = event.data;
      if (message.type === "progress") {
        batchLabel.textContent = `${message.index + 1} of ${files.length}: ${message.name}`;
      } else if (message.type === "result") {
        outcome.done = message.index + 1;
        batchProgress.value = outcome.done;
        if (message.refusal) {
          outcome.refused.push(`${message.name}: ${message.refusal}`);
        } else {
          outcome.entries[message.entry] = message.bytes;
          ++outcome.converted;
          if (message.renamed)
            outcome.renamed.push(`${message.name}: ${message.renamed}`);
          if (message.lacks)
            outcome.lacking.push(`${message.name}: ${message.lacks}`);
        }
      } else if (message.type === "done") {
        outcome.cancelled = message.cancelled;
        FinishBatch(outcome, files.length);
      }
    };
    runner.postMessage({ type: "batch", files, options, unixTime: PageClock(), outOfMemoryText: kMessages.outOfMemory });
  }

  function FinishBatch(outcome, total) {
    batchPanel.hidden = true;
    const names = Object.keys(outcome.entries);
    if (names.length > 0) {
      const clock = new Date(PageClock() * 1000);
      // Made on Unix, a plain file readable by all: an unpacker then takes the names as the
      // UTF-8 their flag says they are, where one told of MS-DOS reads them in its code page.
      const made = { mtime: clock, os: kZipMadeOnUnix, attrs: kZipFileMode * 0x10000 };
      const files = Object.fromEntries(names.map((name) => [name, [outcome.entries[name], made]]));
      DownloadBytes(fflate.zipSync(files), kZipName, "application/zip");
    }
    ShowSummary(outcome, total);
    batchRunning = false;
    SetBusy(false);
  }

  function CancelBatch() {
    cancelButton.disabled = true;
    batchLabel.textContent = `Cancelling after ${batchLabel.textContent}\u2026`;
    worker?.postMessage({ type: "cancel" });
  }

  // ---- panning ----

  function EnablePanning() {
    let drag = null;
    viewport.addEventListener("pointerdown", (event) => {
      if (event.button !== 0)
        return;
      drag = { x: event.clientX, y: event.clientY, id: event.pointerId };
      viewport.setPointerCapture(event.pointerId);
      viewport.classList.add("dragging");
    });
    viewport.addEventListener("pointermove", (event) => {
      if (!drag || event.pointerId !== drag.id)
        return;
      viewport.scrollLeft -= event.clientX - drag.x;
      viewport.scrollTop -= event.clientY - drag.y;
      drag.x = event.clientX;
      drag.y = event.clientY;
    });
    const stop = () => {
      drag = null;
      viewport.classList.remove("dragging");
    };
    viewport.addEventListener("pointerup", stop);
    viewport.addEventListener("pointercancel", stop);
  }

  // ---- wiring ----

  function EnableDrop() {
    const hasFiles = (event) => event.dataTransfer && Array.from(event.dataTransfer.types).includes("Files");
    document.addEventListener("dragover", (event) => {
      if (!hasFiles(event))
        return;
      event.preventDefault();
      event.dataTransfer.dropEffect = "copy";
      app.classList.add("drop-target");
    });
    document.addEventListener("dragleave", (event) => {
      if (event.relatedTarget === null)
        app.classList.remove("drop-target");
    });
    document.addEventListener("drop", (event) => {
      app.classList.remove("drop-target");
      if (!hasFiles(event))
        return;
      event.preventDefault();
      if (app.dataset.state === "busy")
        return;
      ChooseFiles(Array.from(event.dataTransfer.files));
    });
  }

  function Wire() {
    pictureInput.addEventListener("change", () => ChooseFiles(Array.from(pictureInput.files)));
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      if (app.dataset.state !== "busy")
        Convert();
    });
    for (const control of [depthList, sizeList, ...HalftoneButtons()]) {
      control.addEventListener("change", () => {
        SaveOptions();
        ShowSizeLabel();
        SchedulePreview();
      });
    }
    compressionList.addEventListener("change", SaveOptions);
    gammaInput.addEventListener("change", () => {
      SaveOptions();
      if (ReadGamma() === null) {
        ShowError(kMessages.badGamma, gammaInput);
        return;
      }
      ClearError();
      SchedulePreview();
    });
    titleInput.addEventListener("input", () => {
      titleInput.removeAttribute("aria-invalid");
      ShowTitleLacks();
    });
    cancelButton.addEventListener("click", CancelBatch);
    EnablePanning();
    EnableDrop();
  }

  function StartEngine() {
    QuillmarkEngine().then((module) => {
      engine = module;
      pictures = QuillmarkPictures(engine);
      TakeRules();
      SetStatus("Choose pictures, or drop them on the page.");
      CheckStoredGamma();
      SetBusy(false);
    }, () => {
      SetStatus("");
      ShowError(kMessages.noEngine);
    });
  }

  // The module is built without C++ exceptions, so running out of memory stops it for
  // good: the picture is dropped, the person told, and a fresh module takes its place.
  function RestartEngine() {
    engine = null;
    pictures = null;
    picture = null;
    ClearPreview();
    $("picture-size").textContent = "";
    SetStatus("");
    ShowError(kMessages.outOfMemory);
    app.dataset.state = "loading";
    convertButton.disabled = true;
    pictureInput.disabled = true;
    StartEngine();
  }

  LoadOptions();
  Wire();
  StartEngine();
})();
