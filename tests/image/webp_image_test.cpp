/*
 * Tests the WebP reader, CWebpImage and ReadWebpHeader, against files made by the cwebp and
 * img2webp encoders, and skips each test whose encoder is not on the PATH. Each picture is drawn
 * by a pixel function, written as a PNG, encoded into a temporary directory, then read back and
 * compared pixel by pixel from the top, with no tolerance for lossless files. Other tests patch
 * the bytes of encoded files so they are damaged or claim false sizes, and expect every such read
 * to fail and leave an empty picture. The rest cover scaled decoding through SetDecodeBox, finding
 * the size behind large chunks, and loading through the general picture loader under a small
 * memory limit.
 */
#include "image/webp_decoder.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/conversion.h"
#include "convert/input_picture.h"
#include "convert/picture_format.h"
#include "convert/picture_load.h"
#include "image/image_object.h"
#include "image/picture_source.h"
#include "image/image_limits.h"
#include "image/png_decoder.h"
#include "support/encoder_tools.h"
#include "support/read_file.h"
#include "support/test_env.h"

namespace {

// The macro expands to an unbraced if, so it must stand as a whole statement at the top of a test,
// where GTEST_SKIP returns from the test body. The tool name is joined to the message by literal
// concatenation, so it must be a string literal.
#define SKIP_WITHOUT(tool)                                                                        \
    if (!HaveTool(tool))                                                                          \
    GTEST_SKIP() << tool " is not installed (Debian package webp)"

// Distinct colours everywhere, so that a lossless round trip shows every misplaced byte.
Rgba Spread(int x, int y)
{
    // Each channel mixes x and y differently and wraps to a byte. For example, (1, 0) gives 37, 5,
    // 113 and (0, 1) gives 11, 71, 3. Alpha is always opaque.
    return {static_cast<std::uint8_t>(x * 37 + y * 11), static_cast<std::uint8_t>(x * 5 + y * 71),
            static_cast<std::uint8_t>(x * 113 + y * 3), 255};
}

// Writes the picture as PNG and encodes it with cwebp and the given options.
std::string MakeWebp(const TempDir& dir, const std::string& name, int width, int height, bool alpha,
                     const std::function<Rgba(int, int)>& pixel, std::vector<std::string> options)
{
    const std::string png = dir.Path(name + ".png");
    const std::string webp = dir.Path(name + ".webp");
    WriteRgbaPng(png, width, height, alpha, pixel);
    // The caller's encoder options come first, then -quiet, the input PNG and -o with the output
    // path. Options is taken by value, so appending leaves the caller's list untouched.
    options.insert(options.end(), {"-quiet", png, "-o", webp});
    // EXPECT is used because ASSERT cannot return from a function that returns a value. A failed
    // encode still fails the test, but it hands back the path of a file that may not exist, and
    // the read that follows then fails too.
    EXPECT_TRUE(RunTool("cwebp", options)) << "cwebp " << name;
    return webp;
}

TEST(WebpImage, LosslessFileGivesEveryPixelTopRowLast)
{
    SKIP_WITHOUT("cwebp");
    TempDir dir;
    const int width = 13, height = 7;
    const std::string path = MakeWebp(dir, "lossless", width, height, false, Spread, {"-lossless"});
    CWebpImage image;
    // ReadFile returns 1 on success and 0 on refusal throughout these tests.
    ASSERT_EQ(ReadFile(image, path), 1);
    ASSERT_EQ(image.GetWidth(), width);
    ASSERT_EQ(image.GetHeight(), height);
    // An opaque file reads as 24-bit RGB with colour type 2 and no palette, the same codes the PNG
    // reader uses (see the alpha test, which compares the two).
    EXPECT_EQ(image.GetDepth(), 24);
    EXPECT_EQ(image.GetColorType(), 2);
    EXPECT_EQ(image.GetPalette(), nullptr);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y));
            // PixelFromTop turns the row around, because the reader stores rows bottom-up. A
            // tolerance of 0 is right here, since the file is lossless.
            ExpectNear(PixelFromTop(image, x, y), Spread(x, y), 0);
        }
    }
    PictureInfo header;
    // The header path gives the size alone, without decoding the frame, and it must agree with the
    // full read.
    ASSERT_EQ(ReadFileHeader(ReadWebpHeader, path, header), 1);
    EXPECT_EQ(header.width, width);
    EXPECT_EQ(header.height, height);
}

TEST(WebpImage, LossyFileComesCloseToItsPicture)
{
    SKIP_WITHOUT("cwebp");
    TempDir dir;
    const int width = 64, height = 48;
    const auto pixel = [&](int x, int y) { return Quadrant(x, y, width, height); };
    const std::string path = MakeWebp(dir, "lossy", width, height, false, pixel, {"-q", "90"});
    CWebpImage image;
    ASSERT_EQ(ReadFile(image, path), 1);
    ASSERT_EQ(image.GetWidth(), width);
    ASSERT_EQ(image.GetHeight(), height);
    EXPECT_EQ(image.GetColorType(), 2);
    // Away from the edges between quadrants, lossy coding keeps flat colours close.
    for (const auto& [x, y] : {std::pair{8, 8}, {56, 8}, {8, 40}, {56, 40}}) {
        SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y));
        ExpectNear(PixelFromTop(image, x, y), pixel(x, y), 12);
    }
}

TEST(WebpImage, AlphaIsCompositedAsThePngReaderDoes)
{
    SKIP_WITHOUT("cwebp");
    TempDir dir;
    const int width = 9, height = 5;
    // Transparent, opaque and partial alpha in every row and column.
    const auto pixel = [](int x, int y) {
        Rgba colour = Spread(x, y);
        const std::uint8_t levels[4] = {0, 255, 85, 200};
        // The alpha level cycles with x + 2y. For example, (0, 0) is 0 (transparent), (1, 0) is
        // 255, (0, 1) picks index 2 (85) and (1, 1) picks index 3 (200).
        colour.alpha = levels[(x + 2 * y) % 4];
        return colour;
    };
    // -exact keeps the colour of transparent pixels, so both files hold the same samples.
    const std::string webp = MakeWebp(dir, "alpha", width, height, true, pixel, {"-lossless", "-exact"});
    CWebpImage image;
    ASSERT_EQ(ReadFile(image, webp), 1);
    CPngImage png;
    // The very PNG that cwebp encoded is read by the PNG reader as the reference, so both readers
    // start from the same samples.
    ASSERT_EQ(ReadFile(png, dir.Path("alpha.png")), 1);
    // Colour type 6 is RGB with alpha. The WebP reader must report the same type, depth, size and
    // info as the PNG reader for the same picture.
    EXPECT_EQ(image.GetColorType(), 6);
    EXPECT_EQ(image.GetColorType(), png.GetColorType());
    ASSERT_EQ(image.GetDepth(), png.GetDepth());
    ASSERT_EQ(image.GetWidth(), png.GetWidth());
    ASSERT_EQ(image.GetHeight(), png.GetHeight());
    EXPECT_EQ(image.GetInfo(), png.GetInfo());
    // The fully transparent corner shows the background: paper white.
    ExpectNear(PixelFromTop(image, 0, 0), {255, 255, 255, 255}, 0);
}

TEST(WebpImage, AnimationGivesItsFirstFrame)
{
    SKIP_WITHOUT("img2webp");
    TempDir dir;
    const int width = 20, height = 10;
    WriteRgbaPng(dir.Path("first.png"), width, height, false, Spread);
    // The second frame is flat blue, so any pixel taken from it instead of the first frame would
    // fail the Spread comparison below.
    WriteRgbaPng(dir.Path("second.png"), width, height, false, [](int, int) { return Rgba{0, 0, 255, 255}; });
    const std::string path = dir.Path("animated.webp");
    // -d 100 sets the frame duration, and -lossless keeps the first frame exact, so the comparison
    // can use a tolerance of 0.
    ASSERT_TRUE(RunTool("img2webp", {"-lossless", "-d", "100", dir.Path("first.png"), dir.Path("second.png"), "-o", path}));
    CWebpImage image;
    ASSERT_EQ(ReadFile(image, path), 1);
    ASSERT_EQ(image.GetWidth(), width);
    ASSERT_EQ(image.GetHeight(), height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ExpectNear(PixelFromTop(image, x, y), Spread(x, y), 0);
    PictureInfo header;
    ASSERT_EQ(ReadFileHeader(ReadWebpHeader, path, header), 1);
    EXPECT_EQ(header.width, width);
    EXPECT_EQ(header.height, height);
}

// The decode box scales the picture down to fit, keeping its aspect. For example, 400 x 300 in a
// 160 x 160 box scales by min(0.4, 0.53) to 160 x 120, and in 400 x 30 scales by 0.1 to 40 x 30. A
// 1 x 1 box gives 1 x 1, since each side is at least one pixel.
TEST(WebpImage, DecodeBoxScalesWhileDecoding)
{
    SKIP_WITHOUT("cwebp");
    TempDir dir;
    const int width = 400, height = 300;
    const auto pixel = [&](int x, int y) { return Quadrant(x, y, width, height); };
    const auto transparentRight = [&](int x, int y) {
        Rgba colour = Quadrant(x, y, width, height);
        colour.alpha = x >= width / 2 ? 0 : 255;
        return colour;
    };
    const std::string opaque = MakeWebp(dir, "opaque", width, height, false, pixel, {"-lossless"});
    const std::string alpha = MakeWebp(dir, "alpha", width, height, true, transparentRight, {"-lossless"});
    struct Case {
        const char* name;
        int boxWidth, boxHeight;
        int width, height;
    };
    const std::vector<Case> cases = {
        {"whole by default", 0, 0, 400, 300},
        {"a box as the handheld's screen", 160, 160, 160, 120},
        {"the height decides", 400, 30, 40, 30},
        {"a larger box never enlarges", 1000, 1000, 400, 300},
        {"one side of the box unset reads whole", 160, 0, 400, 300},
        {"the smallest box gives one pixel per side at least", 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool withAlpha : {false, true}) {
            SCOPED_TRACE(withAlpha ? "with alpha" : "opaque");
            CWebpImage image;
            // The box must be set before ReadFile, because scaling happens while decoding and not
            // afterwards.
            image.SetDecodeBox(c.boxWidth, c.boxHeight);
            ASSERT_EQ(ReadFile(image, withAlpha ? alpha : opaque), 1);
            ASSERT_EQ(image.GetWidth(), c.width);
            ASSERT_EQ(image.GetHeight(), c.height);
            // Below 8 pixels wide the corners blur into each other, so only the size is checked.
            if (c.width < 8)
                continue;
            // Corners keep their quadrant's colour; the transparent half shows the background.
            const int right = c.width - 1, bottom = c.height - 1;
            ExpectNear(PixelFromTop(image, 0, 0), pixel(0, 0), 2);
            ExpectNear(PixelFromTop(image, 0, bottom), pixel(0, height - 1), 2);
            // The right half is transparent in the alpha file, so its corners composite over
            // white. ExpectNear ignores alpha, so the default alpha in Rgba{255, 255, 255} does
            // not matter.
            ExpectNear(PixelFromTop(image, right, 0), withAlpha ? Rgba{255, 255, 255} : pixel(width - 1, 0), 2);
            ExpectNear(PixelFromTop(image, right, bottom), withAlpha ? Rgba{255, 255, 255} : pixel(width - 1, height - 1), 2);
        }
    }
}

// Stores value - 1 as three little-endian bytes, the form the extended header uses for canvas
// sides. For example, 64 is written as 63, 0, 0, and 1 << 24 as FF FF FF, the largest side the
// field can hold.
void Put24Minus1(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 3; ++i)
        bytes[at + i] = static_cast<std::uint8_t>((value - 1) >> (8 * i));
}

TEST(WebpImage, DamagedFilesAndLyingHeadersLeaveAnEmptyPicture)
{
    SKIP_WITHOUT("cwebp");
    TempDir dir;
    const auto pixel = [](int x, int y) {
        Rgba colour = Quadrant(x, y, 32, 32);
        colour.alpha = static_cast<std::uint8_t>(x * 8);
        return colour;
    };
    const std::vector<std::uint8_t> lossy = ReadBytes(MakeWebp(dir, "lossy", 32, 32, false, pixel, {"-q", "80"}));
    const std::vector<std::uint8_t> alpha = ReadBytes(MakeWebp(dir, "alpha", 32, 32, true, pixel, {"-q", "80"}));
    // Offsets up to 40 are patched below, so the lossy file must be at least that long.
    ASSERT_GE(lossy.size(), 40u);
    // The alpha file must use the extended container, because the canvas offsets 24 and 27 below
    // assume that layout.
    ASSERT_EQ(std::string(alpha.begin() + 12, alpha.begin() + 16), "VP8X");
    // A simple lossy file: "VP8 " at 12, the frame tag at 20, the 14-bit sizes at 26 and 28.
    std::vector<std::uint8_t> hugeFrame = lossy;
    // Both 14-bit sizes become 0x3FFF, which is 16383, with the two bits above them left clear.
    hugeFrame[26] = 0xFF, hugeFrame[27] = 0x3F, hugeFrame[28] = 0xFF, hugeFrame[29] = 0x3F;
    std::vector<std::uint8_t> riffLonger = lossy;
    // Byte 4 is the lowest byte of the RIFF size field.
    riffLonger[4] = static_cast<std::uint8_t>(riffLonger[4] + 64);
    // An extended file: the canvas (24-bit sizes less one) at 24 and 27.
    std::vector<std::uint8_t> canvasLarger = alpha;
    // The canvas now claims 64 pixels wide, while its frame stays 32 wide.
    Put24Minus1(canvasLarger, 24, 64);
    std::vector<std::uint8_t> hugeCanvas = alpha;
    // Both sides claim 16777216 pixels, one past the largest 24-bit value, which is what a side
    // less one can encode.
    Put24Minus1(hugeCanvas, 24, 1 << 24);
    Put24Minus1(hugeCanvas, 27, 1 << 24);
    std::vector<std::uint8_t> damagedData = lossy;
    // Everything from byte 40 on is overwritten with 0xA5 xor the low byte of its index. The
    // headers stay intact, so the failure has to come from decoding the frame.
    for (std::size_t i = 40; i < damagedData.size(); ++i)
        damagedData[i] = static_cast<std::uint8_t>(0xA5 ^ i);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"empty file", {}},
        {"PNG data", ReadBytes(dir.Path("lossy.png"))},
        {"cut inside the header", std::vector<std::uint8_t>(lossy.begin(), lossy.begin() + 20)},
        {"cut in the middle", std::vector<std::uint8_t>(lossy.begin(), lossy.begin() + lossy.size() / 2)},
        {"cut one byte short", std::vector<std::uint8_t>(lossy.begin(), lossy.end() - 1)},
        {"container longer than the file", riffLonger},
        {"frame claims 16383 x 16383", hugeFrame},
        {"canvas larger than its frame", canvasLarger},
        {"canvas beyond the format's sides", hugeCanvas},
        {"frame data overwritten", damagedData},
    };
    // Each case first reads a good file so the image holds a picture. The refused read after it
    // must then clear that picture, not keep it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path("damaged.webp");
        WriteBytes(path, lossy);
        CWebpImage image;
        ASSERT_EQ(ReadFile(image, path), 1);
        WriteBytes(path, c.bytes);
        EXPECT_EQ(ReadFile(image, path), 0);
        ExpectEmpty(image);
    }
    CWebpImage image;
    EXPECT_EQ(ReadFile(image, dir.Path("missing.webp")), 0);
    ExpectEmpty(image);
    PictureInfo header;
    // The -1 marks the header as untouched, proving that a failed header read leaves its output
    // alone.
    header.width = -1;
    EXPECT_EQ(ReadFileHeader(ReadWebpHeader, dir.Path("missing.webp"), header), 0);
    EXPECT_EQ(header.width, -1);
}

// libwebp holds a lossless frame whole at 4 bytes a pixel, however small the size asked
// for. A flat frame codes every pixel in no bits, so the 16 x 16 file below keeps decoding
// when its header claims any other size: a few dozen bytes can ask for a gigabyte. A scaled
// read takes such a frame up to 8 megapixels (and 256 more per byte of the file).
TEST(WebpImage, ScaledReadRefusesALosslessFrameBeyondItsBudget)
{
    SKIP_WITHOUT("cwebp");
    TempDir dir;
    const std::vector<std::uint8_t> flat = ReadBytes(
        MakeWebp(dir, "flat", 16, 16, false, [](int, int) { return Rgba{90, 140, 200, 255}; }, {"-lossless"}));
    // A simple lossless file: "VP8L" at 12, its signature byte at 20, then the 14-bit sides
    // less one, the width first, from the lowest bit of byte 21.
    ASSERT_GE(flat.size(), 25u);
    ASSERT_EQ(std::string(flat.begin() + 12, flat.begin() + 16), "VP8L");
    // Reads the 32-bit little-endian word at byte 21 and keeps its four bits above bit 27. It then
    // puts width - 1 in bits 0 to 13 and height - 1 in bits 14 to 27. For example, claiming(2896,
    // 2896) stores 2895 | 2895 << 14.
    const auto claiming = [&](std::uint32_t width, std::uint32_t height) {
        std::vector<std::uint8_t> file = flat;
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= std::uint32_t{file[21 + i]} << (8 * i);
        bits = (bits & ~((std::uint32_t{1} << 28) - 1)) | (width - 1) | (height - 1) << 14;
        for (int i = 0; i < 4; ++i)
            file[21 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
        return file;
    };
    // Writing back the true size must rebuild the file byte for byte, which confirms the bit
    // layout the lambda assumes.
    ASSERT_EQ(claiming(16, 16), flat);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int result;
    };
    // 2896 x 2896 is 8,386,816 pixels, while 4096 x 4096 is 16,777,216, twice that.
    const std::vector<Case> cases = {
        {"16 x 16 as encoded", flat, 1},
        {"2896 x 2896, just within the budget", claiming(2896, 2896), 1},
        {"4096 x 4096", claiming(4096, 4096), 0},
        {"16383 x 16383", claiming(16383, 16383), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path("claim.webp");
        WriteBytes(path, c.bytes);
        CWebpImage image;
        // The budget applies to scaled reads, so every case reads into a 160 x 160 box.
        image.SetDecodeBox(160, 160);
        ASSERT_EQ(ReadFile(image, path), c.result);
        if (c.result == 0) {
            ExpectEmpty(image);
            continue;
        }
        EXPECT_LE(image.GetWidth(), 160);
        // Every pixel is the same flat colour, so the centre must show it at whatever size the
        // frame claimed.
        ExpectNear(PixelFromTop(image, image.GetWidth() / 2, image.GetHeight() / 2), Rgba{90, 140, 200}, 2);
    }
}

// The size is looked for in the start of the file first; a colour profile larger than
// that start pushes the picture's own header past it, and the whole file is read then.
TEST(WebpImage, SizeIsFoundBehindALargeColourProfile)
{
    SKIP_WITHOUT("cwebp");
    TempDir dir;
    const std::string simple = MakeWebp(dir, "simple", 13, 7, false, Spread, {"-lossless"});
    const std::vector<std::uint8_t> bytes = ReadBytes(simple);
    ASSERT_GT(bytes.size(), 20u);
    const auto le = [](std::vector<std::uint8_t>& out, std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    // Both profile sizes are even, so no RIFF pad byte is needed after the ICCP chunk.
    for (const std::uint32_t profileBytes : {100u, 70000u}) {
        SCOPED_TRACE(profileBytes);
        std::vector<std::uint8_t> chunks = {'V', 'P', '8', 'X'};
        // The VP8X chunk holds 10 bytes: four bytes of flags, then the canvas sides less one, 12
        // and 6, in three bytes each.
        le(chunks, 10, 4);
        le(chunks, 0x20, 4);  // a colour profile follows
        le(chunks, 13 - 1, 3);
        le(chunks, 7 - 1, 3);
        chunks.insert(chunks.end(), {'I', 'C', 'C', 'P'});
        le(chunks, profileBytes, 4);
        chunks.insert(chunks.end(), profileBytes, 0x5A);
        // Copying from byte 12 skips the simple file's "RIFF", size and "WEBP", and keeps the
        // frame chunk whole with its own header.
        chunks.insert(chunks.end(), bytes.begin() + 12, bytes.end());  // the VP8L chunk
        std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F'};
        // The RIFF size counts everything after the size field: the 4 bytes of "WEBP" plus the
        // chunks.
        le(file, static_cast<std::uint32_t>(4 + chunks.size()), 4);
        file.insert(file.end(), {'W', 'E', 'B', 'P'});
        file.insert(file.end(), chunks.begin(), chunks.end());
        const std::string path = dir.Path("profiled.webp");
        WriteBytes(path, file);
        PictureInfo header;
        ASSERT_EQ(ReadFileHeader(ReadWebpHeader, path, header), 1);
        EXPECT_EQ(header.width, 13);
        EXPECT_EQ(header.height, 7);
        CWebpImage image;
        ASSERT_EQ(ReadFile(image, path), 1);
        EXPECT_EQ(image.GetWidth(), 13);
    }
}

TEST(WebpImage, InputsNamedWebpLoadThroughTheHandle)
{
    SKIP_WITHOUT("cwebp");
    TempDir dir;
    const std::string path = MakeWebp(dir, "Picture", 6, 4, false, Spread, {"-lossless"});
    const std::string upper = dir.Path("PICTURE.WEBP");
    // The same bytes under an all-capitals name check that the type is found from the name
    // regardless of case.
    WriteBytes(upper, ReadBytes(path));
    for (const std::string& name : {path, upper}) {
        SCOPED_TRACE(name);
        const Result<std::unique_ptr<CImageObject>> loaded = LoadPictureFor(name, ConvertOptions{});
        ASSERT_TRUE(loaded.Ok()) << FailureText(loaded.Error());
        const CImageObject& image = *loaded.Value();
        EXPECT_EQ(image.GetFileType(), InputTypeFromPath(name));
        // The loaded object must wrap a CWebpImage, not some other reader that happens to accept
        // the bytes.
        EXPECT_NE(dynamic_cast<const CWebpImage*>(image.GetImplementation()), nullptr);
        EXPECT_EQ(image.GetWidth(), 6);
        EXPECT_EQ(image.GetHeight(), 4);
    }
}

}  // namespace

// A WebP is read by its chunks: the frame and what describes it. Any other chunk, of any
// size, is passed over by its length and never read, so a 64 x 48 picture behind a 2 MiB
// chunk of its own loads within a store of 1 MiB, and its header counts only the frame.
TEST(WebpImage, ChunksThatAreNotDecodedAreNeverRead)
{
    SKIP_WITHOUT("cwebp");
    const TempDir dir;
    const std::vector<std::uint8_t> small = ReadBytes(MakeWebp(dir, "small", 64, 48, false, Spread, {"-q", "90"}));
    ASSERT_GT(small.size(), 20u);
    // The extended container: VP8X (no flags, a canvas of 64 x 48), the unknown chunk, then
    // the still's own frame chunk.
    const auto le32 = [](std::uint32_t v) {
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                         static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    };
    // 2 << 20 is 2,097,152 bytes, twice the 1 MiB limit below, and even, so no pad byte follows
    // the chunk.
    constexpr std::uint32_t kUnknownBytes = 2 << 20;
    // Holds "WEBP", then VP8X with size 10, four zero flag bytes, and the canvas sides less one,
    // 63 and 47, as three bytes each.
    std::vector<std::uint8_t> body = {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0, 0, 0, 0, 0, 63, 0, 0, 47, 0, 0};
    const std::vector<std::uint8_t> unknownSize = le32(kUnknownBytes);
    body.insert(body.end(), {'A', 'B', 'C', 'D'});
    body.insert(body.end(), unknownSize.begin(), unknownSize.end());
    body.insert(body.end(), kUnknownBytes, 0x5A);
    body.insert(body.end(), small.begin() + 12, small.end());
    std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F'};
    // The body already starts with "WEBP", so its length alone is the RIFF size.
    const std::vector<std::uint8_t> riffSize = le32(static_cast<std::uint32_t>(body.size()));
    file.insert(file.end(), riffSize.begin(), riffSize.end());
    file.insert(file.end(), body.begin(), body.end());
    const std::string path = dir.Path("padded.webp");
    WriteBytes(path, file);

    // The middle limit is 1 MiB (1 << 20), while both pixel limits stay at kMaxImagePixels.
    constexpr DecodeLimits kOneMebibyte{kMaxImagePixels, std::int64_t{1} << 20, kMaxImagePixels};
    CPictureSource source(path);
    const SourceHeader header = ReadSourceHeader(source, kFileTypeNone, kOneMebibyte);
    ASSERT_TRUE(header.read);
    EXPECT_EQ(header.info.width, 64);
    EXPECT_EQ(header.info.height, 48);
    EXPECT_GT(header.info.dataBytes, 0);
    // The data count covers only the frame chunk, which is smaller than the whole small file, and
    // far below the 2 MiB chunk it skipped.
    EXPECT_LT(header.info.dataBytes, static_cast<std::int64_t>(small.size()));
    CImageObject picture;
    // The load is given the same 1 MiB limit, so it succeeds only if the unknown chunk is passed
    // over unread.
    EXPECT_EQ(LoadPicture(source, header, LoadRequest{}, picture, kOneMebibyte), ReadResult::kRead);
    EXPECT_EQ(picture.GetWidth(), 64);
    EXPECT_EQ(picture.GetHeight(), 48);
}
