#pragma once

class CImageObject;

// Each reduces an 8-bit gray work image in place to level indices 0 (darkest) ..
// levels - 1 (brightest). `levels` is 2, 4 or 16; any other count uses the 16-level rules.
void QuantizePlain(CImageObject& work, int levels);
void DitherOrdered(CImageObject& work, int levels);
void DiffuseError(CImageObject& work, int levels);
