// The steps from a chosen file to the engine's picture, in a worker: the file's bytes are
// put into the module's file system under its own name and read there by the engine's own
// load, as the tool reads a file. They are copied in once (MEMFS): a mounted File
// (WORKERFS) answers each of the readers' small reads with a read of its own, which costs
// more than the copy.
//
// AVIF is the one exception: the module's libheif has no AV1 decoder, so an AVIF file whose
// header the engine takes is decoded by the browser, its pixels handed to the engine, and
// the picture said to be so (its bytes may then differ from the tool's).
"use strict";

function QuillmarkPictures(binding) {
  "use strict";
  const { engine, codes } = binding;
  const kFolder = "/pictures";
  const kAvifNote = "AVIF is decoded by the browser, as this page has no AV1 decoder: " +
    "the database may differ from the tool's.";
  engine.FS.mkdir(kFolder);
  let path = null;  // the file in the folder, or null
  let held = null;  // the File of the picture in hand, or null

  function Unmount() {
    engine._QmForgetPicture();
    if (path !== null)
      engine.FS.unlink(path);
    path = null;
  }

  // Whether `bytes`, a file's first bytes, name an AVIF file: an ISO box "ftyp" of brand
  // avif or avis.
  function IsAvif(bytes) {
    const text = String.fromCharCode(...bytes.subarray(4, 12));
    return text === "ftypavif" || text === "ftypavis";
  }

  // Hands the browser's decode of `file` to the engine as the picture in hand. True when
  // the engine took it.
  async function GiveDecoded(file) {
    let bitmap = null;
    try {
      bitmap = await createImageBitmap(file, { imageOrientation: "from-image", premultiplyAlpha: "none",
                                               colorSpaceConversion: "none" });
    } catch (error) {
      return false;
    }
    try {
      const { width, height } = bitmap;
      const pointer = engine._QmDecodedBuffer(width, height);
      if (!pointer)
        return false;
      const canvas = new OffscreenCanvas(width, height);
      const context = canvas.getContext("2d", { willReadFrequently: true });
      context.drawImage(bitmap, 0, 0);
      engine.HEAPU8.set(context.getImageData(0, 0, width, height).data, pointer);
      return engine._QmTakeDecoded() === 1;
    } finally {
      bitmap.close();
    }
  }

  // Makes `file` the picture in hand: { opened } when the engine holds it, with `note` when
  // the browser decoded it.
  async function Open(file) {
    Unmount();
    path = `${kFolder}/${file.name}`;
    const bytes = new Uint8Array(new FileReaderSync().readAsArrayBuffer(file));
    engine.FS.writeFile(path, bytes);
    if (engine.ccall("QmOpenPicture", "number", ["string"], [path]) !== codes.written)
      return { opened: false };
    if (!IsAvif(bytes))
      return { opened: true };
    if (await GiveDecoded(file))
      return { opened: true, note: kAvifNote };
    return { opened: false };
  }

  // Lets the picture in hand go, and its file with it.
  function Release() {
    Unmount();
    held = null;
  }

  // Runs `work` with `file` in hand in place of the picture in hand, which is taken back
  // after it (read for its header again: what was loaded from it is loaded again when asked
  // for). Answers what `work` answers.
  async function Borrow(file, work) {
    await Open(file);
    try {
      return work();
    } finally {
      if (held)
        await Open(held);
      else
        Unmount();
    }
  }

  // Takes `file` as the picture in hand and reads its header: { width, height } as it
  // stands upright (and `note` when the browser decoded it), or { refusal } in the tool's
  // words. A refused picture stays in hand, and the conversion's load refuses it again in
  // the same words.
  async function Take(file) {
    held = file;
    const opened = await Open(file);
    if (!opened.opened)
      return { refusal: binding.Text(engine._QmRefusalText()) || binding.Text(engine._QmNotPictureText()) };
    return { width: engine._QmPictureWidth(), height: engine._QmPictureHeight(), note: opened.note };
  }

  return { Take, Release, Borrow };
}
