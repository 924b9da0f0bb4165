// The engine's binding: one module of the engine (web/binding.cpp) and the few helpers every
// other part uses to call it. The page holds one for the rules it shows; each worker holds
// its own for the pictures it reads.
"use strict";

function QuillmarkBinding(engine) {
  "use strict";
  const Text = (pointer) => engine.UTF8ToString(pointer);
  // A call whose arguments are all strings and whose answer is a string.
  const Call = (name, ...texts) => Text(engine.ccall(name, "number", texts.map(() => "string"), texts));
  // A copy of `count` bytes of the module's memory, which outlives the next call.
  const Bytes = (pointer, count) => engine.HEAPU8.slice(pointer, pointer + count);
  // The numbers the engine answers and takes, and the names of its texts.
  const codes = JSON.parse(Text(engine._QmCodes()));
  return { engine, codes, Text, Call, Bytes };
}
