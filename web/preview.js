// The preview: the levels the handheld will show, drawn 1:1 in true grays, and panned by
// dragging or with the arrow keys.
"use strict";

function QuillmarkPreview(viewport, canvas) {
  "use strict";

  function Clear() {
    canvas.width = 0;
    canvas.height = 0;
    viewport.classList.remove("has-picture");
    viewport.setAttribute("aria-label", "Preview: choose or drop pictures to see what the handheld will show");
  }

  // Level L of n is shown as the gray L x 255 / (n - 1): black 0, white 255.
  function Draw(levels, width, height, levelCount, label) {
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
    viewport.setAttribute("aria-label", `${label}; drag or use the arrow keys to see the rest`);
  }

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

  EnablePanning();
  return { Clear, Draw };
}
