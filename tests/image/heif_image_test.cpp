#include "image/heif_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/conversion.h"
#include "convert/input_picture.h"
#include "convert/picture_format.h"
#include "convert/picture_load.h"
#include "convert/messages.h"
#include "image/heif_library.h"
#include "image/image_object.h"
#include "image/picture_source.h"
#include "image/image_limits.h"
#include "image/png_decoder.h"
#include "support/encoder_tools.h"
#include "support/fixtures/image_writers.h"
#include "support/read_file.h"
#include "support/test_env.h"

namespace {

#define SKIP_WITHOUT_ENCODER()                                                                     \
    if (!HaveTool("heif-enc"))                                                                     \
        GTEST_SKIP() << "heif-enc is not installed (Debian package libheif-examples)";           \
    if (!HeifLibrary().Functions())                                                                \
    GTEST_SKIP() << kHeifLibraryMissing

constexpr int kWidth = 64;
constexpr int kHeight = 32;
// Lossy coding of flat colours keeps them this close away from the edges between them.
constexpr int kTolerance = 12;

// The centre of each quadrant of the picture as shown, from the top left, clockwise.
std::vector<Rgba> QuadrantCentres(const CImageImpl& image)
{
    const int w = image.GetWidth(), h = image.GetHeight();
    return {PixelFromTop(image, w / 4, h / 4), PixelFromTop(image, 3 * w / 4, h / 4),
            PixelFromTop(image, 3 * w / 4, 3 * h / 4), PixelFromTop(image, w / 4, 3 * h / 4)};
}

std::string MakeHeif(const TempDir& dir, const std::string& name, bool alpha,
                     const std::function<Rgba(int, int)>& pixel, std::vector<std::string> options = {})
{
    const std::string png = dir.Path(name + ".png");
    const std::string heif = dir.Path(name);
    WriteRgbaPng(png, kWidth, kHeight, alpha, pixel);
    options.insert(options.end(), {"-q", "90", png, "-o", heif});
    EXPECT_TRUE(RunTool("heif-enc", options)) << "heif-enc " << name;
    return heif;
}

// heif-enc writes one pixel-information box (16 bytes for three channels) for the primary
// image and no transformation. That box becomes a transformation property of the same
// length, its one byte of value followed by padding that the reader passes over, so that
// no size or offset elsewhere in the file changes.
std::vector<std::uint8_t> WithTransformation(std::vector<std::uint8_t> file, const char* type, std::uint8_t value)
{
    const std::string pixi = std::string("\0\0\0\x10pixi", 8);
    const auto found = std::search(file.begin(), file.end(), pixi.begin(), pixi.end());
    EXPECT_NE(found, file.end());
    if (found == file.end())
        return file;
    std::vector<std::uint8_t> replacement(16, 0);
    replacement[3] = 16;
    std::copy(type, type + 4, replacement.begin() + 4);
    replacement[8] = value;
    std::copy(replacement.begin(), replacement.end(), found);
    return file;
}

TEST(HeifImage, HeicAndAvifGiveThePrimaryImageTopRowLast)
{
    SKIP_WITHOUT_ENCODER();
    TempDir dir;
    const auto pixel = [](int x, int y) { return Quadrant(x, y, kWidth, kHeight); };
    for (const char* name : {"picture.heic", "picture.avif"}) {
        SCOPED_TRACE(name);
        const std::string path = MakeHeif(dir, name, false, pixel);
        CHeifImage image;
        ASSERT_EQ(ReadFile(image, path), 1);
        ASSERT_EQ(image.GetWidth(), kWidth);
        ASSERT_EQ(image.GetHeight(), kHeight);
        EXPECT_EQ(image.GetDepth(), 24);
        EXPECT_EQ(image.GetColorType(), 2);
        EXPECT_EQ(image.GetPalette(), nullptr);
        const std::vector<Rgba> centres = QuadrantCentres(image);
        ExpectNear(centres[0], pixel(0, 0), kTolerance);
        ExpectNear(centres[1], pixel(kWidth - 1, 0), kTolerance);
        ExpectNear(centres[2], pixel(kWidth - 1, kHeight - 1), kTolerance);
        ExpectNear(centres[3], pixel(0, kHeight - 1), kTolerance);
        PictureInfo header;
        ASSERT_EQ(ReadFileHeader(ReadHeifHeader, path, header), 1);
        EXPECT_EQ(header.width, kWidth);
        EXPECT_EQ(header.height, kHeight);
        EXPECT_EQ(header.orientation, 1);
    }
}

TEST(HeifImage, RotationAndMirroringOfTheFileAreApplied)
{
    SKIP_WITHOUT_ENCODER();
    TempDir dir;
    const auto pixel = [](int x, int y) { return Quadrant(x, y, kWidth, kHeight); };
    const std::vector<std::uint8_t> plain = ReadBytes(MakeHeif(dir, "plain.heic", false, pixel));
    // Quadrants of the file from the top left, clockwise: 0 red, 1 green, 2 yellow, 3 blue.
    const std::vector<Rgba> colours = {pixel(0, 0), pixel(kWidth - 1, 0), pixel(kWidth - 1, kHeight - 1),
                                       pixel(0, kHeight - 1)};
    // Which axis each mirroring value names has differed between libheif releases; the
    // reader applies what the installed library applies, so a mirror case asks for either
    // mirror image and for the picture that heif-convert makes with the same library.
    const std::vector<int> leftRight = {1, 0, 3, 2}, topBottom = {3, 2, 1, 0};
    struct Case {
        const char* name;
        const char* box;
        std::uint8_t value;
        bool turned;                               // width and height swap
        std::vector<std::vector<int>> quadrants;   // which of the file's quadrants shows at each place
    };
    const std::vector<Case> cases = {
        {"a quarter turn anticlockwise", "irot", 1, true, {{1, 2, 3, 0}}},
        {"a half turn", "irot", 2, false, {{2, 3, 0, 1}}},
        {"three quarter turns", "irot", 3, true, {{3, 0, 1, 2}}},
        {"mirrored about one axis", "imir", 0, false, {leftRight, topBottom}},
        {"mirrored about the other axis", "imir", 1, false, {leftRight, topBottom}},
    };
    std::vector<std::vector<Rgba>> mirrors;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path("turned.heic");
        WriteBytes(path, WithTransformation(plain, c.box, c.value));
        CHeifImage image;
        ASSERT_EQ(ReadFile(image, path), 1);
        ASSERT_EQ(image.GetWidth(), c.turned ? kHeight : kWidth);
        ASSERT_EQ(image.GetHeight(), c.turned ? kWidth : kHeight);
        const std::vector<Rgba> centres = QuadrantCentres(image);
        const auto shows = [&](const std::vector<int>& quadrants) {
            for (int i = 0; i < 4; ++i) {
                const Rgba& expected = colours[quadrants[i]];
                if (std::abs(centres[i].red - expected.red) > kTolerance || std::abs(centres[i].green - expected.green) > kTolerance
                    || std::abs(centres[i].blue - expected.blue) > kTolerance)
                    return false;
            }
            return true;
        };
        EXPECT_TRUE(std::any_of(c.quadrants.begin(), c.quadrants.end(), shows));
        if (c.quadrants.size() > 1) {
            mirrors.push_back(centres);
            if (HaveTool("heif-convert")) {
                ASSERT_TRUE(RunTool("heif-convert", {path, dir.Path("turned.png")}));
                CPngImage reference;
                ASSERT_EQ(ReadFile(reference, dir.Path("turned.png")), 1);
                const std::vector<Rgba> expected = QuadrantCentres(reference);
                for (int i = 0; i < 4; ++i)
                    ExpectNear(centres[i], expected[i], 2);
            }
        }
        PictureInfo header;
        ASSERT_EQ(ReadFileHeader(ReadHeifHeader, path, header), 1);
        EXPECT_EQ(header.width, image.GetWidth());
        EXPECT_EQ(header.height, image.GetHeight());
        EXPECT_EQ(header.orientation, 1);  // libheif has turned the picture already
    }
    // The two mirroring values give the two different mirror images.
    ASSERT_EQ(mirrors.size(), 2u);
    EXPECT_GT(std::abs(mirrors[0][0].green - mirrors[1][0].green) + std::abs(mirrors[0][0].blue - mirrors[1][0].blue), 100);
}

TEST(HeifImage, AlphaIsCompositedAsThePngReaderDoes)
{
    SKIP_WITHOUT_ENCODER();
    TempDir dir;
    // Transparent on the left, half on the right, opaque below.
    const auto pixel = [](int x, int y) {
        Rgba colour = Quadrant(x, y, kWidth, kHeight);
        colour.alpha = y >= kHeight / 2 ? 255 : x < kWidth / 2 ? 0 : 128;
        return colour;
    };
    const std::string path = MakeHeif(dir, "alpha.heic", true, pixel);
    CHeifImage image;
    ASSERT_EQ(ReadFile(image, path), 1);
    CPngImage png;
    ASSERT_EQ(ReadFile(png, dir.Path("alpha.heic.png")), 1);
    EXPECT_EQ(image.GetColorType(), 6);
    EXPECT_EQ(image.GetColorType(), png.GetColorType());
    ASSERT_EQ(image.GetWidth(), png.GetWidth());
    ASSERT_EQ(image.GetHeight(), png.GetHeight());
    const std::vector<Rgba> heifCentres = QuadrantCentres(image);
    const std::vector<Rgba> pngCentres = QuadrantCentres(png);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("quadrant " + std::to_string(i));
        ExpectNear(heifCentres[i], pngCentres[i], kTolerance);
    }
    // The transparent quadrant shows paper white.
    ExpectNear(heifCentres[0], {255, 255, 255}, kTolerance);
}

TEST(HeifImage, DeepSamplesAreReducedToEightBits)
{
    SKIP_WITHOUT_ENCODER();
    TempDir dir;
    // A 16-bit PNG is what makes heif-enc write deeper samples.
    PngImage png;
    png.width = kWidth;
    png.height = kHeight;
    png.colorType = 2;
    png.bitDepth = 16;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Rgba colour = Quadrant(x, y, kWidth, kHeight);
            for (const std::uint8_t sample : {colour.red, colour.green, colour.blue})
                png.samples.push_back(static_cast<std::uint16_t>(sample * 257));
        }
    }
    WriteBytes(dir.Path("deep.png"), EncodePng(png));
    for (const char* bits : {"10", "12"}) {
        SCOPED_TRACE(std::string(bits) + " bits");
        const std::string path = dir.Path(std::string("deep") + bits + ".heic");
        ASSERT_TRUE(RunTool("heif-enc", {"-q", "90", "-b", bits, dir.Path("deep.png"), "-o", path}));
        // The file says how deep its samples are: three channels of that many bits.
        const std::vector<std::uint8_t> bytes = ReadBytes(path);
        const std::string pixi = std::string("pixi\0\0\0\0\x03", 9) + std::string(3, char(std::stoi(bits)));
        ASSERT_NE(std::search(bytes.begin(), bytes.end(), pixi.begin(), pixi.end()), bytes.end());
        CHeifImage image;
        ASSERT_EQ(ReadFile(image, path), 1);
        EXPECT_EQ(image.GetDepth(), 24);
        const std::vector<Rgba> centres = QuadrantCentres(image);
        ExpectNear(centres[0], Quadrant(0, 0, kWidth, kHeight), kTolerance);
        ExpectNear(centres[2], Quadrant(kWidth - 1, kHeight - 1, kWidth, kHeight), kTolerance);
    }
}

void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// Every image-size box of the file claims width x height.
std::vector<std::uint8_t> WithSizes(std::vector<std::uint8_t> file, std::uint32_t width, std::uint32_t height)
{
    const std::string ispe = "ispe";
    for (auto at = file.begin(); (at = std::search(at, file.end(), ispe.begin(), ispe.end())) != file.end(); ++at) {
        const std::size_t offset = static_cast<std::size_t>(at - file.begin());
        Put32(file, offset + 8, width);
        Put32(file, offset + 12, height);
    }
    return file;
}

TEST(HeifImage, DamagedFilesAndLyingHeadersLeaveAnEmptyPicture)
{
    SKIP_WITHOUT_ENCODER();
    TempDir dir;
    const auto pixel = [](int x, int y) { return Quadrant(x, y, kWidth, kHeight); };
    const std::string goodPath = MakeHeif(dir, "good.heic", false, pixel);
    const std::vector<std::uint8_t> good = ReadBytes(goodPath);
    // The decoder's parameter sets: without them no codec can make sense of the data. (A
    // codec does not notice damage in the coded pictures themselves; it decodes something.)
    std::vector<std::uint8_t> damagedConfig = good;
    const std::string hvcc = "hvcC";
    const auto config = std::search(damagedConfig.begin(), damagedConfig.end(), hvcc.begin(), hvcc.end());
    ASSERT_NE(config, damagedConfig.end());
    for (auto at = config + 28; at < config + 100; ++at)
        *at = static_cast<std::uint8_t>(0x5A ^ (at - config));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"empty file", {}},
        {"PNG data", ReadBytes(dir.Path("good.heic.png"))},
        {"cut inside the boxes", std::vector<std::uint8_t>(good.begin(), good.begin() + 100)},
        {"cut inside the coded data", std::vector<std::uint8_t>(good.begin(), good.end() - 40)},
        {"sizes beyond what a picture may have", WithSizes(good, 60000, 60000)},
        {"sizes larger than the coded data", WithSizes(good, 4096, 2048)},
        {"decoder configuration overwritten", damagedConfig},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path("damaged.heic");
        CHeifImage image;
        ASSERT_EQ(ReadFile(image, goodPath), 1);
        WriteBytes(path, c.bytes);
        EXPECT_EQ(ReadFile(image, path), 0);
        ExpectEmpty(image);
    }
}

// libheif makes a grid's whole canvas before it decodes a tile, so a few hundred bytes
// could cost gigabytes. The fixtures are the corpus's one-tile grid (64 x 32, 603 bytes)
// with its grid header rewritten, and the grid found in fuzzing that claims 2^32 - 1
// pixels a side, whose area does not fit 64 bits. Each is refused from its boxes, both
// by the reader and by the size read the front ends make first.
TEST(HeifImage, GridsAreHeldToWhatTheFileCouldPayFor)
{
    if (!HeifLibrary().Functions())
        GTEST_SKIP() << kHeifLibraryMissing;
    const std::string fuzz = std::string(QM_SOURCE_DIR) + "/fuzz/";
    const std::vector<std::uint8_t> plain = ReadBytes(fuzz + "corpus/heif/plain.heic");
    const std::string idat = "idat";
    const auto header = std::search(plain.begin(), plain.end(), idat.begin(), idat.end());
    ASSERT_NE(header, plain.end());
    const std::size_t sizes = static_cast<std::size_t>(header - plain.begin()) + 8;
    const auto withGrid = [&](int width, int height) {
        std::vector<std::uint8_t> file = plain;
        file[sizes] = static_cast<std::uint8_t>(width >> 8);
        file[sizes + 1] = static_cast<std::uint8_t>(width);
        file[sizes + 2] = static_cast<std::uint8_t>(height >> 8);
        file[sizes + 3] = static_cast<std::uint8_t>(height);
        return file;
    };
    ASSERT_EQ(withGrid(64, 32), plain);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int result;
    };
    const std::vector<Case> cases = {
        {"the grid as encoded", plain, 1},
        {"65535 x 4096, within the picture limits, in 603 bytes", withGrid(65535, 4096), 0},
        {"8192 x 8192 in 603 bytes", withGrid(8192, 8192), 0},
        {"4294967295 pixels a side", ReadBytes(fuzz + "regressions/heif/grid-claims-4294967295-square.heic"), 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path("grid.heic");
        WriteBytes(path, c.bytes);
        CHeifImage image;
        EXPECT_EQ(ReadFile(image, path), c.result);
        PictureInfo header;
        EXPECT_EQ(ReadFileHeader(ReadHeifHeader, path, header), c.result);
        if (c.result == 1) {
            EXPECT_EQ(image.GetWidth(), 64);
        }
    }
}

TEST(HeifImage, WithoutTheLibraryFilesAreRefused)
{
    const CHeifLibrary missing("libheif-not-installed.so.1");
    EXPECT_EQ(missing.Functions(), nullptr);
    TempDir dir;
    // Any bytes will do: the reader must not get as far as reading them.
    WriteBytes(dir.Path("picture.heic"), {0, 0, 0, 0x1C, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'});
    CHeifImage image(&missing);
    EXPECT_EQ(ReadFile(image, dir.Path("picture.heic")), 0);
    ExpectEmpty(image);
}

TEST(HeifImage, InputsNamedHeicHeifOrAvifLoadThroughTheHandle)
{
    SKIP_WITHOUT_ENCODER();
    TempDir dir;
    const auto pixel = [](int x, int y) { return Quadrant(x, y, kWidth, kHeight); };
    const std::string heic = MakeHeif(dir, "picture.heic", false, pixel);
    const std::string avif = MakeHeif(dir, "picture.AVIF", false, pixel);
    const std::string heif = dir.Path("picture.Heif");
    WriteBytes(heif, ReadBytes(heic));
    for (const std::string& name : {heic, avif, heif}) {
        SCOPED_TRACE(name);
        const Result<std::unique_ptr<CImageObject>> loaded = LoadPictureFor(name, ConvertOptions{});
        ASSERT_TRUE(loaded.Ok()) << FailureText(loaded.Error());
        const CImageObject& image = *loaded.Value();
        EXPECT_NE(dynamic_cast<const CHeifImage*>(image.GetImplementation()), nullptr);
        EXPECT_EQ(image.GetWidth(), kWidth);
        EXPECT_EQ(image.GetHeight(), kHeight);
    }
}

}  // namespace

// A HEIF file is read by its boxes, through the open file: a 2 MiB box of its own after
// the picture's data is passed over unread, and the 64 x 32 picture loads within a store of
// 1 MiB, its header counting only the coded data.
TEST(HeifImage, BoxesThatAreNotDecodedAreNeverRead)
{
    SKIP_WITHOUT_ENCODER();
    const TempDir dir;
    std::vector<std::uint8_t> file = ReadBytes(MakeHeif(dir, "small.heic", false, [](int x, int y) {
        return Rgba{static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 8), 90, 255};
    }));
    const std::size_t coded = file.size();
    constexpr std::uint32_t kBoxBytes = (2 << 20) + 8;
    file.insert(file.end(), {static_cast<std::uint8_t>(kBoxBytes >> 24), static_cast<std::uint8_t>(kBoxBytes >> 16),
                             static_cast<std::uint8_t>(kBoxBytes >> 8), static_cast<std::uint8_t>(kBoxBytes), 'j', 'u',
                             'n', 'k'});
    file.insert(file.end(), kBoxBytes - 8, 0x5A);
    const std::string path = dir.Path("padded.heic");
    WriteBytes(path, file);

    constexpr DecodeLimits kOneMebibyte{kMaxImagePixels, std::int64_t{1} << 20, kMaxImagePixels};
    CPictureSource source(path);
    const SourceHeader header = ReadSourceHeader(source, kFileTypeNone, kOneMebibyte);
    ASSERT_TRUE(header.read);
    EXPECT_GT(header.info.dataBytes, 0);
    EXPECT_LT(header.info.dataBytes, static_cast<std::int64_t>(coded));
    CImageObject picture;
    EXPECT_EQ(LoadPicture(source, header, LoadRequest{}, picture, kOneMebibyte), ReadResult::kRead);
    EXPECT_EQ(picture.GetWidth(), kWidth);
    EXPECT_EQ(picture.GetHeight(), kHeight);
}
