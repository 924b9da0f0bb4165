// One of the page's workers: its own module of the engine, which reads, previews and
// converts the pictures it is sent. Every message carries an id, and its answer the same id.
// "open" takes a file as the picture in hand; "preview" and "convert" work on that picture;
// "batch" converts one picture of a batch as the engine's job planned the batch.
"use strict";

(function () {
  let binding = null;
  let pictures = null;
  let plannedBatch = null;  // the id of the batch the module has planned
  let starting = null;

  // The module, made once: requests that come while it starts wait for the same one, and
  // are then answered in the order they came.
  function Start() {
    starting ??= QuillmarkEngine().then((engine) => {
      binding = QuillmarkBinding(engine);
      pictures = QuillmarkPictures(binding);
      plannedBatch = null;
    });
    return starting;
  }

  // The database the engine made, or its refusal.
  function Database(outcome) {
    const { engine } = binding;
    if (outcome !== binding.codes.written)
      return { refusal: binding.Text(engine._QmRefusalText()) };
    return { bytes: binding.Bytes(engine._QmDatabaseData(), engine._QmDatabaseSize()) };
  }

  function Plan(batch, names) {
    if (plannedBatch === batch)
      return;
    const { engine } = binding;
    engine._QmStartBatch();
    for (const name of names)
      engine.ccall("QmAddToBatch", null, ["string"], [name]);
    engine._QmPlanBatch();
    plannedBatch = batch;
  }

  const handlers = {
    open({ file }) {
      return pictures.Take(file);
    },

    preview({ options }) {
      const { engine } = binding;
      if (engine._QmPreview(options.depth, options.halftone, options.gamma, options.size) !== 1)
        return { refusal: binding.Text(engine._QmRefusalText()) };
      const width = engine._QmLevelsWidth();
      const height = engine._QmLevelsHeight();
      return { width, height, levels: binding.Bytes(engine._QmLevelsData(), width * height) };
    },

    convert({ options, unixTime }) {
      return Database(binding.engine.ccall("QmConvert", "number",
        ["number", "number", "number", "number", "string", "string", "number", "number"],
        [options.depth, options.halftone, options.compression, options.gamma, options.title, "", options.size,
         unixTime]));
    },

    // Picture `index` of batch `batch` (whose files are named `names`), converted as the
    // engine's job planned it: its title, database name and entry name come from the plan,
    // which every module makes alike.
    async batch({ batch, names, index, file, options, unixTime }) {
      const { engine } = binding;
      Plan(batch, names);
      // The picture previewed stays in hand for the page's next preview or download.
      const outcome = await pictures.Borrow(file, () => Database(engine.ccall("QmConvertPlanned", "number",
        ["number", "number", "number", "number", "number", "number", "number"],
        [index, options.depth, options.halftone, options.compression, options.gamma, options.size, unixTime])));
      if (outcome.refusal)
        return outcome;
      const title = binding.Text(engine._QmPlannedTitle(index));
      return { ...outcome, entry: binding.Text(engine._QmPlannedOutput(index)),
               renamed: binding.Text(engine._QmPlannedNotes(index)), lacks: binding.Call("QmTitleLacks", title) };
    },
  };

  self.onmessage = async (event) => {
    const { id, type, ...request } = event.data;
    let answer;
    try {
      await Start();
      answer = await handlers[type](request);
    } catch (error) {
      // The module is built without C++ exceptions, so running out of memory stops it for
      // good: the request fails, and a fresh module takes the next one.
      binding = null;
      pictures = null;
      starting = null;
      answer = { failed: true };
    }
    const transfer = [answer.bytes, answer.levels].filter(Boolean).map((bytes) => bytes.buffer);
    self.postMessage({ id, ...answer }, transfer);
  };
})();
