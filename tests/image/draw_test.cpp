/*
 * Checks how Draw and Stretch hand a picture's pixel store to a device context. A recording device
 * logs every call in order, with its arguments and a copy of the rows as they were at that moment.
 * Draw is expected to realize the palette and then blit once with SetDIBitsToDevice. Stretch
 * realizes the palette, sets colour-on-colour mode and calls StretchDIBits once, or twice when a
 * transparent index is set: an AND mask, then an OR paint, with the picture's pixels as they were
 * afterwards. A null device or one without a handle gives 1 and no calls, and a picture without a
 * store gives 0.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/device_context.h"
#include "image/dib.h"
#include "image/image_impl.h"
#include "image/image_object.h"

namespace {

// One call the picture made on the device, with a copy of the pixel rows as they were
// at that moment (the picture may change them between calls).
struct Call {
    std::string what;
    // The integer arguments in the order the device method takes them, so a case can compare them
    // as one vector.
    std::vector<int> args{};
    // SetDIBitsToDevice has no raster operation, so its record keeps kSrcCopy.
    RasterOp op = RasterOp::kSrcCopy;
    // Kept as a pointer so a test can check that the device gets the picture's own store, compared
    // with GetBits().
    const std::uint8_t* bits = nullptr;
    const std::uint8_t* info = nullptr;
    // Copied at call time, because the transparent path rewrites the store between its two calls
    // and puts it back before Stretch returns.
    std::vector<std::uint8_t> rows{};
};

class CRecordingDevice : public CDeviceContext {
public:
    // With handle false, HasHandle reports 0 and the picture is expected to make no call at all.
    explicit CRecordingDevice(bool handle = true) : handle(handle) {}

    int HasHandle() const override { return handle ? 1 : 0; }
    void SelectPalette(const CPalette*) override { calls.push_back({"SelectPalette"}); }
    void RealizePalette() override { calls.push_back({"RealizePalette"}); }
    void SetStretchBltModeColorOnColor() override { calls.push_back({"ColorOnColor"}); }
    void SetDIBitsToDevice(int x, int y, int width, int height, int srcX, int srcY, int firstScanLine,
                           int scanLines, const std::uint8_t* bits, const std::uint8_t* info) override
    {
        // SetDIBitsToDevice records eight arguments: position, size, source corner, first scan
        // line and scan line count.
        calls.push_back({"SetDIBitsToDevice", {x, y, width, height, srcX, srcY, firstScanLine, scanLines},
                         RasterOp::kSrcCopy, bits, info, Snapshot(bits, info)});
    }
    void StretchDIBits(int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                       int srcHeight, const std::uint8_t* bits, const std::uint8_t* info,
                       RasterOp op) override
    {
        calls.push_back({"StretchDIBits", {x, y, width, height, srcX, srcY, srcWidth, srcHeight}, op,
                         bits, info, Snapshot(bits, info)});
    }

    // The method names in call order, so a whole sequence can be checked with one comparison.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const Call& call : calls)
            names.push_back(call.what);
        return names;
    }

    std::vector<Call> calls;

private:
    // The rows the header says the bitmap has.
    static std::vector<std::uint8_t> Snapshot(const std::uint8_t* bits, const std::uint8_t* info)
    {
        // The byte count is DibLineBytes times biHeight. For the 6 by 5 8-bit picture below, that
        // is 8 bytes a row (rows[4 * 8 + 5] addresses pixel 5 of row 4), so 40 bytes in all.
        const BitmapInfoHeader header = ReadInfoHeader(info);
        const auto bytes = static_cast<std::size_t>(DibLineBytes(header.biBitCount, header.biWidth)
                                                    * header.biHeight);
        return std::vector<std::uint8_t>(bits, bits + bytes);
    }

    bool handle;
};

}  // namespace

TEST(Draw, HandsTheWholeStoreToTheDevice)
{
    struct Case { const char* name; int x, y, width, height, srcX, srcY; std::vector<int> args; };
    const Case cases[] = {
        {"whole picture", 3, 4, -1, -1, 0, 0, {3, 4, 6, 5, 0, 0, 0, 5}},
        {"part of the picture", 0, 0, 2, 3, 1, 2, {0, 0, 2, 3, 1, 2, 0, 5}},
        {"only the width defaulted", -7, 9, -1, 1, 0, 4, {-7, 9, 6, 1, 0, 4, 0, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImageObject picture;
        picture.Create(6, 5, 8, -1);
        // Marks the last pixel of store row 4, which the check at rows[4 * 8 + 5] finds in the
        // snapshot.
        picture.SetIndex(5, 4, 9);
        CRecordingDevice device;
        EXPECT_EQ(picture.Draw(&device, c.x, c.y, c.width, c.height, c.srcX, c.srcY), 1);
        // ASSERT rather than EXPECT, so that calls[1] is known to exist before it is read.
        ASSERT_EQ(device.Names(), (std::vector<std::string>{"RealizePalette", "SetDIBitsToDevice"}));
        const Call& blit = device.calls[1];
        EXPECT_EQ(blit.args, c.args);
        EXPECT_EQ(blit.bits, picture.GetBits());
        EXPECT_EQ(blit.info, picture.GetImplementation()->GetInfo().data());
        // The snapshot's last byte lies past pixel 5 in the last 8-byte row, so it is padding and
        // must be 0.
        EXPECT_EQ(blit.rows.back(), 0) << "row padding";
        EXPECT_EQ(blit.rows[4 * 8 + 5], 9);
    }
}

// A null device, or a device without a handle, still gives 1 and leaves nothing recorded. A
// picture whose Create was refused (negative width) has no store, so it gives 0 without touching
// the device.
TEST(Draw, DevicesThatCannotDrawAndPicturesWithoutStore)
{
    CImageObject picture;
    picture.Create(2, 2, 8, -1);
    EXPECT_EQ(picture.Draw(nullptr, 0, 0, -1, -1, 0, 0), 1);
    EXPECT_EQ(picture.Stretch(nullptr, 0, 0, -1, -1, 0, 0, -1, -1), 1);
    CRecordingDevice noHandle(false);
    EXPECT_EQ(picture.Draw(&noHandle, 0, 0, -1, -1, 0, 0), 1);
    EXPECT_EQ(picture.Stretch(&noHandle, 0, 0, -1, -1, 0, 0, -1, -1), 1);
    EXPECT_TRUE(noHandle.calls.empty());

    CImageObject refused;
    refused.Create(-2, 2, 8, -1);
    CRecordingDevice device;
    EXPECT_EQ(refused.Draw(&device, 0, 0, -1, -1, 0, 0), 0);
    EXPECT_EQ(refused.Stretch(&device, 0, 0, -1, -1, 0, 0, -1, -1), 0);
    EXPECT_TRUE(device.calls.empty());
}

// Resolving -1 sizes: the destination takes the picture's 7 by 4. The source runs from srcX, srcY
// to the far edge, so 7 - 2 = 5 wide and 4 - 1 = 3 high in the second case.
TEST(Stretch, WithoutTransparencyCopiesOnceWithTheSizesResolved)
{
    struct Case { const char* name; std::vector<int> given, expected; };
    const Case cases[] = {
        {"everything defaulted", {1, 2, -1, -1, 0, 0, -1, -1}, {1, 2, 7, 4, 0, 0, 7, 4}},
        {"source to the far edge", {0, 0, 14, 8, 2, 1, -1, -1}, {0, 0, 14, 8, 2, 1, 5, 3}},
        {"all given", {0, 0, 3, 3, 1, 1, 2, 2}, {0, 0, 3, 3, 1, 1, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImageObject picture;
        picture.Create(7, 4, 4, -1);
        CRecordingDevice device;
        const std::vector<int>& a = c.given;
        EXPECT_EQ(picture.Stretch(&device, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]), 1);
        ASSERT_EQ(device.Names(),
                  (std::vector<std::string>{"RealizePalette", "ColorOnColor", "StretchDIBits"}));
        EXPECT_EQ(device.calls[2].args, c.expected);
        EXPECT_EQ(device.calls[2].op, RasterOp::kSrcCopy);
        EXPECT_EQ(device.calls[2].bits, picture.GetBits());
    }
}

// With index 3 transparent, the mask turns transparent pixels white (5) and the rest black (2) for
// kSrcAnd. The paint turns transparent pixels black and leaves the others as they are, for
// kSrcPaint.
TEST(Stretch, TransparencyMasksThenPaintsThenRestoresEveryPixel)
{
    // A 4-bit picture whose palette has black at 2 and white at 5; value 3 is transparent.
    CImageImpl picture;
    picture.Create(5, 2, 4, -1);
    const std::uint8_t triples[] = {9, 9, 9,      200, 0, 0, 0, 0, 0,       30, 30, 30,
                                    0, 90, 0,     255, 255, 255, 10, 10, 10};
    ASSERT_EQ(picture.SetPaletteTriples(7, triples), 1);
    const int values[2][5] = {{3, 1, 0, 3, 6}, {4, 3, 3, 5, 2}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(picture.SetIndex(x, y, values[y][x]), 1);
    // Padding bytes set too: the masks must leave what is not a pixel alone.
    picture.GetBits()[3] = 0x5A;
    picture.SetTransparentIndex(3);
    // Taken before Stretch and compared afterwards to check that the picture is left as it was.
    const std::vector<std::uint8_t> before = picture.GetInfo();

    CRecordingDevice device;
    // Only the source size is defaulted, so it resolves to the whole 5 by 2 picture, while the
    // destination doubles it to 10 by 4.
    ASSERT_EQ(picture.Stretch(&device, 0, 0, 10, 4, 0, 0, -1, -1), 1);
    ASSERT_EQ(device.Names(), (std::vector<std::string>{"RealizePalette", "ColorOnColor",
                                                       "StretchDIBits", "StretchDIBits"}));
    const Call& mask = device.calls[2];
    const Call& paint = device.calls[3];
    EXPECT_EQ(mask.op, RasterOp::kSrcAnd);
    EXPECT_EQ(paint.op, RasterOp::kSrcPaint);
    EXPECT_EQ(mask.args, (std::vector<int>{0, 0, 10, 4, 0, 0, 5, 2}));
    EXPECT_EQ(paint.args, mask.args);

    // Rows of 4 bytes, two 4-bit pixels a byte; the fifth pixel is the high nibble of byte 2.
    const auto pixel = [](const std::vector<std::uint8_t>& rows, int x, int y) {
        const std::uint8_t b = rows[static_cast<std::size_t>(4 * y + x / 2)];
        return (x & 1) ? (b & 15) : (b >> 4);
    };
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 5; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const bool transparent = values[y][x] == 3;
            EXPECT_EQ(pixel(mask.rows, x, y), transparent ? 5 : 2) << "mask: white where transparent";
            EXPECT_EQ(pixel(paint.rows, x, y), transparent ? 2 : values[y][x]) << "paint: black where transparent";
        }
    }
    // The mask pass must not write to the padding byte set above.
    EXPECT_EQ(mask.rows[3], 0x5A);
    EXPECT_EQ(picture.GetInfo(), before) << "every pixel is back";
}

// On a 2-bit gray picture, the mask and paint use levels 3 and 0 (binary 11 and 00) in place of
// palette entries. Pixel 2 keeps its default 0.
TEST(Stretch, TransparencyOnAGrayPictureUsesItsDarkestAndBrightestLevels)
{
    CImageImpl picture;
    picture.Create(3, 1, 2, 0);
    ASSERT_EQ(picture.SetIndex(0, 0, 1), 1);
    ASSERT_EQ(picture.SetIndex(1, 0, 2), 1);
    picture.SetTransparentIndex(1);
    const std::vector<std::uint8_t> before = picture.GetInfo();
    CRecordingDevice device;
    ASSERT_EQ(picture.Stretch(&device, 0, 0, -1, -1, 0, 0, -1, -1), 1);
    ASSERT_EQ(device.calls.size(), 4u);
    // Pixels 1 (transparent), 2, 0 as 2-bit fields: mask 11 00 00, paint 00 10 00.
    EXPECT_EQ(device.calls[2].rows[0], 0xC0);
    EXPECT_EQ(device.calls[3].rows[0], 0x20);
    EXPECT_EQ(picture.GetInfo(), before);
}
