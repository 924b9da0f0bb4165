#pragma once

// The denominator (1, 2, 4 or 8) of the smallest DCT scale at which a width x height
// JPEG still decodes to at least minWidth x minHeight; 1 when no reduction keeps that.
// Apart from the decoder so that the load's budget, which the page compiles too, counts
// the same scale the desktop's reader decodes at.
[[nodiscard]] int JpegScaleDenominator(int width, int height, int minWidth, int minHeight);
