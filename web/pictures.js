// The steps from a chosen file to the engine's picture, in a worker: the file's bytes are
// put into the module's file system under its own name and read there by the engine's own
// load, as the tool reads a file. They are copied in once (MEMFS): a mounted File
// (WORKERFS) answers each of the readers' small reads with a read of its own, which costs
// more than the copy.
"use strict";

function QuillmarkPictures(binding) {
  "use strict";
  const { engine, codes } = binding;
  const kFolder = "/pictures";
  engine.FS.mkdir(kFolder);
  let path = null;  // the file in the folder, or null
  let held = null;  // the File of the picture in hand, or null

  function Unmount() {
    engine._QmForgetPicture();
    if (path !== null)
      engine.FS.unlink(path);
    path = null;
  }

  function Open(file) {
    Unmount();
    path = `${kFolder}/${file.name}`;
    engine.FS.writeFile(path, new Uint8Array(new FileReaderSync().readAsArrayBuffer(file)));
    return engine.ccall("QmOpenPicture", "number", ["string"], [path]) === codes.written;
  }

  // Lets the picture in hand go, and its file with it.
  function Release() {
    Unmount();
    held = null;
  }

  // Runs `work` with `file` in hand in place of the picture in hand, which is taken back
  // after it (read for its header again: what was loaded from it is loaded again when asked
  // for). Answers what `work` answers.
  function Borrow(file, work) {
    Open(file);
    try {
      return work();
    } finally {
      if (held)
        Open(held);
      else
        Unmount();
    }
  }

  // Takes `file` as the picture in hand and reads its header: { width, height } as it
  // stands upright, or { refusal } in the tool's words. A refused picture stays in hand, and
  // the conversion's load refuses it again in the same words.
  function Take(file) {
    held = file;
    if (!Open(file))
      return { refusal: binding.Text(engine._QmRefusalText()) };
    return { width: engine._QmPictureWidth(), height: engine._QmPictureHeight() };
  }

  return { Take, Release, Borrow };
}
