// The page: wires the form, the preview and the batch to the workers, which run every
// conversion and preview (web/workers.js), and hands the databases to the browser as a
// download, one .pdb or, for several pictures, one .zip. The page's own module of the
// engine reads no picture: it gives the rules and texts the page shows.
"use strict";

(function () {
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
  const rules = { maxTitleChars: 0, levelsOfDepth: [] };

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
  const statusLine = $("status");
  const errorLine = $("error");
  const viewport = $("viewport");
  const batchPanel = $("batch");
  const batchProgress = $("batch-progress");
  const batchLabel = $("batch-label");
  const cancelButton = $("cancel");
  const preview = QuillmarkPreview(viewport, $("preview-canvas"));

  let binding = null;  // the page's module of the engine: rules and texts
  let options = null;  // QuillmarkOptions
  let workers = null;  // QuillmarkWorkers
  let batch = null;    // QuillmarkBatch
  // The files chosen last: one, or several for a batch.
  let chosen = [];
  // The picture previewed (the first of a batch): its file, names and upright size, and
  // whether the first worker holds it; null when none.
  let picture = null;
  let previewPending = false;
  // The size refusal the preview shows in place of the picture, or "".
  let previewRefusal = "";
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

  // ---- engine ----

  function Text(pointer) {
    return binding.Text(pointer);
  }

  // The dialog writes a float bound as its shortest form with at least one decimal.
  function FormatBound(value) {
    const text = String(Number(value.toPrecision(6)));
    return text.includes(".") ? text : `${text}.0`;
  }

  // The ranges, lists and texts the page shows, taken from the engine so that each rule
  // lives once; the form's labels follow them.
  function TakeRules() {
    const { engine, codes } = binding;
    rules.maxTitleChars = engine._QmMaxTitleChars();
    rules.levelsOfDepth = Array.from(depthList.options, (_, row) => engine._QmLevelsOfDepth(row));
    for (const [name, number] of Object.entries(codes.texts))
      kMessages[name] = Text(engine._QmText(number));
    const low = FormatBound(Math.fround(engine._QmMinGamma()));
    const high = FormatBound(Math.fround(engine._QmMaxGamma()));
    kMessages.badGamma = `Please enter a number from ${low} to ${high}.`;
    kMessages.longTitle = `Please enter no more than ${rules.maxTitleChars} characters.`;
    $("gamma-range").textContent = Text(engine._QmGammaRangeText());
    const rule = kMessages.databaseNameRule;
    $("title-hint").textContent = `${rule.charAt(0).toUpperCase()}${rule.slice(1)}.`;
    titleInput.maxLength = rules.maxTitleChars;
    pictureInput.accept = Text(engine._QmAcceptList());
    sizeList.replaceChildren(...options.fitBoxes.map(([width, height], row) =>
      new Option(width === 0 ? "Original size" : `Fit ${width} x ${height}`, String(row))));
  }

  // A gamma from the store is refused as a typed one is: marked, with the reason, and no
  // preview until it is mended.
  function CheckStoredGamma() {
    if (options.ReadGamma() === null) {
      errorLine.textContent = kMessages.badGamma;
      viewport.classList.add("refused");
      gammaInput.setAttribute("aria-invalid", "true");
    }
  }

  function DeriveNames(fileName) {
    return { title: binding.Call("QmDeriveTitle", fileName), output: binding.Call("QmDeriveOutputName", fileName) };
  }

  // ---- title ----

  // The characters of the title the handheld stores as '?', said under the box as the
  // dialog and the tool say it.
  function ShowTitleLacks() {
    titleLacks.textContent = binding && !IsBatch() ? binding.Call("QmTitleLacks", titleInput.value) : "";
  }

  // A batch takes each picture's own title, so the box is not for typing then.
  function ShowTitleFor(names) {
    const batchChosen = IsBatch();
    titleInput.disabled = batchChosen;
    titleInput.placeholder = batchChosen ? "Each picture's own" : "";
    titleInput.title = batchChosen
      ? "Several pictures are chosen: each database is titled with its picture's name." : "";
    titleInput.value = batchChosen || !names ? "" : names.title;
    ShowTitleLacks();
  }

  // ---- picture ----

  // The file refused, and nothing of an earlier picture left: no preview, no title.
  function ShowRefusedFile(file, refusal) {
    picture = null;
    preview.Clear();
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
    if (!binding || files.length === 0)
      return;
    chosen = files;
    HideSummary();
    await OpenPicture(files[0]);
    if (!IsBatch())
      return;
    const total = files.reduce((sum, file) => sum + file.size, 0);
    $("picture-name").textContent = `${files.length} pictures`;
    $("picture-size").textContent = `${FormatBytes(total)} in all; the preview shows ${files[0].name}`;
  }

  // Has the first worker take the picture's file again, when a batch or a stopped module
  // took it from it. The worker's answer, or null when it already holds it.
  async function Hold() {
    if (picture.held)
      return null;
    const answer = await workers.Ask(0, { type: "open", file: picture.file });
    picture.held = !answer.failed;
    return answer;
  }

  async function OpenPicture(file) {
    ClearError();
    SetBusy(true);
    SetStatus(`Reading ${file.name}\u2026`);
    picture = null;
    const taken = await workers.Ask(0, { type: "open", file });
    if (taken.failed || taken.refusal) {
      ShowRefusedFile(file, taken.refusal || kMessages.outOfMemory);
      SetBusy(false);
      return;
    }
    const names = DeriveNames(file.name);
    picture = { file, name: file.name, output: names.output, width: taken.width, height: taken.height, held: true };
    ShowTitleFor(names);
    $("picture-name").textContent = file.name;
    // A picture too large at the size chosen takes the last fit size, so that it converts
    // on the first try; the engine decides, and words the line that says so.
    const current = sizeList.selectedIndex;
    const chosenRow = binding.engine._QmSizeForChosenPicture(picture.width, picture.height, current,
                                                             options.LastFit(), depthList.selectedIndex);
    let notice = "";
    if (chosenRow !== current) {
      sizeList.selectedIndex = chosenRow;
      options.Save();
      notice = Text(binding.engine._QmFittedNotice(chosenRow));
    }
    ShowSizeLabel();
    if (taken.note)
      notice = notice ? `${notice} ${taken.note}` : taken.note;
    // A file whose header passes but whose pixels the reader refuses is refused as a whole,
    // as the tool refuses it.
    const refused = await RefreshPreview();
    if (refused)
      ShowRefusedFile(file, refused);
    else if (notice)
      SetStatus(notice);
    SetBusy(false);
  }

  // The picture's size and, when fitted, the size written, as the engine words it.
  function ShowSizeLabel() {
    if (IsBatch())
      return;
    $("picture-size").textContent = picture
      ? Text(binding.engine._QmSizeLabel(picture.width, picture.height, sizeList.selectedIndex)) : "";
  }

  // The desktop's refusal for the picture at the chosen size and depth, or "".
  function SizeRefusal(chosenOptions) {
    return Text(binding.engine._QmSizeRefusal(picture.width, picture.height, chosenOptions.size,
                                              chosenOptions.depth));
  }

  // ---- preview ----

  // Shows the picture under the options chosen. The load's refusal when the worker refused
  // to read the picture (also shown); else "".
  async function RefreshPreview() {
    if (!binding || !picture)
      return "";
    const shown = picture;
    const chosenOptions = options.Read();
    if (chosenOptions.gamma === null) {
      // Nothing to show until the gamma is mended; the box says why.
      preview.Clear();
      SetStatus("");
      ShowError(kMessages.badGamma);
      gammaInput.setAttribute("aria-invalid", "true");
      return "";
    }
    if (chosenOptions.halftone < 0)
      return "";
    // At a size Convert would refuse, the preview gives that refusal, not a picture.
    const refusal = SizeRefusal(chosenOptions);
    if (refusal) {
      preview.Clear();
      SetStatus("");
      ShowError(refusal);
      previewRefusal = refusal;
      return "";
    }
    if ((previewRefusal && errorLine.textContent === previewRefusal) || errorLine.textContent === kMessages.badGamma)
      ClearError();
    previewRefusal = "";
    SetStatus("Preparing the preview\u2026");
    const held = await Hold();
    const answer = held?.failed || held?.refusal ? held
      : await workers.Ask(0, { type: "preview", options: chosenOptions });
    if (picture !== shown)
      return "";
    if (answer.failed)
      picture.held = false;
    if (!answer.levels) {
      preview.Clear();
      SetStatus("");
      // The load's refusal in the tool's words, as for a file refused when chosen.
      ShowError(answer.refusal || kMessages.outOfMemory);
      return answer.refusal || "";
    }
    preview.Draw(answer.levels, answer.width, answer.height, rules.levelsOfDepth[chosenOptions.depth],
      `Preview of ${picture.name}, ${answer.width} x ${answer.height} pixels in ${depthList.selectedOptions[0].text}`);
    SetStatus("");
    return "";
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

  // The options Convert uses, or null when a field is refused (marked, with the reason).
  function CheckedOptions() {
    const chosenOptions = options.Read();
    if (chosenOptions.gamma === null) {
      ShowError(kMessages.badGamma, gammaInput);
      return null;
    }
    const { engine } = binding;
    if (!IsBatch() && engine.ccall("QmIsBlankTitle", "number", ["string"], [chosenOptions.title]) === 1) {
      ShowError(kMessages.enterTitle, titleInput);
      return null;
    }
    if (!IsBatch() && engine.ccall("QmTitleChars", "number", ["string"], [chosenOptions.title]) > rules.maxTitleChars) {
      ShowError(kMessages.longTitle, titleInput);
      return null;
    }
    return chosenOptions;
  }

  async function Convert() {
    ClearError();
    if (IsBatch()) {
      const chosenOptions = CheckedOptions();
      if (chosenOptions)
        RunBatch(chosenOptions);
      return;
    }
    if (!picture) {
      ShowError(kMessages.noPicture, pictureInput);
      return;
    }
    const chosenOptions = CheckedOptions();
    if (!chosenOptions)
      return;
    // Checked before the work starts, as the desktop does: at the original size, or at the
    // size the picture is fitted to.
    const refusal = SizeRefusal(chosenOptions);
    if (refusal) {
      ShowError(refusal);
      return;
    }
    SetBusy(true);
    SetStatus("Converting\u2026");
    const held = await Hold();
    const answer = held?.failed || held?.refusal ? held
      : await workers.Ask(0, { type: "convert", options: chosenOptions, unixTime: PageClock() });
    SetBusy(false);
    if (answer.bytes) {
      DownloadBytes(answer.bytes, picture.output);
      SetStatus(`${kMessages.converted}: ${picture.output}`);
      return;
    }
    if (answer.failed)
      picture.held = false;
    SetStatus("");
    // The engine words every refusal itself.
    ShowError(answer.refusal || kMessages.outOfMemory);
  }

  // The page's clock in whole seconds since 1970, as the engine dates a database. Passed
  // as a number, never cut to 32 bits: the engine decides what a date past the
  // database's last one becomes.
  function PageClock() {
    return Math.floor(Date.now() / 1000);
  }

  // ---- batch ----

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

  async function RunBatch(chosenOptions) {
    const files = chosen;
    HideSummary();
    batchRunning = true;
    SetBusy(true);
    SetStatus("");
    batchProgress.max = files.length;
    batchProgress.value = 0;
    batchLabel.textContent = "";
    cancelButton.disabled = false;
    batchPanel.hidden = false;
    const run = await batch.Run(files, chosenOptions, PageClock(),
      (index, name) => { batchLabel.textContent = `${index + 1} of ${files.length}: ${name}`; },
      (done) => { batchProgress.value = done; });
    const outcome = { entries: {}, converted: 0, renamed: [], refused: [], lacking: [], done: 0,
                      cancelled: run.cancelled };
    run.results.forEach((result, index) => {
      if (!result)
        return;
      ++outcome.done;
      const name = files[index].name;
      if (!result.bytes) {
        outcome.refused.push(`${name}: ${result.refusal || kMessages.outOfMemory}`);
        return;
      }
      outcome.entries[result.entry] = result.bytes;
      ++outcome.converted;
      if (result.renamed)
        outcome.renamed.push(`${name}: ${result.renamed}`);
      if (result.lacks)
        outcome.lacking.push(`${name}: ${result.lacks}`);
    });
    FinishBatch(outcome, files.length);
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
    batch.Cancel();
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
    for (const control of [depthList, sizeList, ...options.HalftoneButtons()]) {
      control.addEventListener("change", () => {
        options.Save();
        ShowSizeLabel();
        SchedulePreview();
      });
    }
    compressionList.addEventListener("change", options.Save);
    gammaInput.addEventListener("change", () => {
      options.Save();
      if (options.ReadGamma() === null) {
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
    EnableDrop();
  }

  function Start() {
    // The workers' script: the engine's module and the worker's own parts, from this page.
    const workerSource = [$("quillmark-engine").textContent, $("quillmark-worker").textContent].join("\n");
    workers = QuillmarkWorkers(workerSource);
    workers.Warm(0);
    batch = QuillmarkBatch(workers);
    QuillmarkEngine().then((engine) => {
      binding = QuillmarkBinding(engine);
      options = QuillmarkOptions(binding, form);
      TakeRules();
      options.Load();
      Wire();
      SetStatus("Choose pictures, or drop them on the page.");
      CheckStoredGamma();
      SetBusy(false);
    }, () => {
      SetStatus("");
      ShowError(kMessages.noEngine);
    });
  }

  Start();
})();
