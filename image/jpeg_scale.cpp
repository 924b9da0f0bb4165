/*
 * Picks the strongest DCT reduction meeting a minimum size: a 1000-pixel side at 1/8 rounds up to
 * 125, enough for 100.
 */
#include "image/jpeg_scale.h"

#include <initializer_list>

int JpegScaleDenominator(int width, int height, int minWidth, int minHeight)
{
    // The library rounds a scaled side up.
    for (const int denominator : {8, 4, 2}) {
        if ((width + denominator - 1) / denominator >= minWidth
            && (height + denominator - 1) / denominator >= minHeight)
            return denominator;
    }
    return 1;
}
