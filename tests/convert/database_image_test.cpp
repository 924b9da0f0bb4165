#include "convert/database_decoder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/atomic_file.h"
#include "convert/conversion.h"
#include "convert/convert_image.h"
#include "convert/encode_lz77.h"
#include "convert/encode_rle.h"
#include "convert/fit.h"
#include "convert/image_record.h"
#include "convert/messages.h"
#include "convert/palm_database.h"
#include "convert/extension.h"
#include "image/image_object.h"
#include "image/picture_info.h"
#include "support/fixtures/database_writers.h"
#include "support/fixtures/picture_writers.h"
#include "support/read_file.h"
#include "support/test_env.h"

namespace {

DatabaseImageResult ReadDatabaseImage(const std::string& path, ImageRecord& record)
{
    CPictureSource source(path);
    return ReadDatabaseImage(source, record);
}

using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = 101;  // a multiple of no row padding, so every depth pads
constexpr int kHeight = 24;

// Bands 24 pixels wide that step down a level every 4 rows: runs for RLE, repeats for LZ77,
// and a different level on each side of most byte boundaries.
int LevelAt(int x, int row, int levels)
{
    return (x / 24 + row / 4) % levels;
}

CImageObject LevelPicture(int levels)
{
    CImageObject picture;
    picture.Create(kWidth, kHeight, 8, 4);
    for (int row = 0; row < kHeight; ++row) {
        for (int x = 0; x < kWidth; ++x)
            EXPECT_EQ(picture.SetIndex(x, kHeight - 1 - row, LevelAt(x, row, levels)), 1);
    }
    return picture;
}

Bytes DatabaseOf(Depth depth, Compression compression)
{
    const Bytes record = BuildImageRecord(LevelPicture(LevelsOf(depth)), depth, compression, "bands");
    EXPECT_FALSE(record.empty());
    EXPECT_EQ(record[32], static_cast<std::uint8_t>(compression)) << "the fixture must really be compressed";
    return BuildImageDatabase(record, "bands", 0);
}

void SetBe16(Bytes& bytes, std::size_t at, int value)
{
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value);
}

// The one record of a database made by the engine starts here.
constexpr std::size_t kRecordAt = 88;

void SetBe32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// What the other writers put in a database of their own, as far as a reader can tell.
constexpr int kOtherWidth = 10;  // stored padded to 16 pixels at every depth
constexpr int kOtherPaddedWidth = 16;
constexpr int kOtherHeight = 6;

int OtherValue(int x, int row, int bits)
{
    return x < kOtherWidth ? (x * 3 + row * 5) % (1 << bits) : 0;
}

// An image record with the type and compression codes as given, the rows of OtherValue
// packed high bits first, stored RLE-encoded for any code but 0x00.
Bytes OtherRecord(std::uint8_t typeCode, std::uint8_t compressionCode, int bits)
{
    const int rowBytes = kOtherPaddedWidth * bits / 8;
    Bytes pixels(static_cast<std::size_t>(rowBytes * kOtherHeight), 0);
    for (int row = 0; row < kOtherHeight; ++row)
        for (int x = 0; x < kOtherPaddedWidth; ++x)
            pixels[static_cast<std::size_t>(row * rowBytes + x * bits / 8)] |=
                static_cast<std::uint8_t>(OtherValue(x, row, bits) << (8 - bits - x * bits % 8));
    const ImageRecordFields fields{"other", compressionCode, typeCode, kOtherPaddedWidth, kOtherHeight, false};
    if (compressionCode == 0x00)
        return MakeImageRecord(fields, pixels);
    Bytes stream(static_cast<std::size_t>(RleWorstCaseBytes(static_cast<int>(pixels.size()))));
    stream.resize(static_cast<std::size_t>(EncodeRle(stream.data(), pixels.data(), static_cast<int>(pixels.size()))));
    return MakeImageRecord(fields, stream);
}

// A database in the other writers' shape: creator "View", header version 0, no 2-byte gap
// behind the record list (so a lone record starts at 86), and with `note` a second record
// holding a text note.
Bytes OtherDatabase(const Bytes& record, bool note)
{
    const Bytes noteText = {'s', 'e', 'e', 'n', ' ', 'a', 't', ' ', 'd', 'u', 's', 'k', 0};
    const int count = note ? 2 : 1;
    const std::uint32_t first = 78 + 8 * static_cast<std::uint32_t>(count);
    Bytes out(first, 0);
    std::copy_n("other", 5, out.begin());
    std::copy_n("vIMGView", 8, out.begin() + 60);
    SetBe16(out, 76, count);
    SetBe32(out, 78, first);
    if (note)
        SetBe32(out, 86, first + static_cast<std::uint32_t>(record.size()));
    out.insert(out.end(), record.begin(), record.end());
    if (note)
        out.insert(out.end(), noteText.begin(), noteText.end());
    return out;
}

struct Format {
    Depth depth;
    int bits;
    int paddedWidth;
};
const Format kFormats[] = {{Depth::kBlackWhite, 1, 112}, {Depth::kGray4, 2, 104}, {Depth::kGray16, 4, 104}};
const Compression kCompressions[] = {Compression::kNone, Compression::kRle, Compression::kLz77};

}  // namespace

TEST(DatabaseImage, EveryDepthAndCompressionReadsAsGrayLevels)
{
    const TempDir dir;
    for (const Format& format : kFormats) {
        for (const Compression compression : kCompressions) {
            SCOPED_TRACE("bits " + std::to_string(format.bits) + ", compression " +
                         std::to_string(static_cast<int>(compression)));
            const std::string path = dir.Path("bands.pdb");
            WriteBytes(path, DatabaseOf(format.depth, compression));

            const Result<std::unique_ptr<CImageObject>> loaded = LoadPictureFor(path, ConvertOptions{});
            ASSERT_TRUE(loaded.Ok()) << FailureText(loaded.Error());
            const CImageObject& picture = *loaded.Value();
            EXPECT_EQ(picture.GetFileType(), kFileTypePdb);
            EXPECT_EQ(picture.GetReadResult(), ReadResult::kRead);
            ASSERT_EQ(picture.GetWidth(), format.paddedWidth);
            ASSERT_EQ(picture.GetHeight(), kHeight);
            EXPECT_EQ(picture.GetDepth(), 8);
            EXPECT_EQ(picture.GetColorType(), 4);
            EXPECT_EQ(picture.GetPalette(), nullptr);
            const int top = (1 << format.bits) - 1;
            int wrong = 0;
            for (int row = 0; row < kHeight; ++row) {
                for (int x = 0; x < format.paddedWidth; ++x) {
                    // Level L is stored as top - L, so the gray is L spread over 0..255; the
                    // padding right of the picture is stored 0, white.
                    const int expected = x < kWidth ? LevelAt(x, row, top + 1) * 255 / top : 255;
                    wrong += picture.GetIndex(x, kHeight - 1 - row) != expected ? 1 : 0;
                }
            }
            EXPECT_EQ(wrong, 0);

            PictureInfo info;
            ASSERT_EQ(ReadPictureInfo(path, kFileTypeNone, info), 1);
            EXPECT_EQ(info.width, format.paddedWidth);
            EXPECT_EQ(info.height, kHeight);
            EXPECT_EQ(info.displayWidth, format.paddedWidth);
            EXPECT_EQ(info.orientation, 1);
        }
    }
}

TEST(DatabaseImage, StoredValuesSpreadEvenlyFromWhiteToBlack)
{
    EXPECT_EQ(DatabaseGray(0, 1), 255);
    EXPECT_EQ(DatabaseGray(1, 1), 0);
    EXPECT_EQ(DatabaseGray(1, 2), 170);
    EXPECT_EQ(DatabaseGray(2, 2), 85);
    EXPECT_EQ(DatabaseGray(1, 4), 238);
    EXPECT_EQ(DatabaseGray(15, 4), 0);
}

// A database converted again at its own depth, without halftoning and at gamma 1, keeps
// every pixel, whatever compression either side uses.
TEST(DatabaseImage, ConvertingADatabaseAgainKeepsItsPixels)
{
    const TempDir dir;
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.bits);
        const std::string input = dir.Path("in.pdb");
        const std::string output = dir.Path("out.pdb");
        WriteBytes(input, DatabaseOf(format.depth, Compression::kRle));
        const Result<std::unique_ptr<CImageObject>> picture = LoadPictureFor(input, ConvertOptions{});
        ASSERT_TRUE(picture.Ok()) << FailureText(picture.Error());
        ConvertOptions options;
        options.depth = format.depth;
        options.halftone = Halftone::kNone;
        options.compression = Compression::kLz77;
        options.gamma = 1.0f;
        options.title = "again";
        const Result<Bytes> database = ConvertPicture(*picture.Value(), options, 0);
        ASSERT_TRUE(database.Ok()) << FailureText(database.Error());
        ASSERT_TRUE(WriteFileReplacing(output, database.Value().data(), database.Value().size()).Written());

        ImageRecord before, after;
        ASSERT_EQ(ReadDatabaseImage(input, before), DatabaseImageResult::kRead);
        ASSERT_EQ(ReadDatabaseImage(output, after), DatabaseImageResult::kRead);
        EXPECT_EQ(after.compression, 2);
        EXPECT_EQ(after.width, before.width);
        EXPECT_EQ(after.height, before.height);
        EXPECT_EQ(after.pixels, before.pixels);
    }
}

TEST(DatabaseImage, FittedLoadShrinksADatabaseAsGray)
{
    const TempDir dir;
    const std::string path = dir.Path("bands.pdb");
    WriteBytes(path, DatabaseOf(Depth::kGray16, Compression::kLz77));
    CImageObject fitted;
    ASSERT_EQ(LoadFittedPicture(path, kFileTypePdb, 52, 52, fitted), 1);
    EXPECT_EQ(fitted.GetWidth(), 52);
    EXPECT_EQ(fitted.GetHeight(), 12);
    EXPECT_EQ(fitted.GetColorType(), 4);
}

// Each damaged file is made from a good one; the reader refuses it with the reason decode
// gives, the load fails, and the header answers only when the container and the record
// header are sound.
TEST(DatabaseImage, RefusesDamagedAndForeignDatabases)
{
    const Bytes good = DatabaseOf(Depth::kGray4, Compression::kNone);
    struct Case {
        const char* name;
        Bytes bytes;
        DatabaseImageResult result;
        int infoAnswers;
    };
    const auto changed = [&good](const std::function<void(Bytes&)>& change) {
        Bytes bytes = good;
        change(bytes);
        return bytes;
    };
    // A record that claims 65520 x 65535 pixels at 4 bits in a few bytes of LZ77.
    // Reserving first keeps GCC 12 from a false out-of-bounds warning on the inserts below.
    Bytes huge;
    huge.reserve(62);
    huge.resize(58, 0);
    huge[32] = 2;
    huge[33] = 0x7F;
    SetBe16(huge, 54, 65520);
    SetBe16(huge, 56, 65535);
    huge.insert(huge.end(), {0x00, 0x00, 0x00, 0x00});
    // 16 grays and RLE as the other writers mark them.
    Bytes othersHuge = huge;
    othersHuge[32] = 0x09;
    othersHuge[33] = 0x02;
    // An LZ77 record whose stream ends long before its rows.
    Bytes shortStream;
    shortStream.reserve(58 + 64);
    shortStream.assign(good.begin() + kRecordAt, good.begin() + kRecordAt + 58);
    shortStream[32] = 2;
    std::vector<std::uint8_t> encoded(static_cast<std::size_t>(Lz77WorstCaseBytes(10)));
    const Bytes ten(10, 0x55);
    encoded.resize(static_cast<std::size_t>(EncodeLz77(encoded.data(), ten.data(), 10)));
    shortStream.insert(shortStream.end(), encoded.begin(), encoded.end());

    const std::vector<Case> cases = {
        {"cut inside the header", Bytes(good.begin(), good.begin() + 60), DatabaseImageResult::kNotDatabase, 0},
        {"no record", changed([](Bytes& b) { SetBe16(b, 76, 0); }), DatabaseImageResult::kNotDatabase, 0},
        {"record offset past the end", changed([](Bytes& b) { b[78] = 0x7F; }), DatabaseImageResult::kNotDatabase, 0},
        {"another type", changed([](Bytes& b) { std::copy_n("TEXt", 4, b.begin() + 60); }),
         DatabaseImageResult::kWrongType, 0},
        {"record shorter than its header", Bytes(good.begin(), good.begin() + kRecordAt + 40),
         DatabaseImageResult::kDamagedRecord, 0},
        {"unknown depth code", changed([](Bytes& b) { b[kRecordAt + 33] = 0x42; }),
         DatabaseImageResult::kUnsupportedRecord, 0},
        {"unknown compression", changed([](Bytes& b) { b[kRecordAt + 32] = 3; }),
         DatabaseImageResult::kUnsupportedRecord, 0},
        {"width not a whole row", changed([](Bytes& b) { SetBe16(b, kRecordAt + 54, 102); }),
         DatabaseImageResult::kDamagedRecord, 0},
        {"no rows", changed([](Bytes& b) { SetBe16(b, kRecordAt + 56, 0); }), DatabaseImageResult::kDamagedRecord, 0},
        {"pixel data one byte short", Bytes(good.begin(), good.end() - 1), DatabaseImageResult::kDamagedRecord, 1},
        {"pixel data one byte long", changed([](Bytes& b) { b.push_back(0); }), DatabaseImageResult::kDamagedRecord, 1},
        {"stream ends before its rows", BuildImageDatabase(shortStream, "s", 0), DatabaseImageResult::kDamagedRecord, 1},
        {"size claim beyond any picture", BuildImageDatabase(huge, "huge", 0), DatabaseImageResult::kTooLarge, 0},
        {"the same claim in the other writers' codes", BuildImageDatabase(othersHuge, "huge", 0),
         DatabaseImageResult::kTooLarge, 0},
    };
    const TempDir dir;
    const std::string path = dir.Path("damaged.pdb");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        WriteBytes(path, c.bytes);
        ImageRecord record;
        EXPECT_EQ(ReadDatabaseImage(path, record), c.result);
        EXPECT_NE(DatabaseImageFailureText(c.result), nullptr);
        EXPECT_FALSE(LoadPictureFor(path, ConvertOptions{}).Ok());
        PictureInfo info;
        EXPECT_EQ(ReadPictureInfo(path, kFileTypePdb, info), c.infoAnswers);
    }
    ImageRecord record;
    EXPECT_EQ(ReadDatabaseImage(dir.Path("missing.pdb"), record), DatabaseImageResult::kUnreadable);
}

// What could never be a database is refused unread: a file past the cap, sized before it
// is read, and a FIFO, a device or a folder, never opened for reading (a FIFO with no
// writer would hold the load forever).
TEST(DatabaseImage, RefusesFilesNoDatabaseCouldBeUnread)
{
    const TempDir dir;
    const std::string big = dir.Path("big.pdb");
    WriteBytes(big, DatabaseOf(Depth::kGray4, Compression::kNone));
    std::filesystem::resize_file(big, static_cast<std::uintmax_t>(kMaxImageDatabaseFileBytes) + 1);
    const std::string fifo = dir.Path("fifo.pdb");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.Path("folder.pdb");
    std::filesystem::create_directory(folder);
    struct Case { const char* name; std::string path; DatabaseImageResult result; };
    const Case cases[] = {
        {"one byte past the cap", big, DatabaseImageResult::kFileTooLarge},
        {"a FIFO without a writer", fifo, DatabaseImageResult::kNotRegular},
        {"a folder", folder, DatabaseImageResult::kNotRegular},
        {"a device that never ends", "/dev/zero", DatabaseImageResult::kNotRegular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRecord record;
        EXPECT_EQ(ReadDatabaseImage(c.path, record), c.result);
        CImageObject picture;
        EXPECT_EQ(LoadPicture(c.path, kFileTypePdb, picture), ReadResult::kFailed);
        EXPECT_EQ(picture.IsValid(), 0);
        PictureInfo info;
        EXPECT_EQ(ReadPictureInfo(c.path, kFileTypePdb, info), 0);
        CImageObject fitted;
        EXPECT_EQ(LoadFittedPicture(c.path, kFileTypePdb, 64, 64, fitted), 0);
    }
    EXPECT_STREQ(DatabaseImageFailureText(DatabaseImageResult::kFileTooLarge), kDatabaseTooLargeText);
}

// Asked for a picture far smaller than the record, the reader gives one reduced by whole
// factors to two to four times the size asked for, and the fitted result looks as the
// whole picture fitted does.
TEST(DatabaseImage, FittedLoadOfALargeRecordReducesItFirst)
{
    // 16 levels in blocks that do not line up with the reduction, and a fine 1-pixel
    // checkerboard in the left half that must average to mid-gray, not alias.
    const int width = 1000;
    const int height = 200;
    CImageObject levels;
    levels.Create(width, height, 8, 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            (void)levels.SetIndex(x, y, x < width / 2 ? ((x + y) % 2) * 15 : (x / 37 + y / 23) % 16);
    }
    const Bytes record = BuildImageRecord(levels, Depth::kGray16, Compression::kRle, "large");
    ASSERT_FALSE(record.empty());
    const TempDir dir;
    const std::string path = dir.Path("large.pdb");
    WriteBytes(path, BuildImageDatabase(record, "large", 0));

    CImageObject reduced;
    ASSERT_EQ(LoadFile(path, kFileTypePdb, LoadRequest{50, 10}, reduced), ReadResult::kRead);
    EXPECT_EQ(reduced.GetWidth(), 100);  // factor 10
    EXPECT_EQ(reduced.GetHeight(), 20);
    EXPECT_EQ(reduced.GetColorType(), 4);

    CImageObject whole;
    ASSERT_EQ(LoadPicture(path, kFileTypePdb, whole), ReadResult::kRead);
    ASSERT_EQ(whole.GetWidth(), width);
    CImageObject expected;
    ASSERT_EQ(ResamplePicture(whole, 50, 10, expected), 1);
    CImageObject fitted;
    ASSERT_EQ(LoadFittedPicture(path, kFileTypePdb, 50, 50, fitted), 1);
    ASSERT_EQ(fitted.GetWidth(), 50);
    ASSERT_EQ(fitted.GetHeight(), 10);
    // Sampling moves an edge between blocks by a fraction of a pixel at most, so the
    // pictures differ a little there and hardly anywhere else.
    int worst = 0;
    int total = 0;
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 50; ++x) {
            const int difference = std::abs(fitted.GetIndex(x, y) - expected.GetIndex(x, y));
            worst = std::max(worst, difference);
            total += difference;
        }
    }
    // The checkerboard half sits near the linear-light mean of black and white (188).
    EXPECT_NEAR(fitted.GetIndex(10, 5), 188, 6);
    EXPECT_LE(worst, 32);
    EXPECT_LE(total, 500 * 2) << "more than 2 levels apart on average";
}

// The databases the other writers make read with their own pixels: 16 grays stored as
// type 0x02 as well as 0x7F, RLE marked 0x09 as well as 0x01, in their container's shape.
TEST(DatabaseImage, ReadsTheDatabasesOtherWritersMake)
{
    struct Type { std::uint8_t code; int bits; };
    const Type types[] = {{0xFF, 1}, {0x00, 2}, {0x02, 4}};
    const std::uint8_t compressions[] = {0x00, 0x01, 0x09};
    const TempDir dir;
    const std::string path = dir.Path("other.pdb");
    bool note = false;
    for (const Type& type : types) {
        for (const std::uint8_t compression : compressions) {
            note = !note;
            SCOPED_TRACE(testing::Message() << "type " << int{type.code} << ", compression " << int{compression}
                                            << (note ? ", with a note" : ", alone"));
            WriteBytes(path, OtherDatabase(OtherRecord(type.code, compression, type.bits), note));

            ImageRecord record;
            ASSERT_EQ(ReadDatabaseImage(path, record), DatabaseImageResult::kRead);
            EXPECT_EQ(record.bitsPerPixel, type.bits);
            EXPECT_EQ(record.compression, compression == 0x00 ? 0 : 1);
            ASSERT_EQ(record.width, kOtherPaddedWidth);
            ASSERT_EQ(record.height, kOtherHeight);
            int wrong = 0;
            for (int row = 0; row < kOtherHeight; ++row)
                for (int x = 0; x < kOtherPaddedWidth; ++x)
                    wrong += ImageRecordValue(record, x, row) != OtherValue(x, row, type.bits) ? 1 : 0;
            EXPECT_EQ(wrong, 0);

            ImageRecord header;
            PalmDatabase database;
            EXPECT_FALSE(ReadDatabaseFile(path, &database, header, RecordPart::kHeader).has_value());
            EXPECT_EQ(database.creator, 0x56696577u);  // "View"
            EXPECT_EQ(header.header.compression, compression);

            // The conversion reads it as a picture like any other: gray, as wide as stored.
            const Result<std::unique_ptr<CImageObject>> picture = LoadPictureFor(path, ConvertOptions{});
            ASSERT_TRUE(picture.Ok()) << FailureText(picture.Error());
            const CImageObject& gray = *picture.Value();
            ASSERT_EQ(gray.GetWidth(), kOtherPaddedWidth);
            ASSERT_EQ(gray.GetHeight(), kOtherHeight);
            for (int row = 0; row < kOtherHeight; ++row)
                for (int x = 0; x < kOtherPaddedWidth; ++x)
                    wrong += gray.GetIndex(x, kOtherHeight - 1 - row) != DatabaseGray(OtherValue(x, row, type.bits), type.bits);
            EXPECT_EQ(wrong, 0);
        }
    }
}

// A sound file whose type or compression code nobody writes is named for what it is, with
// the code, by every reader; it is never guessed at (read as 1 bit a pixel, say).
TEST(DatabaseImage, UnknownCodesAreNamedNotCalledDamage)
{
    struct Case { std::uint8_t type; std::uint8_t compression; const char* reason; };
    const Case cases[] = {
        {0x01, 0x00, "unsupported image type 0x01"},
        {0x7E, 0x01, "unsupported image type 0x7E"},
        {0x10, 0x09, "unsupported image type 0x10"},
        {0x02, 0x03, "unsupported compression 0x03"},
        {0x00, 0x08, "unsupported compression 0x08"},
        {0xFF, 0x0A, "unsupported compression 0x0A"},
        {0x42, 0xFF, "unsupported image type 0x42, unsupported compression 0xFF"},
    };
    const TempDir dir;
    const std::string path = dir.Path("other.pdb");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // The pixels of a known record around the unknown code: only the code is wrong.
        Bytes record = OtherRecord(0x02, 0x00, 4);
        record[32] = c.compression;
        record[33] = c.type;
        WriteBytes(path, OtherDatabase(record, true));
        const std::string text = std::string(kUnsupportedRecordText) + ": " + c.reason;

        ImageRecord read;
        ASSERT_EQ(ReadDatabaseImage(path, read), DatabaseImageResult::kUnsupportedRecord);
        EXPECT_EQ(UnsupportedRecordReason(read.header), c.reason);
        for (const RecordPart part : {RecordPart::kHeader, RecordPart::kPixels}) {
            ImageRecord header;
            const std::optional<Failure> failure = ReadDatabaseFile(path, nullptr, header, part);
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(FailureText(*failure), text);
            // The header as stored, for `info` to show.
            EXPECT_EQ(header.header.depthCode, c.type);
            EXPECT_EQ(header.width, kOtherPaddedWidth);
            EXPECT_TRUE(header.pixels.empty());
        }
        const Result<std::unique_ptr<CImageObject>> picture = LoadPictureFor(path, ConvertOptions{});
        ASSERT_FALSE(picture.Ok());
        EXPECT_EQ(FailureText(picture.Error()), text);
        PictureInfo info;
        EXPECT_EQ(ReadPictureInfo(path, kFileTypePdb, info), 0);
    }
}
