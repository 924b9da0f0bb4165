/*
 * Tests CImageObject, a handle that forwards every query and edit to an optional CImageImpl and
 * returns neutral values when it holds none. Create gives an empty handle a plain CImageImpl. Each
 * Decode function installs a fresh reader of its own format in the handle, even when the read
 * fails. SetOrigin and Adopt record the file origin and the picture separately, and copy
 * construction yields a blank picture with the source's shape and palette. The last test checks
 * WholeDecodeAffordable, whose pixel budget grows with the file size.
 */
#include "image/image_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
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
#include "image/picture_source.h"
#include "image/webp_decoder.h"
#include "support/fixtures/image_writers.h"
#include "support/read_file.h"
#include "support/test_env.h"

namespace {

// Gives the dynamic type of the handle's implementation, or null when it has none, so tests can
// compare it with &typeid of an expected reader class.
const std::type_info* KindOf(const CImageObject& handle)
{
    const CImageImpl* implementation = handle.GetImplementation();
    return implementation ? &typeid(*implementation) : nullptr;
}


}  // namespace

// With no implementation, file type and index answer -1 and every other query or setter answers 0
// or null.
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
    // The failed GetRGB leaves its outputs untouched, so the three fives still sum to 15.
    EXPECT_EQ(handle.GetRGB(0, 0, r, g, b), 0);
    EXPECT_EQ(r + g + b, 15);
    EXPECT_EQ(handle.SetRGB(0, 0, 1, 1, 1), 0);
    const std::uint8_t triples[] = {1, 2, 3};
    EXPECT_EQ(handle.SetPaletteTriples(1, triples), 0);
    // Neither palette setter creates an implementation, so the attached palette is dropped and
    // GetPalette stays null.
    handle.SetPaletteRGB(1, triples, nullptr, nullptr);
    handle.AttachPalette(std::make_unique<CPalette>());
    EXPECT_EQ(handle.GetPalette(), nullptr);
    EXPECT_EQ(handle.IsValid(), 0);
    EXPECT_EQ(handle.GetBits(), nullptr);
}

TEST(ImageHandle, CreateOnAnEmptyHandleMakesAPlainPicture)
{
    CImageObject handle;
    // Arguments are width 6, height 4, depth 8 and colour type 4.
    handle.Create(6, 4, 8, 4);
    EXPECT_EQ(KindOf(handle), &typeid(CImageImpl));
    // A made picture comes from no file.
    EXPECT_EQ(handle.GetFileType(), kFileTypeNone);
    EXPECT_EQ(handle.GetFileName(), "");
    EXPECT_EQ(handle.GetReadResult(), ReadResult::kFailed);
    EXPECT_EQ(handle.IsValid(), 1);
    EXPECT_EQ(handle.GetWidth(), 6);
    EXPECT_EQ(handle.GetColorType(), 4);
    // A row of six 8-bit pixels takes 8 line bytes, so rows carry padding past their pixels.
    EXPECT_EQ(handle.GetLineBytes(), 8);
    EXPECT_EQ(handle.GetBits(), handle.GetImplementation()->GetBits());

    // Created again, the same implementation takes the new size.
    const CImageImpl* first = handle.GetImplementation();
    // A colour type of -1 leaves the choice to the depth; 24 bits yields colour type 2.
    handle.Create(1, 1, 24, -1);
    EXPECT_EQ(handle.GetImplementation(), first);
    EXPECT_EQ(handle.GetColorType(), 2);

    // A negative width is refused, and the previous picture is not kept either.
    handle.Create(-1, 1, 8, -1);
    EXPECT_EQ(handle.IsValid(), 0) << "a refused store leaves the handle invalid";
}

TEST(ImageHandle, SetIndexPassesTheLowByte)
{
    CImageObject handle;
    handle.Create(2, 1, 8, 4);
    // 0x1AB does not fit a byte, so only 0xAB is stored; the neighbouring pixel stays 0.
    EXPECT_EQ(handle.SetIndex(1, 0, 0x1AB), 1);
    EXPECT_EQ(handle.GetIndex(1, 0), 0xAB);
    EXPECT_EQ(handle.GetIndex(0, 0), 0);
}

namespace {

// A decoder and the reader it reads with.
struct DecoderCase {
    // Label used in SCOPED_TRACE to tell apart the decoder iterations.
    const char* name;
    DecodeFunction decode;
    // Dynamic type the handle's implementation must have after the decode.
    const std::type_info* kind;
};

const std::vector<DecoderCase>& Decoders()
{
    // Function-local static, built on first call and shared by later callers.
    static const std::vector<DecoderCase> decoders = {
        {"BMP", &DecodeBmp, &typeid(CBmpImage)},    {"JPEG", &DecodeJpeg, &typeid(CJpegImage)},
        {"GIF", &DecodeGif, &typeid(CGifImage)},    {"PNG", &DecodePng, &typeid(CPngImage)},
        {"WebP", &DecodeWebp, &typeid(CWebpImage)}, {"HEIF", &DecodeHeif, &typeid(CHeifImage)},
    };
    return decoders;
}

// A `Reader` that holds a picture with a palette and transparency, as a read leaves it,
// reads `missing`, a file that is not there: nothing of that picture may stay.
template <typename Reader>
void ExpectAFailedReadEmptiesTheReader(const std::string& missing)
{
    Reader reader;
    // Colour type -1 with depth 8, then a 256-entry gray palette and transparent index 3, give the
    // reader state that the failed read must clear.
    reader.Create(8, 8, 8, -1);
    reader.SetGrayPalette(256);
    reader.SetTransparentIndex(3);
    // ReadFile answers 0 for the missing file.
    EXPECT_EQ(ReadFile(reader, missing), 0);
    EXPECT_EQ(reader.GetWidth(), 0);
    EXPECT_EQ(reader.GetHeight(), 0);
    EXPECT_EQ(reader.GetPalette(), nullptr);
    EXPECT_EQ(reader.HasStore(), 0);
    EXPECT_EQ(reader.GetTransparentIndex(), -1);
    EXPECT_EQ(reader.ResultOfRead(0), ReadResult::kFailed);
}

}  // namespace

// Each decoder makes a fresh reader of its kind for the handle, so a handle that held a
// picture keeps nothing of it: after a read that failed, an empty reader without palette
// or transparency, and a failed read result.
TEST(ImageHandle, EachDecoderGivesTheHandleAFreshReaderOfItsKind)
{
    // Paths inside the temporary directory are never written here, so every decode below reads a
    // missing file.
    const TempDir dir;
    for (const DecoderCase& c : Decoders()) {
        SCOPED_TRACE(c.name);
        CImageObject handle;
        handle.Create(2, 2, 8, -1);
        handle.GetImplementation()->SetGrayPalette(4);
        handle.GetImplementation()->SetTransparentIndex(1);
        CPictureSource missing(dir.Path("pic.x"));
        // Default PictureInfo, LoadRequest and DecodeLimits; the decode must fail only because the
        // file is absent.
        EXPECT_EQ(c.decode(missing, PictureInfo{}, LoadRequest{}, DecodeLimits{}, handle), ReadResult::kFailed);
        EXPECT_EQ(KindOf(handle), c.kind);
        EXPECT_EQ(handle.GetReadResult(), ReadResult::kFailed);
        // The handle's earlier 2×2 picture, gray palette and transparent index 1 must all be gone
        // from this reader.
        const CImageImpl& fresh = *handle.GetImplementation();
        EXPECT_EQ(fresh.HasStore(), 0);
        EXPECT_EQ(fresh.GetPalette(), nullptr);
        EXPECT_EQ(fresh.GetWidth(), 0);
        EXPECT_EQ(fresh.GetDepth(), 0);
        EXPECT_EQ(fresh.GetColorType(), 0);
        EXPECT_EQ(fresh.GetTransparentIndex(), -1);
        EXPECT_EQ(handle.IsValid(), 0);
        // Where the picture came from is the load's to record, not the decoder's.
        EXPECT_EQ(handle.GetFileType(), kFileTypeNone);
    }
}

// A reader read again after an earlier picture, here from a file that is not there, keeps
// nothing of that picture.
TEST(ImageHandle, FailedReadLeavesNothingOfTheEarlierPicture)
{
    const TempDir dir;
    // Shared by all six readers; nothing creates this file.
    const std::string missing = dir.Path("missing");
    {
        SCOPED_TRACE("BMP");
        ExpectAFailedReadEmptiesTheReader<CBmpImage>(missing);
    }
    {
        SCOPED_TRACE("JPEG");
        ExpectAFailedReadEmptiesTheReader<CJpegImage>(missing);
    }
    {
        SCOPED_TRACE("GIF");
        ExpectAFailedReadEmptiesTheReader<CGifImage>(missing);
    }
    {
        SCOPED_TRACE("PNG");
        ExpectAFailedReadEmptiesTheReader<CPngImage>(missing);
    }
    {
        SCOPED_TRACE("WebP");
        ExpectAFailedReadEmptiesTheReader<CWebpImage>(missing);
    }
    {
        SCOPED_TRACE("HEIF");
        ExpectAFailedReadEmptiesTheReader<CHeifImage>(missing);
    }
}

TEST(ImageHandle, DecodeReadsABitmapThroughItsReader)
{
    const TempDir dir;
    const std::string path = dir.Path("two.bmp");
    // The fixture colours pixel (x, y) as red 10x, green 100 + y, blue 7, with y counted from the
    // top.
    WriteBytes(path, MakeBmp24(3, 2, [](int x, int y) {
        return Rgb{static_cast<std::uint8_t>(10 * x), static_cast<std::uint8_t>(100 + y), 7};
    }));
    CImageObject handle;
    CPictureSource source(path);
    // DecodeBmp replaces the handle's empty state with a CBmpImage and reports kRead.
    ASSERT_EQ(DecodeBmp(source, PictureInfo{}, LoadRequest{}, DecodeLimits{}, handle), ReadResult::kRead);
    EXPECT_EQ(KindOf(handle), &typeid(CBmpImage));
    EXPECT_EQ(handle.GetReadResult(), ReadResult::kRead);
    EXPECT_EQ(handle.GetWidth(), 3);
    EXPECT_EQ(handle.GetHeight(), 2);
    std::uint8_t r = 0, g = 0, b = 0;
    // y = 0 is the bottom row, which the fixture calls y = 1 from the top.
    ASSERT_EQ(handle.GetRGB(2, 0, r, g, b), 1);
    // x = 2 gives red 20, fixture row 1 gives green 101, blue is always 7.
    EXPECT_EQ((PaletteEntry{r, g, b}), (PaletteEntry{20, 101, 7}));
}

// What a load records beside the picture, and what adopting a reader's picture replaces.
TEST(ImageHandle, OriginAndAdoptedPictureAreRecordedApart)
{
    CImageObject handle;
    // SetOrigin alone creates no implementation.
    handle.SetOrigin(kFileTypePng, "first.png");
    EXPECT_EQ(handle.GetFileType(), kFileTypePng);
    EXPECT_EQ(handle.GetFileName(), "first.png");
    EXPECT_EQ(handle.GetImplementation(), nullptr);

    auto picture = std::make_unique<CPngImage>();
    picture->Create(4, 3, 8, 4);
    const CImageImpl* raw = picture.get();
    // Adopt takes ownership, so the handle holds the very object created above along with the
    // given read result.
    handle.Adopt(std::move(picture), ReadResult::kPartial);
    EXPECT_EQ(handle.GetImplementation(), raw);
    EXPECT_EQ(handle.GetReadResult(), ReadResult::kPartial);
    EXPECT_EQ(handle.GetWidth(), 4);
    EXPECT_EQ(handle.GetFileName(), "first.png") << "a picture adopted keeps the origin";

    handle.SetOrigin(kFileTypeBmp, "second.bmp");
    EXPECT_EQ(handle.GetImplementation(), raw) << "a new origin keeps the picture";
    EXPECT_EQ(handle.GetFileType(), kFileTypeBmp);
    EXPECT_EQ(handle.GetFileName(), "second.bmp");

    // Adopting null drops the picture and records the failed result.
    handle.Adopt(nullptr, ReadResult::kFailed);
    EXPECT_EQ(handle.GetImplementation(), nullptr);
    EXPECT_EQ(handle.IsValid(), 0);
    EXPECT_EQ(handle.GetWidth(), 0);
    EXPECT_EQ(handle.GetReadResult(), ReadResult::kFailed);
}

TEST(ImageHandle, BlankCopyHasTheSourcesShapeAndPaletteButNoPixels)
{
    CImageObject source;
    source.SetOrigin(kFileTypeGif, "picture.gif");
    // The GIF reader is adopted empty, then filled by hand as a read would fill it.
    source.Adopt(std::make_unique<CGifImage>(), ReadResult::kRead);
    CImageImpl* from = source.GetImplementation();
    from->Create(5, 3, 8, -1);
    // 768 bytes make 256 triples; the cast wraps i * 7 to a byte.
    std::vector<std::uint8_t> triples(3 * 256);
    for (std::size_t i = 0; i < triples.size(); ++i)
        triples[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_EQ(from->SetPaletteTriples(256, triples.data()), 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(from->SetIndex(x, y, 1 + x + 5 * y), 1);
    from->SetTransparentIndex(4);

    // Copy construction keeps origin, size, depth and palette, but makes a new plain picture with
    // zero pixels and no transparency.
    const CImageObject copy(source);
    EXPECT_EQ(copy.GetFileType(), kFileTypeGif);
    EXPECT_EQ(copy.GetFileName(), "picture.gif");
    // A plain picture: the copy is drawn on, never read.
    EXPECT_EQ(KindOf(copy), &typeid(CImageImpl));
    EXPECT_NE(copy.GetImplementation(), source.GetImplementation());
    EXPECT_EQ(copy.GetWidth(), 5);
    EXPECT_EQ(copy.GetHeight(), 3);
    EXPECT_EQ(copy.GetDepth(), 8);
    // The 256-entry palette makes the copy colour type 3, unlike the gray type 4 below.
    EXPECT_EQ(copy.GetColorType(), 3);
    EXPECT_EQ(copy.GetImplementation()->GetTransparentIndex(), -1);
    ASSERT_NE(copy.GetPalette(), nullptr);
    // The copy owns its own palette object with equal entries.
    EXPECT_NE(copy.GetPalette(), source.GetPalette());
    EXPECT_EQ(copy.GetPalette()->GetEntries(), source.GetPalette()->GetEntries());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(copy.GetIndex(x, y), 0) << x << "," << y;
    // The copy's colour table holds the palette indices, as the source's does.
    const std::vector<std::uint8_t>& info = copy.GetImplementation()->GetInfo();
    const std::vector<std::uint8_t>& sourceInfo = source.GetImplementation()->GetInfo();
    ASSERT_EQ(info.size(), sourceInfo.size());
    // Compares only the first 40 + 1024 bytes of the two tables, after checking that both have the
    // same size.
    EXPECT_TRUE(std::equal(info.begin(), info.begin() + 40 + 1024, sourceInfo.begin()));
}

TEST(ImageHandle, BlankCopiesOfOtherHandles)
{
    // A gray picture stays a gray picture without palette.
    CImageObject gray;
    gray.Create(4, 2, 8, 4);
    // Gray pixel set to 200 so the copy's 0 there shows pixels were not carried over.
    ASSERT_EQ(gray.SetIndex(1, 1, 200), 1);
    CImageObject grayCopy(gray);
    EXPECT_EQ(KindOf(grayCopy), &typeid(CImageImpl));
    EXPECT_EQ(grayCopy.GetFileType(), kFileTypeNone);
    EXPECT_EQ(grayCopy.GetColorType(), 4);
    EXPECT_EQ(grayCopy.GetPalette(), nullptr);
    EXPECT_EQ(grayCopy.GetIndex(1, 1), 0);
    // On a gray picture without palette, an RGB of equal parts is stored as that gray level: 90
    // reads back as index 90.
    EXPECT_EQ(grayCopy.SetRGB(1, 1, 90, 90, 90), 1);
    EXPECT_EQ(grayCopy.GetIndex(1, 1), 90);

    // A handle whose load found no reader (an origin, no picture) copies to a handle
    // without implementation.
    CImageObject noReader;
    noReader.SetOrigin(kFileTypeXpm, "a.xpm");
    const CImageObject noReaderCopy(noReader);
    // Origin is copied even though there is no picture to copy.
    EXPECT_EQ(noReaderCopy.GetFileType(), kFileTypeXpm);
    EXPECT_EQ(noReaderCopy.GetFileName(), "a.xpm");
    EXPECT_EQ(noReaderCopy.GetImplementation(), nullptr);

    // A failed decode leaves an empty reader, which copies to an empty picture.
    CImageObject failed;
    // A path that cannot exist, so DecodePng fails but still installs a CPngImage.
    CPictureSource missing("/nonexistent/a.png");
    EXPECT_EQ(DecodePng(missing, PictureInfo{}, LoadRequest{}, DecodeLimits{}, failed), ReadResult::kFailed);
    ASSERT_EQ(KindOf(failed), &typeid(CPngImage));
    const CImageObject failedCopy(failed);
    // The empty reader copies to an implementation, yet one with no valid store.
    ASSERT_NE(failedCopy.GetImplementation(), nullptr);
    EXPECT_EQ(failedCopy.IsValid(), 0);
    EXPECT_EQ(failedCopy.GetWidth(), 0);

    const CImageObject empty;
    const CImageObject emptyCopy(empty);
    EXPECT_EQ(emptyCopy.GetImplementation(), nullptr);
    // A default handle copies to a default handle, with file type -1.
    EXPECT_EQ(emptyCopy.GetFileType(), -1);
}

TEST(ImageHandle, WholeDecodeBudgetGrowsWithTheFile)
{
    // Pixel count, file size in bytes, and whether WholeDecodeAffordable must allow the decode.
    struct Case { std::int64_t pixels, fileBytes; bool affordable; };
    // The base budget is affordable from a zero-byte file, and one pixel more is not. A size of -1
    // adds nothing. Each file byte adds 256 pixels, so 1000 bytes allow exactly base + 256000. A
    // 16383 × 16383 picture from 25632 bytes is refused. 4000 × 3000 = 12,000,000 pixels from
    // 20,000,000 bytes passes.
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
        // Names the failing row by its pixel and byte counts.
        SCOPED_TRACE(testing::Message() << c.pixels << " pixels from " << c.fileBytes << " bytes");
        EXPECT_EQ(WholeDecodeAffordable(c.pixels, c.fileBytes), c.affordable);
    }
}
