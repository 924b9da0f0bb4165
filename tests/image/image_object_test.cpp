#include "image/image_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include "image/bmp_decoder.h"
#include "convert/extension.h"
#include "image/gif_decoder.h"
#include "image/heif_decoder.h"
#include "image/image_limits.h"
#include "image/jpeg_decoder.h"
#include "image/picture_info.h"
#include "image/png_decoder.h"
#include "image/webp_decoder.h"
#include "support/fixtures.h"
#include "support/image_writers.h"

namespace {

const std::type_info* KindOf(const CImageObject& handle)
{
    const CImageImpl* implementation = handle.GetImplementation();
    return implementation ? &typeid(*implementation) : nullptr;
}

std::string FileNameOf(const CImageObject& handle)
{
    const auto* file = dynamic_cast<const CImageFile*>(handle.GetImplementation());
    return file ? file->GetFileName() : "<none>";
}

}  // namespace

TEST(ImageHandle, WithoutImplementationEveryOperationAnswersNothing)
{
    CImageObject handle;
    EXPECT_EQ(handle.GetFileType(), -1);
    EXPECT_EQ(handle.GetFileName(), "");
    EXPECT_EQ(handle.GetImplementation(), nullptr);
    EXPECT_EQ(handle.GetWidth(), 0);
    EXPECT_EQ(handle.GetHeight(), 0);
    EXPECT_EQ(handle.GetDepth(), 0);
    EXPECT_EQ(handle.GetColorType(), 0);
    EXPECT_EQ(handle.GetLineBytes(), 0);
    EXPECT_EQ(handle.InBounds(0, 0), 0);
    EXPECT_EQ(handle.GetIndex(0, 0), -1);
    EXPECT_EQ(handle.SetIndex(0, 0, 1), 0);
    std::uint8_t r = 5, g = 5, b = 5;
    EXPECT_EQ(handle.GetRGB(0, 0, r, g, b), 0);
    EXPECT_EQ(r + g + b, 15);
    EXPECT_EQ(handle.SetRGB(0, 0, 1, 1, 1), 0);
    const std::uint8_t triples[] = {1, 2, 3};
    EXPECT_EQ(handle.SetPaletteTriples(1, triples), 0);
    handle.SetPaletteRGB(1, triples, nullptr, nullptr);
    handle.AttachPalette(std::make_unique<CPalette>());
    EXPECT_EQ(handle.GetPalette(), nullptr);
    EXPECT_EQ(handle.IsValid(), 0);
    EXPECT_EQ(handle.GetBits(), nullptr);
}

TEST(ImageHandle, CreateOnAnEmptyHandleMakesABitmapPicture)
{
    CImageObject handle;
    handle.Create(6, 4, 8, 4);
    EXPECT_EQ(KindOf(handle), &typeid(CBmpImage));
    EXPECT_EQ(handle.GetFileType(), kFileTypeBmp);
    EXPECT_EQ(handle.IsValid(), 1);
    EXPECT_EQ(handle.GetWidth(), 6);
    EXPECT_EQ(handle.GetColorType(), 4);
    EXPECT_EQ(handle.GetLineBytes(), 8);
    EXPECT_EQ(handle.GetBits(), handle.GetImplementation()->GetBits());

    // Created again, the same implementation takes the new size.
    const CImageImpl* first = handle.GetImplementation();
    handle.Create(1, 1, 24, -1);
    EXPECT_EQ(handle.GetImplementation(), first);
    EXPECT_EQ(handle.GetColorType(), 2);

    handle.Create(-1, 1, 8, -1);
    EXPECT_EQ(handle.IsValid(), 0) << "a refused store leaves the handle invalid";
}

TEST(ImageHandle, SetIndexPassesTheLowByte)
{
    CImageObject handle;
    handle.Create(2, 1, 8, 4);
    EXPECT_EQ(handle.SetIndex(1, 0, 0x1AB), 1);
    EXPECT_EQ(handle.GetIndex(1, 0), 0xAB);
    EXPECT_EQ(handle.GetIndex(0, 0), 0);
}

TEST(ImageHandle, CreateImplementationMakesTheReaderOfEachType)
{
    struct Case { int type; const std::type_info* kind; };
    const Case cases[] = {
        {kFileTypeBmp, &typeid(CBmpImage)}, {kFileTypeJpeg, &typeid(CJpegImage)},
        {kFileTypeGif, &typeid(CGifImage)}, {kFileTypePng, &typeid(CPngImage)},
        {kFileTypeWebp, &typeid(CWebpImage)}, {kFileTypeHeif, &typeid(CHeifImage)},
        {kFileTypeXpm, nullptr},            {kFileTypePdb, nullptr},
        {kFileTypeNone, nullptr},           {99, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CImageObject handle;
        handle.Create(2, 2, 8, -1);
        EXPECT_EQ(handle.CreateImplementation("pic.x", c.type), c.kind ? 1 : 0);
        EXPECT_EQ(KindOf(handle), c.kind);
        if (!c.kind)
            continue;
        const CImageImpl& fresh = *handle.GetImplementation();
        EXPECT_EQ(fresh.HasStore(), 0);
        EXPECT_EQ(fresh.GetPalette(), nullptr);
        EXPECT_EQ(fresh.GetWidth(), 0);
        EXPECT_EQ(fresh.GetDepth(), 0);
        EXPECT_EQ(fresh.GetColorType(), 0);
        EXPECT_EQ(fresh.GetTransparentIndex(), -1);
        EXPECT_EQ(FileNameOf(handle), "pic.x");
    }
}

TEST(ImageHandle, LoadChoosesReusesAndReplacesImplementations)
{
    const TempDir dir;
    // Names of files that do not exist: only the choice of reader is watched here.
    CImageObject handle;
    EXPECT_EQ(handle.Load(dir.Path("a.gif"), -1), 0);
    EXPECT_EQ(handle.GetFileType(), kFileTypeGif);
    EXPECT_EQ(handle.GetFileName(), dir.Path("a.gif"));
    ASSERT_EQ(KindOf(handle), &typeid(CGifImage));
    const CImageImpl* gif = handle.GetImplementation();

    EXPECT_EQ(handle.Load(dir.Path("b.GIF"), -1), 0);
    EXPECT_EQ(handle.GetImplementation(), gif) << "a second picture of the same type reuses it";
    EXPECT_EQ(FileNameOf(handle), dir.Path("b.GIF"));

    EXPECT_EQ(handle.Load(dir.Path("c.bmp"), -1), 0);
    EXPECT_EQ(KindOf(handle), &typeid(CBmpImage));
    EXPECT_EQ(handle.GetFileType(), kFileTypeBmp);

    // The type given wins over the name.
    EXPECT_EQ(handle.Load(dir.Path("d.bmp"), kFileTypePng), 0);
    EXPECT_EQ(KindOf(handle), &typeid(CPngImage));

    // Both spellings of JPEG choose its reader.
    for (const char* name : {"e.jpeg", "f.JPG"}) {
        SCOPED_TRACE(name);
        CImageObject jpeg;
        EXPECT_EQ(jpeg.Load(dir.Path(name), -1), 0);
        EXPECT_EQ(jpeg.GetFileType(), kFileTypeJpeg);
        EXPECT_EQ(KindOf(jpeg), &typeid(CJpegImage));
    }
}

TEST(ImageHandle, LoadOfATypeWithoutReaderLeavesNoImplementation)
{
    struct Case { const char* name; int type; int fileType; };
    const Case cases[] = {
        {"x.bmp", kFileTypeXpm, kFileTypeXpm},
        {"x.xpm", -1, kFileTypeNone},
        {"x.tif", -1, kFileTypeNone},
        {"noextension", -1, kFileTypeNone},
        {"folder.gif/noextension", -1, kFileTypeNone},
        {"x.pdb", kFileTypePdb, kFileTypePdb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImageObject handle;
        handle.Create(3, 3, 8, -1);
        EXPECT_EQ(handle.Load(c.name, c.type), 0);
        EXPECT_EQ(handle.GetImplementation(), nullptr);
        EXPECT_EQ(handle.GetFileType(), c.fileType);
        EXPECT_EQ(handle.GetWidth(), 0);
        EXPECT_EQ(handle.GetHeight(), 0);
    }
}

TEST(ImageHandle, FailedLoadLeavesNothingOfTheEarlierPicture)
{
    const TempDir dir;
    for (const int type : {kFileTypeBmp, kFileTypeJpeg, kFileTypeGif, kFileTypePng}) {
        SCOPED_TRACE(type);
        CImageObject handle;
        EXPECT_EQ(handle.Load(dir.Path("first"), type), 0);
        // Stands in for an earlier successful read: a picture with palette and transparency.
        CImageImpl* implementation = handle.GetImplementation();
        ASSERT_NE(implementation, nullptr);
        implementation->Create(8, 8, 8, -1);
        implementation->SetGrayPalette(256);
        implementation->SetTransparentIndex(3);

        EXPECT_EQ(handle.Load(dir.Path("missing"), type), 0);
        EXPECT_EQ(handle.GetImplementation(), implementation);
        EXPECT_EQ(handle.GetWidth(), 0);
        EXPECT_EQ(handle.GetHeight(), 0);
        EXPECT_EQ(handle.GetPalette(), nullptr);
        EXPECT_EQ(handle.IsValid(), 0);
        EXPECT_EQ(implementation->GetTransparentIndex(), -1);
    }
}

TEST(ImageHandle, LoadReadsABitmapThroughItsReader)
{
    const TempDir dir;
    const std::string path = dir.Path("two.bmp");
    WriteBytes(path, MakeBmp24(3, 2, [](int x, int y) {
        return Rgb{static_cast<std::uint8_t>(10 * x), static_cast<std::uint8_t>(100 + y), 7};
    }));
    CImageObject handle;
    ASSERT_EQ(handle.Load(path, -1), 1);
    EXPECT_EQ(handle.GetWidth(), 3);
    EXPECT_EQ(handle.GetHeight(), 2);
    std::uint8_t r = 0, g = 0, b = 0;
    // y = 0 is the bottom row, which the fixture calls y = 1 from the top.
    ASSERT_EQ(handle.GetRGB(2, 0, r, g, b), 1);
    EXPECT_EQ((PaletteEntry{r, g, b}), (PaletteEntry{20, 101, 7}));
}

TEST(ImageHandle, BlankCopyHasTheSourcesShapeAndPaletteButNoPixels)
{
    CImageObject source;
    EXPECT_EQ(source.Load("picture.gif", -1), 0);
    CImageImpl* from = source.GetImplementation();
    from->Create(5, 3, 8, -1);
    std::vector<std::uint8_t> triples(3 * 256);
    for (std::size_t i = 0; i < triples.size(); ++i)
        triples[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_EQ(from->SetPaletteTriples(256, triples.data()), 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(from->SetIndex(x, y, 1 + x + 5 * y), 1);
    from->SetTransparentIndex(4);

    const CImageObject copy(source);
    EXPECT_EQ(copy.GetFileType(), kFileTypeGif);
    EXPECT_EQ(copy.GetFileName(), "picture.gif");
    EXPECT_EQ(KindOf(copy), &typeid(CGifImage));
    EXPECT_EQ(FileNameOf(copy), "picture.gif");
    EXPECT_NE(copy.GetImplementation(), source.GetImplementation());
    EXPECT_EQ(copy.GetWidth(), 5);
    EXPECT_EQ(copy.GetHeight(), 3);
    EXPECT_EQ(copy.GetDepth(), 8);
    EXPECT_EQ(copy.GetColorType(), 3);
    EXPECT_EQ(copy.GetImplementation()->GetTransparentIndex(), -1);
    ASSERT_NE(copy.GetPalette(), nullptr);
    EXPECT_NE(copy.GetPalette(), source.GetPalette());
    EXPECT_EQ(copy.GetPalette()->GetEntries(), source.GetPalette()->GetEntries());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(copy.GetIndex(x, y), 0) << x << "," << y;
    // The copy's colour table holds the palette indices, as the source's does.
    const std::vector<std::uint8_t>& info = copy.GetImplementation()->GetInfo();
    const std::vector<std::uint8_t>& sourceInfo = source.GetImplementation()->GetInfo();
    ASSERT_EQ(info.size(), sourceInfo.size());
    EXPECT_TRUE(std::equal(info.begin(), info.begin() + 40 + 1024, sourceInfo.begin()));
}

TEST(ImageHandle, BlankCopiesOfOtherHandles)
{
    // A gray picture stays a gray picture without palette.
    CImageObject gray;
    gray.Create(4, 2, 8, 4);
    ASSERT_EQ(gray.SetIndex(1, 1, 200), 1);
    CImageObject grayCopy(gray);
    EXPECT_EQ(KindOf(grayCopy), &typeid(CBmpImage));
    EXPECT_EQ(grayCopy.GetColorType(), 4);
    EXPECT_EQ(grayCopy.GetPalette(), nullptr);
    EXPECT_EQ(grayCopy.GetIndex(1, 1), 0);
    EXPECT_EQ(grayCopy.SetRGB(1, 1, 90, 90, 90), 1);
    EXPECT_EQ(grayCopy.GetIndex(1, 1), 90);

    // A handle whose load found no reader copies to a handle without implementation.
    CImageObject noReader;
    EXPECT_EQ(noReader.Load("a.xpm", kFileTypeXpm), 0);
    const CImageObject noReaderCopy(noReader);
    EXPECT_EQ(noReaderCopy.GetFileType(), kFileTypeXpm);
    EXPECT_EQ(noReaderCopy.GetImplementation(), nullptr);

    // A failed load copies to an empty implementation of the same kind.
    CImageObject failed;
    EXPECT_EQ(failed.Load("/nonexistent/a.png", -1), 0);
    const CImageObject failedCopy(failed);
    EXPECT_EQ(KindOf(failedCopy), &typeid(CPngImage));
    EXPECT_EQ(failedCopy.IsValid(), 0);

    const CImageObject empty;
    const CImageObject emptyCopy(empty);
    EXPECT_EQ(emptyCopy.GetImplementation(), nullptr);
    EXPECT_EQ(emptyCopy.GetFileType(), -1);
}

// A picture file whole, cut short and missing: Load keeps each reader's own answer, and
// the read result tells a picture with missing rows from a whole one and from none.
TEST(ImageHandle, LoadTellsReadPartialAndFailed)
{
    const TempDir dir;
    std::vector<std::uint8_t> gray(48 * 40);
    for (std::size_t i = 0; i < gray.size(); ++i)
        gray[i] = static_cast<std::uint8_t>(i * 7);
    PngImage png;
    png.width = 48;
    png.height = 40;
    png.colorType = 0;
    png.compressionLevel = 0;
    png.samples.assign(gray.begin(), gray.end());
    struct Case { const char* name; std::vector<std::uint8_t> bytes; };
    const std::vector<Case> cases = {
        {"a.bmp", MakeBmp24(48, 40, [](int x, int y) { return Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 9}; })},
        {"a.jpg", EncodeJpeg(48, 40, JpegColour::Gray, gray)},
        {"a.png", EncodePng(png)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path(c.name);
        WriteBytes(path, c.bytes);
        CImageObject whole;
        EXPECT_EQ(whole.Load(path, -1), 1);
        EXPECT_EQ(whole.GetReadResult(), ReadResult::kRead);

        // Cut in the middle of the pixel data: the picture keeps its size and its top rows.
        WriteBytes(path, std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.begin() + c.bytes.size() * 6 / 10));
        CImageObject cut;
        (void)cut.Load(path, -1);
        EXPECT_EQ(cut.GetReadResult(), ReadResult::kPartial);
        EXPECT_EQ(cut.GetWidth(), 48);
        EXPECT_EQ(cut.GetHeight(), 40);

        // The same handle, loading a missing file next, forgets the earlier result.
        EXPECT_EQ(cut.Load(dir.Path(std::string("missing-") + c.name), -1), 0);
        EXPECT_EQ(cut.GetReadResult(), ReadResult::kFailed);
    }
    CImageObject noReader;
    EXPECT_EQ(noReader.Load(dir.Path("a.xpm"), -1), 0);
    EXPECT_EQ(noReader.GetReadResult(), ReadResult::kFailed);
}

namespace {

using Bytes = std::vector<std::uint8_t>;

void PutLe16(Bytes& bytes, std::size_t at, int value)
{
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLe32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// An 8-bit RLE BMP of width x height whose only pixel data is the end of the bitmap: RLE
// can skip any number of pixels, so its size proves nothing about its data.
Bytes EmptyRle8Bmp(int width, int height)
{
    Bytes bmp(14 + 40 + 4 * 256, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    PutLe32(bmp, 10, static_cast<std::uint32_t>(bmp.size()));
    PutLe32(bmp, 14, 40);
    PutLe32(bmp, 18, static_cast<std::uint32_t>(width));
    PutLe32(bmp, 22, static_cast<std::uint32_t>(height));
    PutLe16(bmp, 26, 1);
    PutLe16(bmp, 28, 8);
    PutLe32(bmp, 30, 1);  // RLE8
    PutLe32(bmp, 46, 256);
    for (int i = 0; i < 256; ++i)
        std::fill_n(bmp.begin() + 54 + 4 * i, 3, static_cast<std::uint8_t>(i));
    bmp.push_back(0);
    bmp.push_back(1);
    PutLe32(bmp, 2, static_cast<std::uint32_t>(bmp.size()));
    return bmp;
}

// A GIF whose one image claims width x height, followed by `dataBytes` bytes of LZW data
// (noise), enough for its reader to believe the image could be filled.
Bytes GifClaiming(int width, int height, std::size_t dataBytes)
{
    // Screen, a two-colour table (black, white), then the image descriptor and code size 2.
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF,
                 0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    PutLe16(gif, 6, width);
    PutLe16(gif, 8, height);
    PutLe16(gif, 24, width);
    PutLe16(gif, 26, height);
    for (std::size_t done = 0; done < dataBytes; done += 255) {
        gif.push_back(255);
        for (int i = 0; i < 255; ++i)
            gif.push_back(static_cast<std::uint8_t>((done + static_cast<std::size_t>(i)) * 2654435761u >> 13));
    }
    gif.push_back(0);
    gif.push_back(0x3B);
    return gif;
}

}  // namespace

// A load asked for a smaller size goes the reduced path of the reader the content chose,
// whatever the name says: a JPEG named .pdb is still decoded at a DCT scale. A reader that
// can only decode whole (PNG, GIF, BMP) is first held to the budget a reduced load has
// (WholeDecodeAffordable): a few bytes that claim hundreds of megapixels are refused
// before any store is made, while a picture within it loads as before.
TEST(ImageHandle, AReducedLoadGoesByContentAndKeepsToItsBudget)
{
    const TempDir dir;
    PngImage png;
    png.width = 40;
    png.height = 30;
    png.samples.assign(40 * 30, 77);
    PngImage flat;
    flat.width = 4000;
    flat.height = 4000;
    flat.compressionLevel = 9;
    flat.samples.assign(std::size_t{4000} * 4000, 200);
    struct Case {
        const char* name;
        Bytes bytes;
        int width, height;  // of the picture loaded; 0 when refused
    };
    const std::vector<Case> cases = {
        {"JPEG, shrunk while decoded", EncodeJpeg(64, 48, JpegColour::Gray, Bytes(64 * 48, 90)), 8, 6},
        {"PNG within the budget", EncodePng(png), 40, 30},
        {"flat PNG of 16 megapixels in a few kilobytes", EncodePng(flat), 0, 0},
        {"RLE8 BMP of 4 megapixels", EmptyRle8Bmp(2000, 2000), 2000, 2000},
        {"RLE8 BMP claiming 268 megapixels", EmptyRle8Bmp(16384, 16384), 0, 0},
        {"GIF claiming 268 megapixels", GifClaiming(16383, 16383, 25500), 0, 0},
    };
    for (const Case& c : cases) {
        for (const char* name : {"picture.pdb", "picture.png", "picture.jpg"}) {
            SCOPED_TRACE(std::string(c.name) + " as " + name);
            const std::string path = dir.Path(name);
            WriteBytes(path, c.bytes);
            CImageObject picture;
            EXPECT_EQ(picture.Load(path, kFileTypeNone, LoadRequest{8, 6}), c.width > 0 ? 1 : 0);
            EXPECT_EQ(picture.GetWidth(), c.width);
            EXPECT_EQ(picture.GetHeight(), c.height);
            EXPECT_EQ(picture.IsValid(), c.width > 0 ? 1 : 0);
        }
    }
}

TEST(ImageHandle, WholeDecodeBudgetGrowsWithTheFile)
{
    struct Case { std::int64_t pixels, fileBytes; bool affordable; };
    const std::vector<Case> cases = {
        {kWholeDecodeBasePixels, 0, true},
        {kWholeDecodeBasePixels + 1, 0, false},
        {kWholeDecodeBasePixels + 1, -1, false},
        {kWholeDecodeBasePixels + 256 * 1000, 1000, true},
        {kWholeDecodeBasePixels + 256 * 1000 + 1, 1000, false},
        {std::int64_t{16383} * 16383, 25632, false},
        {std::int64_t{4000} * 3000, 20'000'000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pixels << " pixels from " << c.fileBytes << " bytes");
        EXPECT_EQ(WholeDecodeAffordable(c.pixels, c.fileBytes), c.affordable);
    }
}
