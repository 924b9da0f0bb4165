// A batch: its pictures spread over every worker, each converted as the engine's job
// planned the batch, and the databases put into one .zip.
"use strict";

function QuillmarkBatch(workers) {
  "use strict";
  let cancelled = false;
  let batches = 0;

  // Converts `files` with `options`, dated `unixTime`. `progress(started, name)` is told as
  // each picture starts, `converted(done)` as each ends. Answers, in the batch's order, what
  // became of each picture ({ bytes, entry, renamed, lacks }, { refusal } or { failed }),
  // with null for the pictures a cancel left, and whether it was cancelled.
  async function Run(files, options, unixTime, progress, converted) {
    cancelled = false;
    const batch = ++batches;
    const names = files.map((file) => file.name);
    const results = new Array(files.length).fill(null);
    let next = 0;
    let done = 0;
    async function Drain(worker) {
      while (!cancelled && next < files.length) {
        const index = next++;
        progress(index, files[index].name);
        results[index] = await workers.Ask(worker,
          { type: "batch", batch, names, index, file: files[index], options, unixTime });
        converted(++done);
      }
    }
    const running = Math.min(workers.count, files.length);
    await Promise.all(Array.from({ length: running }, (_, worker) => Drain(worker)));
    return { results, cancelled };
  }

  // Stops the batch once the pictures in hand are done.
  function Cancel() {
    cancelled = true;
  }

  return { Run, Cancel };
}
