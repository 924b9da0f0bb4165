// The page's workers: one per processor, up to the machine's count, each with its own
// module of the engine (web/worker.js). A batch spreads its pictures over all of them; the
// single picture's preview and download use the first, which holds the picture in hand.
// Made from the scripts in this page, so the page stays one file that works from disk.
"use strict";

function QuillmarkWorkers(source) {
  "use strict";
  const count = Math.max(1, navigator.hardwareConcurrency || 1);
  const workers = new Array(count).fill(null);
  // Per worker: the answers it still owes, by request id.
  const owed = Array.from({ length: count }, () => new Map());
  let nextId = 1;

  function Make(index) {
    const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
    try {
      const worker = new Worker(url);
      worker.onmessage = (event) => {
        const resolve = owed[index].get(event.data.id);
        owed[index].delete(event.data.id);
        resolve?.(event.data);
      };
      // A worker that stops (its module could not start, say) fails what it owed and is
      // made again for the next request.
      worker.onerror = (event) => {
        event.preventDefault();
        worker.terminate();
        workers[index] = null;
        for (const resolve of owed[index].values())
          resolve({ failed: true });
        owed[index].clear();
      };
      return worker;
    } finally {
      URL.revokeObjectURL(url);
    }
  }

  // Sends `message` to worker `index` and answers its reply; { failed: true } when the
  // worker's module stopped on it (out of memory) or the worker could not run.
  function Ask(index, message) {
    return new Promise((resolve) => {
      try {
        workers[index] ??= Make(index);
      } catch (error) {
        resolve({ failed: true });
        return;
      }
      const id = nextId++;
      owed[index].set(id, resolve);
      workers[index].postMessage({ id, ...message });
    });
  }

  // Starts worker `index` ahead of its first request, so that its module is ready by then.
  function Warm(index) {
    try {
      workers[index] ??= Make(index);
    } catch (error) {
      // Ask reports it.
    }
  }

  return { count, Ask, Warm };
}
