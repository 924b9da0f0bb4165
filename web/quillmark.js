// The page around the engine: picks and decodes the picture, keeps the options, draws the
// preview and hands the database to the browser as a download. Every product rule it
// needs beyond the form's lists comes from the engine.
"use strict";

(function () {
  const kStorageKey = "quillmark.options";
  // The dialog's first-start settings. lastFit is the fit size last used; the original
  // size row there means none yet, and the engine then picks its first fit size.
  const kDefaults = { depth: 1, halftone: 2, gamma: "1.2", compression: 1, size: 0, lastFit: 0 };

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
  const depthList = $("depth");
  const gammaInput = $("gamma");
  const compressionList = $("compression");
  const sizeList = $("size");
  const convertButton = $("convert");
  const viewport = $("viewport");
  const canvas = $("preview-canvas");
  const statusLine = $("status");
  const errorLine = $("error");

  let engine = null;
  // The picture the engine holds: its name and size, or null.
  let picture = null;
  let previewPending = false;
  // The size list row a too-large picture is switched to when chosen.
  let lastFit = kDefaults.lastFit;
  // The size refusal the preview shows in place of the picture, or "".
  let previewRefusal = "";

  function SetStatus(text) {
    statusLine.textContent = text;
  }

  function ShowError(text, control) {
    errorLine.textContent = text;
    if (control) {
      control.setAttribute("aria-invalid", "true");
      control.focus();
    }
  }

  function ClearError() {
    errorLine.textContent = "";
    for (const control of form.querySelectorAll("[aria-invalid]"))
      control.removeAttribute("aria-invalid");
  }

  function SetBusy(busy) {
    app.dataset.state = busy ? "busy" : "ready";
    convertButton.disabled = busy || !picture;
    pictureInput.disabled = busy;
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

  // The ranges, lists and texts the page shows, taken from the engine so that each rule
  // lives once; the form's labels follow them.
  function TakeRules() {
    rules.minGamma = Math.fround(engine._QmMinGamma());
    rules.maxGamma = Math.fround(engine._QmMaxGamma());
    rules.maxTitleChars = engine._QmMaxTitleChars();
    rules.fitBoxes = [];
    for (let row = 0; row < engine._QmSizeChoiceCount(); ++row)
      rules.fitBoxes.push([engine._QmFitBoxWidth(row), engine._QmFitBoxHeight(row)]);
    rules.levelsOfDepth = Array.from(depthList.options, (_, row) => engine._QmLevelsOfDepth(row));
    codes = JSON.parse(EngineText(engine._QmCodes()));
    for (const [name, number] of Object.entries(codes.texts))
      kMessages[name] = EngineText(engine._QmText(number));
    const low = FormatBound(rules.minGamma);
    const high = FormatBound(rules.maxGamma);
    kMessages.badGamma = `Please enter a number from ${low} to ${high}.`;
    kMessages.longTitle = `Please enter no more than ${rules.maxTitleChars} characters.`;
    $("gamma-range").textContent = `${low} to ${high}`;
    titleInput.maxLength = rules.maxTitleChars;
    const selected = sizeList.selectedIndex;
    sizeList.replaceChildren(...rules.fitBoxes.map(([width, height], row) =>
      new Option(width === 0 ? "Original size" : `Fit ${width} x ${height}`, String(row))));
    sizeList.selectedIndex = InList(selected, rules.fitBoxes.length, kDefaults.size);
  }

  function DeriveNames(fileName) {
    const title = EngineText(engine.ccall("QmDeriveTitle", "number", ["string"], [fileName]));
    const output = EngineText(engine.ccall("QmDeriveOutputName", "number", ["string"], [fileName]));
    return { title, output };
  }

  // ---- picture ----

  // Canvases have a largest side and area, and one whole copy of a large picture's pixels
  // would be a second full-size buffer: the pixels go over in tiles no canvas refuses.
  const kTileSide = 4096;

  // Hands the decoded picture to the engine, top row first, as RGBA without premultiplied
  // alpha. True when the engine took it.
  function GivePicture(bitmap, size) {
    const width = bitmap.width;
    const height = bitmap.height;
    const pointer = engine._QmPictureBuffer(width, height);
    if (!pointer)
      return false;
    const scratch = document.createElement("canvas");
    scratch.width = Math.min(width, kTileSide);
    scratch.height = Math.min(height, kTileSide);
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

  const kDecodeOptions = { imageOrientation: "from-image", premultiplyAlpha: "none", colorSpaceConversion: "none" };

  // A camera photo is far larger than any size box, and far beyond what the desktop
  // converts at its original size. Carrying all its pixels through the engine's fit is
  // the slow part of a conversion, so above this many pixels the browser first shrinks it
  // ("high" quality) to fit twice the largest box, and the engine fits that. Such a photo
  // then gives nearly, not exactly, the desktop's bytes (its JPEGs differ anyway, decoded
  // by another library); smaller pictures, every PNG the tests compare among them, take
  // the engine's exact path.
  const kHugePixels = 4 * 1024 * 1024;

  // The decoded picture to hand over: the file's, or the browser's shrunk copy of a huge
  // one. Also answers the picture's own size.
  async function DecodePicture(file) {
    const bitmap = await createImageBitmap(file, kDecodeOptions);
    const size = { width: bitmap.width, height: bitmap.height };
    if (size.width * size.height <= kHugePixels)
      return { bitmap, size };
    const box = rules.fitBoxes.reduce((largest, [width, height]) =>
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

  async function OpenPicture(file) {
    if (!engine || !file)
      return;
    ClearError();
    SetBusy(true);
    SetStatus(`Reading ${file.name}\u2026`);
    await NextFrame();
    let bitmap = null;
    let decodedSize = null;
    try {
      ({ bitmap, size: decodedSize } = await DecodePicture(file));
    } catch (error) {
      bitmap = null;
    }
    let size = null;
    if (bitmap) {
      try {
        size = GivePicture(bitmap, decodedSize) ? decodedSize : null;
      } catch (error) {
        bitmap.close();
        RestartEngine();
        return;
      }
      bitmap.close();
    }
    const names = DeriveNames(file.name);
    if (!size) {
      picture = null;
      ClearPreview();
      $("picture-name").textContent = file.name;
      $("picture-size").textContent = "";
      SetStatus("");
      // A picture the browser read but the engine could not take is larger than the page
      // can hold.
      ShowError(bitmap ? kMessages.outOfMemory
                       : `${kMessages.openFailed}: ${file.name} is not a picture this browser can read.`);
      SetBusy(false);
      return;
    }
    picture = { name: file.name, output: names.output, width: size.width, height: size.height };
    titleInput.value = names.title;
    $("picture-name").textContent = file.name;
    // A picture too large at the size chosen takes the last fit size, so that it converts
    // on the first try; the engine decides, and words the line that says so.
    const current = sizeList.selectedIndex;
    const chosen = engine._QmSizeForChosenPicture(current, lastFit, depthList.selectedIndex);
    let notice = "";
    if (chosen !== current) {
      sizeList.selectedIndex = chosen;
      SaveOptions();
      notice = EngineText(engine._QmFittedNotice(chosen));
    }
    ShowSizeLabel();
    await RefreshPreview();
    if (notice)
      SetStatus(notice);
    SetBusy(false);
  }

  // The picture's size and, when fitted, the size written, as the engine words it.
  function ShowSizeLabel() {
    $("picture-size").textContent = picture ? EngineText(engine._QmSizeLabel(sizeList.selectedIndex)) : "";
  }

  // ---- preview ----

  function ClearPreview() {
    canvas.width = 0;
    canvas.height = 0;
    viewport.classList.remove("has-picture");
    viewport.setAttribute("aria-label", "Preview: choose or drop a picture to see what the handheld will show");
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
    if (options.gamma === null || options.halftone < 0)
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
    if (previewRefusal && errorLine.textContent === previewRefusal)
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

  function DownloadBytes(bytes, name) {
    const url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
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

  async function Convert() {
    ClearError();
    if (!picture) {
      ShowError(kMessages.noPicture, pictureInput);
      return;
    }
    const options = ReadOptions();
    if (options.gamma === null) {
      ShowError(kMessages.badGamma, gammaInput);
      return;
    }
    if (engine.ccall("QmTitleChars", "number", ["string"], [options.title]) > rules.maxTitleChars) {
      ShowError(kMessages.longTitle, titleInput);
      return;
    }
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
    const unixTime = Math.floor(Date.now() / 1000);
    let outcome = 0;
    try {
      outcome = engine.ccall("QmConvert", "number",
        ["number", "number", "number", "number", "string", "number", "number"],
        [options.depth, options.halftone, options.compression, options.gamma, options.title,
         options.size, unixTime]);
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
      const file = event.dataTransfer.files[0];
      if (file)
        OpenPicture(file);
    });
  }

  function Wire() {
    pictureInput.addEventListener("change", () => OpenPicture(pictureInput.files[0]));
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
    titleInput.addEventListener("input", () => titleInput.removeAttribute("aria-invalid"));
    EnablePanning();
    EnableDrop();
  }

  function StartEngine() {
    QuillmarkEngine().then((module) => {
      engine = module;
      TakeRules();
      SetStatus("Choose a picture, or drop one on the page.");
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
