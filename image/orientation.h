#pragma once

class CImageImpl;

// Turns and mirrors `image` so that a picture stored with Exif orientation 2..8 stands as
// it should be seen; width and height swap for 5..8. It takes the implementation, not the
// CImageObject around it, so that the handle's load can turn its picture while this file
// stands below the handle. Kind, depth, colour type, palette
// and transparent index stay. 1 for orientation 1 (nothing to do) and when the picture was
// turned; 0 for a value outside 1..8 or a picture without pixels or of a depth other than
// 1, 2, 4, 8 or 24 (left as it is), and when the memory for the turned copy cannot be had,
// which leaves the picture empty.
[[nodiscard]] int ApplyOrientation(CImageImpl& image, int orientation);
