// The form's options: kept in the browser's store between visits, read back for a
// conversion. The defaults, the gamma's spelling and range come from the engine.
"use strict";

function QuillmarkOptions(binding, form) {
  "use strict";
  const kStorageKey = "quillmark.options";
  const $ = (id) => document.getElementById(id);
  const depthList = $("depth");
  const gammaInput = $("gamma");
  const compressionList = $("compression");
  const sizeList = $("size");
  const titleInput = $("title");
  const { engine } = binding;
  const defaults = JSON.parse(binding.Text(engine._QmDefaults()));
  // The fit size last used; the original size row there means none yet, and the engine
  // then picks its first fit size.
  defaults.lastFit = defaults.size;
  const fitBoxes = [];
  for (let row = 0; row < engine._QmSizeChoiceCount(); ++row)
    fitBoxes.push([engine._QmFitBoxWidth(row), engine._QmFitBoxHeight(row)]);
  let lastFit = defaults.lastFit;

  function HalftoneButtons() {
    return Array.from(form.querySelectorAll('input[name="halftone"]'));
  }

  // A stored value outside its list reads as the default.
  function InList(value, count, fallback) {
    return Number.isInteger(value) && value >= 0 && value < count ? value : fallback;
  }

  function Load() {
    let stored = {};
    try {
      stored = JSON.parse(localStorage.getItem(kStorageKey) || "{}") || {};
    } catch (error) {
      stored = {};
    }
    depthList.selectedIndex = InList(stored.depth, depthList.options.length, defaults.depth);
    const buttons = HalftoneButtons();
    const halftone = InList(stored.halftone, buttons.length, defaults.halftone);
    buttons.forEach((button, index) => { button.checked = index === halftone; });
    // A stored gamma is kept as typed, and checked as typed input is (ReadGamma).
    gammaInput.value = typeof stored.gamma === "string" && stored.gamma.length <= 16
      ? stored.gamma : defaults.gamma;
    compressionList.selectedIndex = InList(stored.compression, compressionList.options.length, defaults.compression);
    sizeList.selectedIndex = InList(stored.size, fitBoxes.length, defaults.size);
    lastFit = InList(stored.lastFit, fitBoxes.length, defaults.lastFit);
  }

  function Save() {
    const box = fitBoxes[sizeList.selectedIndex];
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

  // The gamma as the engine reads a typed one, or null when it is refused.
  function ReadGamma() {
    const gamma = engine.ccall("QmParseGamma", "number", ["string"], [gammaInput.value]);
    return gamma < 0 ? null : gamma;
  }

  function Read() {
    return {
      depth: depthList.selectedIndex,
      halftone: HalftoneButtons().findIndex((button) => button.checked),
      gamma: ReadGamma(),
      compression: compressionList.selectedIndex,
      size: sizeList.selectedIndex,
      title: titleInput.value,
    };
  }

  return { fitBoxes, HalftoneButtons, Load, Save, Read, ReadGamma, LastFit: () => lastFit };
}
