#pragma once

#include <cmath>
#include <cstdint>
#include <random>

#include "image/image_object.h"

// An 8-bit gray work picture that behaves like a photograph for the halftoning and the
// codecs: broad smooth gradients, a finer texture and pixel noise. The same size always
// gives the same picture.
inline void FillSyntheticPhoto(CImageObject& work, int width, int height)
{
    work.Create(width, height, 8, 4);
    std::mt19937 random(12345);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double broad = 70.0 * std::sin(x / (width / 5.0 + 1)) * std::cos(y / (height / 4.0 + 1));
            const double slope = 60.0 * (x + y) / (width + height + 1.0) - 30.0;
            const double texture = 14.0 * std::sin(x * 0.7 + y * 0.3) * std::sin(y * 0.45);
            const double noise = static_cast<double>(random() % 25) - 12.0;
            const double v = 128.0 + broad + slope + texture + noise;
            (void)work.SetIndex(x, y, v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v));
        }
    }
}
