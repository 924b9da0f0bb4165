/*
 * Tests the Palm database writer and reader, the image record decoder, the atomic file writer and
 * the date rules. Most cases build bytes in memory with CPalmDatabaseWriter::Layout and read them
 * back, or check them field by field at fixed big-endian offsets. Damage cases patch a good layout
 * with SetBe16 and SetBe32, then expect a refusal that leaves the output untouched. Image records
 * come from MakeImageRecord with pixel data already encoded by EncodeRle or EncodeLz77, and size
 * claims are held against what the stream could expand to and against a pixel cap. File tests work
 * inside a TempDir, and TZ and SOURCE_DATE_EPOCH are set only through ScopedEnv.
 */
#include "convert/image_record.h"
#include "convert/palm_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "convert/atomic_file.h"
#include "convert/encode_lz77.h"
#include "convert/encode_rle.h"
#include "support/fixtures/database_writers.h"
#include "support/fixtures/picture_writers.h"
#include "support/test_env.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads four bytes at `at` as one big-endian value, the order the header fields are laid out in
// here.
std::uint32_t Be32(const Bytes& bytes, std::size_t at)
{
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

// Writes only the low 16 bits of value, high byte first; the casts drop any higher bits.
void SetBe16(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value);
}

// Splits the value into two big-endian halves, so a value written here reads back unchanged
// through Be32.
void SetBe32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    SetBe16(bytes, at, value >> 16);
    SetBe16(bytes, at + 2, value & 0xFFFF);
}

// Byte i is i*step+1 kept to its low eight bits, e.g. Sequence(3, 1) is {1, 2, 3}, which gives
// records with varied, easily compared contents.
Bytes Sequence(std::size_t count, int step)
{
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * static_cast<std::size_t>(step) + 1);
    return bytes;
}

// Builds an image database with one record carrying the standard image attributes and unique id,
// and returns the bytes from Layout without calling Close; the append is checked here, so callers
// need not check it.
Bytes OneRecordDatabase(const char* title, std::int64_t unixTime, const Bytes& record)
{
    CPalmDatabaseWriter writer("unused.pdb", MakeImageDatabaseInfo(title, unixTime));
    EXPECT_EQ(writer.AppendRecord(record.data(), static_cast<int>(record.size()), kImageRecordAttributes,
                                  0, kImageRecordUniqueId),
              1);
    return writer.Layout();
}

// An image record: header for the given fields, then `data` as it stands.
Bytes ImageRecordBytes(int compression, std::uint8_t depthCode, int width, int height, const Bytes& data)
{
    return MakeImageRecord({"", static_cast<std::uint8_t>(compression), depthCode, width, height}, data);
}


// The names are sorted, so comparisons do not depend on the order in which the directory is
// listed.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// One 70-byte record is preceded by 88 bytes: the 78-byte header, one 8-byte record entry and a
// 2-byte gap.
TEST(PalmDatabase, ImageDatabaseLayout)
{
    const Bytes record = Sequence(70, 3);
    const Bytes file = OneRecordDatabase("cat", 1700000000, record);
    ASSERT_EQ(file.size(), 88u + record.size());

    // The name field holds "cat" and a terminating zero, followed by zeros up to 32 bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data())), "cat");
    EXPECT_EQ(Bytes(file.begin() + 3, file.begin() + 32), Bytes(29, 0));
    struct Field { const char* name; std::size_t offset; int bytes; std::uint32_t value; };
    // Each field is read big-endian from its offset. All three dates hold 1700000000 + 2082844800
    // = 0xE179A180. The record entry packs the attribute byte 0x40 before the three-byte unique
    // id.
    const Field fields[] = {
        {"attributes", 32, 2, 0},
        {"version", 34, 2, 1},
        {"created", 36, 4, 0xE179A180},
        {"modified", 40, 4, 0xE179A180},
        {"backed up", 44, 4, 0xE179A180},
        {"modification number", 48, 4, 0},
        {"app info", 52, 4, 0},
        {"sort info", 56, 4, 0},
        {"type vIMG", 60, 4, 0x76494D47},
        {"creator ImgX", 64, 4, 0x496D6758},
        {"unique id seed", 68, 4, 0},
        {"next record list", 72, 4, 0},
        {"record count", 76, 2, 1},
        {"record offset", 78, 4, 88},
        {"record attributes", 82, 1, 0x40},
        {"record unique id", 83, 3, 0x6F8000},
        {"gap", 86, 2, 0},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        std::uint32_t value = 0;
        for (int i = 0; i < f.bytes; ++i)
            value = (value << 8) | file[f.offset + static_cast<std::size_t>(i)];
        EXPECT_EQ(value, f.value);
    }
    // The record bytes follow the gap unchanged.
    EXPECT_EQ(Bytes(file.begin() + 88, file.end()), record);
}

TEST(PalmDatabase, NameKeepsAtMost31CharactersAndAZero)
{
    struct Case { const char* title; std::string stored; };
    const std::string forty(40, 'x');
    // A 31-character title fills the field and leaves byte 31 as the zero. Titles of 32 or 40
    // characters are cut to 31, and a null title is stored like an empty one.
    const Case cases[] = {
        {nullptr, ""},
        {"", ""},
        {"a picture", "a picture"},
        {"0123456789012345678901234567890", "0123456789012345678901234567890"},
        {"01234567890123456789012345678901", "0123456789012345678901234567890"},
        {forty.c_str(), std::string(31, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title ? c.title : "(null)");
        const Bytes file = OneRecordDatabase(c.title, 0, Bytes(60, 0));
        Bytes expected(32, 0);
        std::copy(c.stored.begin(), c.stored.end(), expected.begin());
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 32), expected);
    }
}

TEST(PalmDatabase, DatesCountFrom1904WithoutTimeZone)
{
    struct Case { std::int64_t unixTime; std::uint32_t palm; };
    // Since -2082844800 maps to 0, the offset is 2082844800 seconds, which gives 0x7C25B080 for
    // Unix 0. 2212122495 + 2082844800 = 0xFFFFFFFF, the last value 32 bits can hold.
    const Case cases[] = {
        {0, 0x7C25B080},
        {-2082844800, 0},
        {1700000000, 0xE179A180},
        {2212122495, 0xFFFFFFFF},
        // Past the field's last second (February 2040) and before its first (1904), the
        // nearest date it holds, never a wrapped one.
        {2212122496, 0xFFFFFFFF},
        {3000000000, 0xFFFFFFFF},
        {INT64_MAX, 0xFFFFFFFF},
        {-2082844801, 0},
        {-3000000000, 0},
        {INT64_MIN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unixTime);
        EXPECT_EQ(PalmDateFromUnix(c.unixTime), c.palm);
    }
    // Whatever zone the machine is in, the stored date is Unix time plus the fixed offset.
    const ScopedEnv zone("TZ", "America/New_York");
    // tzset makes the C library reread TZ, so any local-time conversion in the writer would show
    // up as a different date at offset 36.
    tzset();
    EXPECT_EQ(Be32(OneRecordDatabase("t", 0, Bytes(60, 0)), 36), 0x7C25B080u);
}

TEST(PalmDatabase, SourceDateEpochFixesTheTime)
{
    {
        // A valid value replaces the clock exactly.
        const ScopedEnv epoch("SOURCE_DATE_EPOCH", "1000000000");
        EXPECT_EQ(DatabaseTimeNow(), 1000000000);
    }
    // Empty, non-numeric and negative values are ignored, so the result must fall between two
    // clock reads taken around the call.
    for (const char* invalid : {"", "12x", "-5", "soon"}) {
        SCOPED_TRACE(invalid);
        const ScopedEnv epoch("SOURCE_DATE_EPOCH", invalid);
        const std::int64_t before = std::time(nullptr);
        const std::int64_t now = DatabaseTimeNow();
        EXPECT_GE(now, before);
        EXPECT_LE(now, std::time(nullptr));
    }
}

TEST(PalmDatabase, ReadsBackWhatItWrites)
{
    // Non-default flags and modification number show that the reader returns the header fields the
    // writer was given.
    DBInfo info = MakeImageDatabaseInfo("two records", 1234567890);
    info.flags = 0x0008;
    info.modnum = 7;
    CPalmDatabaseWriter writer("unused.pdb", info);
    const Bytes first = Sequence(100, 7);
    const Bytes second = Sequence(3, 1);
    ASSERT_EQ(writer.AppendRecord(first.data(), 100, 0x40, 0, 0x6F8000), 1);
    // The second record has category 5 and its own unique id.
    ASSERT_EQ(writer.AppendRecord(second.data(), 3, 0x20, 5, 0x123456), 1);
    const Bytes file = writer.Layout();

    PalmDatabase read;
    ASSERT_EQ(ReadPalmDatabase(file.data(), file.size(), read), 1);
    EXPECT_EQ(read.name, "two records");
    EXPECT_EQ(read.attributes, 0x0008);
    EXPECT_EQ(read.version, 1);
    EXPECT_EQ(read.createDate, PalmDateFromUnix(1234567890));
    EXPECT_EQ(read.backupDate, read.createDate);
    EXPECT_EQ(read.modnum, 7u);
    EXPECT_EQ(read.type, kImageDatabaseType);
    EXPECT_EQ(read.creator, kImageDatabaseCreator);
    ASSERT_EQ(read.records.size(), 2u);
    // The first record starts after the 78-byte header, two 8-byte entries and the 2-byte gap
    // (96). The second starts 100 bytes later, at 196.
    EXPECT_EQ(read.records[0].offset, 78u + 16u + 2u);
    EXPECT_EQ(read.records[0].data, first);
    EXPECT_EQ(read.records[0].attributes, 0x40);
    EXPECT_EQ(read.records[1].offset, 96u + 100u);
    EXPECT_EQ(read.records[1].data, second);
    // Attributes 0x20 combined with category 5 read back as 0x25.
    EXPECT_EQ(read.records[1].attributes, 0x25);  // attributes in the high bits, category in the low
    EXPECT_EQ(read.records[1].uniqueId, 0x123456u);
}

TEST(PalmDatabase, RefusesDamagedContainers)
{
    // The good database is 152 bytes: 88 bytes before one 64-byte record.
    const Bytes good = OneRecordDatabase("cat", 0, Sequence(64, 1));
    struct Case { const char* name; std::function<void(Bytes&)> damage; };
    // Each damage breaks one rule. 77 bytes cannot hold the 78-byte header, and 84 bytes cut the
    // entry that ends at 86. Twenty entries would need 238 bytes, and offset 10 lies inside the
    // header. The app and sort info offsets are held to the same bounds.
    const Case cases[] = {
        {"shorter than the header", [](Bytes& b) { b.resize(77); }},
        {"record list past the end", [](Bytes& b) { b.resize(84); }},
        {"more records than entries", [](Bytes& b) { SetBe16(b, 76, 20); }},
        {"record offset past the end", [](Bytes& b) { SetBe32(b, 78, static_cast<std::uint32_t>(b.size() + 1)); }},
        {"record inside the header", [](Bytes& b) { SetBe32(b, 78, 10); }},
        {"app info past the end", [](Bytes& b) { SetBe32(b, 52, 0x7FFFFFFF); }},
        {"sort info inside the header", [](Bytes& b) { SetBe32(b, 56, 4); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes damaged = good;
        c.damage(damaged);
        PalmDatabase read;
        // A refused read must leave its output as it was, so a preset name is compared afterwards.
        read.name = "untouched";
        EXPECT_EQ(ReadPalmDatabase(damaged.data(), damaged.size(), read), 0);
        EXPECT_EQ(read.name, "untouched");
    }

    // Two records whose offsets run backwards.
    CPalmDatabaseWriter writer("unused.pdb", MakeImageDatabaseInfo("x", 0));
    const Bytes data = Sequence(10, 1);
    ASSERT_EQ(writer.AppendRecord(data.data(), 10, 0, 0, 1), 1);
    ASSERT_EQ(writer.AppendRecord(data.data(), 10, 0, 0, 2), 1);
    Bytes backwards = writer.Layout();
    // The second entry's offset sits at 86, right after the first 8-byte entry. Setting it one
    // below the first record's offset makes the offsets run backwards.
    SetBe32(backwards, 86, Be32(backwards, 78) - 1);
    PalmDatabase read;
    EXPECT_EQ(ReadPalmDatabase(backwards.data(), backwards.size(), read), 0);
}

TEST(PalmDatabase, RecordWithoutBytesAndAnEmptyDatabase)
{
    // With no records the file is the 78-byte header plus the 2-byte gap, 80 bytes, and it still
    // reads back as a valid, empty database.
    CPalmDatabaseWriter empty("unused.pdb", MakeImageDatabaseInfo("none", 0));
    const Bytes file = empty.Layout();
    EXPECT_EQ(file.size(), 80u);
    PalmDatabase read;
    ASSERT_EQ(ReadPalmDatabase(file.data(), file.size(), read), 1);
    EXPECT_TRUE(read.records.empty());

    CPalmDatabaseWriter writer("unused.pdb", MakeImageDatabaseInfo("x", 0));
    // A zero-length record may have no data pointer. A null pointer with a length, or a negative
    // length, is refused.
    EXPECT_EQ(writer.AppendRecord(nullptr, 0, 0, 0, 1), 1);
    EXPECT_EQ(writer.AppendRecord(nullptr, 5, 0, 0, 2), 0);
    EXPECT_EQ(writer.AppendRecord(file.data(), -1, 0, 0, 3), 0);
}

TEST(PalmDatabase, CloseWritesTheFileAndReplacesAnOldOne)
{
    const TempDir dir;
    const std::string path = dir.Path("out.pdb");
    // The old file is larger than the new one, so a byte-for-byte match with Layout shows it was
    // replaced, with no leftover tail.
    WriteBytes(path, Bytes(5000, 0xAB));
    CPalmDatabaseWriter writer(path, MakeImageDatabaseInfo("new", 0));
    const Bytes record = Sequence(90, 5);
    ASSERT_EQ(writer.AppendRecord(record.data(), 90, 0x40, 0, 0x6F8000), 1);
    ASSERT_EQ(writer.Close(), 1);
    EXPECT_EQ(ReadBytes(path), writer.Layout());
    // Only the target remains, so no temporary file is left beside it.
    EXPECT_EQ(FolderEntries(dir.Root()), std::vector<std::string>{"out.pdb"});

    PalmDatabase read;
    const Bytes written = ReadBytes(path);
    ASSERT_EQ(ReadPalmDatabase(written.data(), written.size(), read), 1);
    EXPECT_EQ(read.name, "new");
}

TEST(AtomicFile, FailureLeavesEverythingAsItWas)
{
    const TempDir dir;
    WriteBytes(dir.Path("plain"), Bytes{1, 2, 3});
    std::filesystem::create_directory(dir.Path("folder"));
    WriteBytes(dir.Path("folder/inside"), Bytes{4});
    const Bytes data = Sequence(1000, 1);
    struct Case { const char* name; std::string path; };
    // Each path fails for a different reason: its parent is a file, it names a folder, its parent
    // is missing, or it is empty.
    const Case cases[] = {
        {"parent is a regular file", dir.Path("plain/out.pdb")},
        {"target is a folder", dir.Path("folder")},
        {"parent does not exist", dir.Path("missing/out.pdb")},
        {"empty path", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WriteFileAtomically(c.path, data.data(), data.size()), 0);
        // After each failure the folder tree and the existing file are checked unchanged, so no
        // partial or temporary file stays behind.
        EXPECT_EQ(FolderEntries(dir.Root()), (std::vector<std::string>{"folder", "plain"}));
        EXPECT_EQ(FolderEntries(dir.Path("folder")), std::vector<std::string>{"inside"});
        EXPECT_EQ(ReadBytes(dir.Path("plain")), (Bytes{1, 2, 3}));
    }
}

TEST(AtomicFile, WritesEmptyAndRelativeFiles)
{
    const TempDir dir;
    // The working folder is changed so that a bare file name lands in the temporary folder, and it
    // is restored before the checks that use full paths.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Root());
    const Bytes data{9, 8, 7};
    EXPECT_EQ(WriteFileAtomically("relative.bin", data.data(), data.size()), 1);
    // A null pointer with size zero still creates an empty file.
    EXPECT_EQ(WriteFileAtomically("empty.bin", nullptr, 0), 1);
    std::filesystem::current_path(previous);
    EXPECT_EQ(ReadBytes(dir.Path("relative.bin")), data);
    EXPECT_TRUE(ReadBytes(dir.Path("empty.bin")).empty());
    EXPECT_EQ(FolderEntries(dir.Root()), (std::vector<std::string>{"empty.bin", "relative.bin"}));
}

TEST(ImageRecord, DecodesEveryCompression)
{
    // 32 pixels wide at 2 bits: 8 bytes a row, 5 rows with runs and literals.
    Bytes pixels;
    // The first four bytes of each row repeat 0x55 times row%4, giving runs, and the last four
    // differ, giving literals.
    for (int row = 0; row < 5; ++row) {
        for (int i = 0; i < 8; ++i)
            pixels.push_back(static_cast<std::uint8_t>(i < 4 ? 0x55 * (row % 4) : row * 16 + i));
    }
    // Each buffer starts at the encoder's worst-case size and is cut to the length the encoder
    // returns.
    Bytes rle(static_cast<std::size_t>(RleWorstCaseBytes(static_cast<int>(pixels.size()))));
    rle.resize(static_cast<std::size_t>(EncodeRle(rle.data(), pixels.data(), static_cast<int>(pixels.size()))));
    Bytes lz77(static_cast<std::size_t>(Lz77WorstCaseBytes(static_cast<int>(pixels.size()))));
    lz77.resize(static_cast<std::size_t>(EncodeLz77(lz77.data(), pixels.data(), static_cast<int>(pixels.size()))));

    struct Case { const char* name; int compression; const Bytes* data; };
    // Compression codes 0, 1 and 2 mean none, RLE and LZ77. All three use depth code 0x00, which
    // decodes as 2 bits a pixel.
    const Case cases[] = {{"none", 0, &pixels}, {"rle", 1, &rle}, {"lz77", 2, &lz77}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes record = ImageRecordBytes(c.compression, 0x00, 32, 5, *c.data);
        // Exactly 32 characters fill the name field with no terminating zero, and the decoded name
        // must still equal the title.
        const char title[] = "a title of exactly thirty-two ch";
        std::copy(title, title + 32, record.begin());
        ImageRecord image;
        ASSERT_EQ(DecodeImageRecord(record.data(), record.size(), image), 1);
        EXPECT_EQ(image.pixels, pixels);
        EXPECT_EQ(image.compression, c.compression);
        EXPECT_EQ(image.bitsPerPixel, 2);
        EXPECT_EQ(image.width, 32);
        EXPECT_EQ(image.height, 5);
        // 32 pixels at 2 bits give 8 bytes a row.
        EXPECT_EQ(image.rowBytes, 8);
        EXPECT_EQ(image.name, title);
    }
}

TEST(ImageRecord, RefusesMalformedRecords)
{
    const Bytes pixels(2 * 3, 0x5A);  // 16 pixels at 1 bit: 2 bytes a row, 3 rows
    Bytes rle(static_cast<std::size_t>(RleWorstCaseBytes(6)));
    rle.resize(static_cast<std::size_t>(EncodeRle(rle.data(), pixels.data(), 6)));
    Bytes shortRle = rle;
    shortRle.pop_back();
    struct Case { const char* name; Bytes record; };
    // Compression 3 and depth code 0x01 are unknown. At 1 bit (0xFF), 16x3 needs exactly 6 stored
    // bytes, so 5 and 7 are refused. The RLE stream holds 6 bytes, too few for 4 rows and one byte
    // short once cut. 65532 pixels at 4 bits make 32766-byte rows, about 2 GB over 65535 rows.
    const Case cases[] = {
        {"shorter than its header", Bytes(57, 0)},
        {"unknown compression", ImageRecordBytes(3, 0xFF, 16, 3, pixels)},
        {"unknown depth code", ImageRecordBytes(0, 0x01, 16, 3, pixels)},
        {"width not a multiple of 16 at 1 bit", ImageRecordBytes(0, 0xFF, 8, 3, Bytes(3, 0))},
        {"width not a multiple of 4 at 4 bits", ImageRecordBytes(0, 0x7F, 6, 1, Bytes(3, 0))},
        {"one byte missing", ImageRecordBytes(0, 0xFF, 16, 3, Bytes(5, 0))},
        {"one byte too many", ImageRecordBytes(0, 0xFF, 16, 3, Bytes(7, 0))},
        {"rle stream for more rows", ImageRecordBytes(1, 0xFF, 16, 4, rle)},
        {"rle stream cut short", ImageRecordBytes(1, 0xFF, 16, 3, shortRle)},
        {"lz77 stream without end token", ImageRecordBytes(2, 0xFF, 16, 3, Bytes{0xFF, 1, 2, 3, 4, 5, 6})},
        // Far more pixels than a stream this short can stand for: refused before allocating.
        {"huge size, tiny stream", ImageRecordBytes(1, 0x7F, 65532, 65535, Bytes{0xFF, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRecord image;
        // A refused record must leave the output unchanged, so a preset name is compared
        // afterwards.
        image.name = "untouched";
        EXPECT_EQ(DecodeImageRecord(c.record.data(), c.record.size(), image), 0);
        EXPECT_EQ(image.name, "untouched");
    }
}

TEST(ImageRecord, ValuesTakeTheHighBitsFirst)
{
    struct Case { std::uint8_t depthCode; int width; std::uint8_t byte; std::vector<int> values; };
    // Bits are taken from the high end down: 0x81 at 1 bit gives 1, six 0s and 1; 0x1B at 2 bits
    // gives 0, 1, 2, 3; 0xA5 at 4 bits gives 10 and 5.
    const Case cases[] = {
        {0xFF, 16, 0x81, {1, 0, 0, 0, 0, 0, 0, 1}},
        {0x00, 8, 0x1B, {0, 1, 2, 3}},
        {0x7F, 4, 0xA5, {10, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depthCode);
        // Each chosen width makes one row exactly 2 bytes, and the second byte stays zero.
        Bytes row(2, 0);
        row[0] = c.byte;
        const Bytes record = ImageRecordBytes(0, c.depthCode, c.width, 1, row);
        ImageRecord image;
        ASSERT_EQ(DecodeImageRecord(record.data(), record.size(), image), 1);
        for (std::size_t x = 0; x < c.values.size(); ++x)
            EXPECT_EQ(ImageRecordValue(image, static_cast<int>(x), 0), c.values[x]) << "x = " << x;
        // The last pixel lies in the zero second byte, so it reads 0.
        EXPECT_EQ(ImageRecordValue(image, c.width - 1, 0), 0);
    }
}

TEST(PalmDatabase, SourceDateEpochOutsideTheDateFieldIsRefused)
{
    struct Case { const char* text; std::int64_t time; const char* reason; };
    // Accepted values run from 0 to 2212122495, the Unix seconds the 32-bit date can hold. A sign,
    // a fraction, trailing letters or a newline are not plain digits and get the second message,
    // which shows the newline escaped.
    const Case cases[] = {
        {"0", 0, nullptr},
        {"1700000000", 1700000000, nullptr},
        {"2212122495", 2212122495, nullptr},  // the field's last second, in February 2040
        {"2212122496", 0, "SOURCE_DATE_EPOCH '2212122496' is outside the dates a database can hold (0 to 2212122495)"},
        {"99999999999", 0, "SOURCE_DATE_EPOCH '99999999999' is outside the dates a database can hold (0 to 2212122495)"},
        {"999999999999999999999999", 0, "SOURCE_DATE_EPOCH '999999999999999999999999' is outside the dates a database can hold (0 to 2212122495)"},
        {"-5", 0, "SOURCE_DATE_EPOCH '-5' is outside the dates a database can hold (0 to 2212122495)"},
        {"-99999999999", 0, "SOURCE_DATE_EPOCH '-99999999999' is outside the dates a database can hold (0 to 2212122495)"},
        {"soon", 0, "SOURCE_DATE_EPOCH 'soon' is not a whole number of seconds since 1970"},
        {"12x", 0, "SOURCE_DATE_EPOCH '12x' is not a whole number of seconds since 1970"},
        {"1.5", 0, "SOURCE_DATE_EPOCH '1.5' is not a whole number of seconds since 1970"},
        {"+7", 0, "SOURCE_DATE_EPOCH '+7' is not a whole number of seconds since 1970"},
        {"7\n", 0, "SOURCE_DATE_EPOCH '7\\n' is not a whole number of seconds since 1970"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // time starts at -1, so a successful parse of "0" is seen to store 0.
        std::int64_t time = -1;
        std::string reason;
        // Parsing works on the text alone, before the variable is set. CheckSourceDateEpoch then
        // reads the variable from the environment and must give the same reason.
        const int parsed = ParseSourceDateEpoch(c.text, time, reason);
        const ScopedEnv epoch("SOURCE_DATE_EPOCH", c.text);
        std::string checked;
        if (c.reason == nullptr) {
            EXPECT_EQ(parsed, 1);
            EXPECT_EQ(time, c.time);
            EXPECT_EQ(CheckSourceDateEpoch(checked), 1);
            EXPECT_EQ(DatabaseTimeNow(), c.time);
        } else {
            EXPECT_EQ(parsed, 0);
            EXPECT_EQ(reason, c.reason);
            EXPECT_EQ(CheckSourceDateEpoch(checked), 0);
            EXPECT_EQ(checked, c.reason);
            // Never a wrapped date: without a usable value the clock decides.
            const std::int64_t before = std::time(nullptr);
            EXPECT_GE(DatabaseTimeNow(), before);
        }
    }
    std::string reason;
    // An unset variable and an empty one both pass the check, so having no value is not an error.
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        const ScopedEnv epoch("SOURCE_DATE_EPOCH", unset);
        EXPECT_EQ(CheckSourceDateEpoch(reason), 1);
    }
}

// A claim is held against what the stored bytes could give at the codec's best ratio (an
// RLE repeat turns 2 bytes into 128) and against the pixel cap, from the header alone.
TEST(ImageRecord, SizeClaimsMeetTheBestRatioAndTheCap)
{
    // Repeat runs of 128 zero bytes: RLE at its best.
    const auto runs = [](std::size_t count) {
        Bytes stream;
        for (std::size_t i = 0; i < count; ++i)
            stream.insert(stream.end(), {0xFF, 0x00});
        return stream;
    };
    // All zero pixels encoded by the converter's LZ77 encoder, which reaches near its best.
    const int zeroCount = 2 * 4096;
    Bytes lz77(static_cast<std::size_t>(Lz77WorstCaseBytes(zeroCount)));
    const Bytes zeros(zeroCount, 0);
    lz77.resize(static_cast<std::size_t>(EncodeLz77(lz77.data(), zeros.data(), zeroCount)));
    // The most rows (2 bytes each at 4 bits, width 4) an LZ77 stream of that length could give.
    const int lz77MostRows = static_cast<int>(lz77.size() * 264 / 17 / 2);
    const int capRows = static_cast<int>(kMaxImageRecordPixelBytes / 2048);  // 1 bit, width 16384

    struct Case { const char* name; Bytes record; int accepted; };
    // runs(4) gives 512 bytes, which is 256 two-byte rows, so 257 rows are refused. At the cap,
    // cap/128 runs give exactly the cap. One row more adds 16 runs (2048 bytes), so the ratio
    // allows it and only the cap refuses it. The 16384 square at 1 bit needs 32 MB, which 262144
    // runs can give, so again the cap refuses it. Width 4096 at 4 bits also makes 2048-byte rows.
    const Case cases[] = {
        {"rle at its best ratio", ImageRecordBytes(1, 0xFF, 16, 256, runs(4)), 1},
        {"one row more than rle can give", ImageRecordBytes(1, 0xFF, 16, 257, runs(4)), 0},
        {"lz77 well inside its ratio", ImageRecordBytes(2, 0x7F, 4, 4096, lz77), 1},
        {"more rows than lz77 can give", ImageRecordBytes(2, 0x7F, 4, lz77MostRows + 1, lz77), 0},
        {"exactly the pixel cap", ImageRecordBytes(1, 0xFF, 16384, capRows, runs(kMaxImageRecordPixelBytes / 128)), 1},
        {"one row over the pixel cap", ImageRecordBytes(1, 0xFF, 16384, capRows + 1, runs(kMaxImageRecordPixelBytes / 128 + 16)), 0},
        {"16384 x 16384 at 1 bit from 512 KB", ImageRecordBytes(1, 0xFF, 16384, 16384, runs(256 * 1024)), 0},
        // 16 grays (0x02) and RLE (0x09) as other writers mark them meet the same guards.
        {"rle 0x09 at its best ratio", ImageRecordBytes(9, 0x02, 4, 256, runs(4)), 1},
        {"one row more than rle 0x09 can give", ImageRecordBytes(9, 0x02, 4, 257, runs(4)), 0},
        {"0x02 exactly at the pixel cap", ImageRecordBytes(9, 0x02, 4096, capRows, runs(kMaxImageRecordPixelBytes / 128)), 1},
        {"0x02 one row over the pixel cap", ImageRecordBytes(9, 0x02, 4096, capRows + 1, runs(kMaxImageRecordPixelBytes / 128 + 16)), 0},
        {"0x02 stored plainly, one byte short", ImageRecordBytes(0, 0x02, 4, 3, Bytes(5, 0)), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRecord header;
        // The header read and the full decode must agree on every case, since the guards use the
        // header alone.
        EXPECT_EQ(ReadImageRecordHeader(c.record.data(), c.record.size(), header), c.accepted);
        ImageRecord image;
        EXPECT_EQ(DecodeImageRecord(c.record.data(), c.record.size(), image), c.accepted);
        if (c.accepted) {
            // An accepted header read leaves pixels empty, and the decode fills exactly rowBytes
            // times height bytes.
            EXPECT_TRUE(header.pixels.empty());
            EXPECT_EQ(image.pixels.size(), static_cast<std::size_t>(header.rowBytes) * header.height);
        }
    }
}

// The header read expands nothing, so a stream that would fail to decode still gives its
// header: what info shows without touching the pixels.
TEST(ImageRecord, HeaderReadLeavesThePixelsAlone)
{
    // 8 pixels at 2 bits make 2-byte rows. The header read succeeds even though the stream cannot
    // be decoded.
    const Bytes record = ImageRecordBytes(1, 0x00, 8, 2, Bytes{0x83, 0x11, 0x80});  // a run, then a bad control
    ImageRecord header;
    ASSERT_EQ(ReadImageRecordHeader(record.data(), record.size(), header), 1);
    EXPECT_EQ(header.width, 8);
    EXPECT_EQ(header.height, 2);
    EXPECT_EQ(header.bitsPerPixel, 2);
    EXPECT_EQ(header.compression, 1);
    EXPECT_TRUE(header.pixels.empty());
    ImageRecord image;
    EXPECT_EQ(DecodeImageRecord(record.data(), record.size(), image), 0);
}

// Titles are UTF-8 text and the handheld's names Windows-1252: one byte a character, so
// the 31-byte name never ends inside a character, and a character without a code is '?'.
TEST(PalmDatabase, TitlesAreStoredAsWindows1252)
{
    struct Case { const char* name; std::string title; std::string stored; };
    // Forty é characters take 80 bytes in UTF-8 but one byte each in Windows-1252, so they are cut
    // to 31 bytes of 0xE9.
    std::string fortyAcute;
    for (int i = 0; i < 40; ++i)
        fortyAcute += "\xC3\xA9";
    const Case cases[] = {
        {"plain", "Harbour", "Harbour"},
        {"acute e", "Caf\xC3\xA9", "Caf\xE9"},
        {"euro sign", "5 \xE2\x82\xAC", "5 \x80"},
        {"no code page character", "check \xE2\x9C\x93", "check ?"},
        {"forty two-byte characters", fortyAcute, std::string(31, '\xE9')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // BuildImageDatabase converts the title, and only the 32-byte name field is compared.
        const Bytes file = BuildImageDatabase(Bytes(60, 0), c.title, 0);
        ASSERT_GE(file.size(), 32u);
        Bytes expected(32, 0);
        std::copy(c.stored.begin(), c.stored.end(), expected.begin());
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 32), expected);
    }
}

// A file over the limit is refused from its size alone: a 2 GB sparse file costs nothing.
TEST(PalmDatabase, FileOverTheLimitIsRefusedUnread)
{
    const TempDir dir;
    const std::string small = dir.Path("small.pdb");
    // The limit is inclusive: 100 bytes are refused at 99 and read at 100.
    WriteBytes(small, Bytes(100, 7));
    Bytes read;
    EXPECT_EQ(ReadDatabaseBytes(small, read, 99), DatabaseFileRead::kTooLarge);
    // A refused read leaves the output empty.
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(ReadDatabaseBytes(small, read, 100), DatabaseFileRead::kRead);
    EXPECT_EQ(read, Bytes(100, 7));

    const std::string huge = dir.Path("huge.pdb");
    WriteBytes(huge, {});
    // resize_file makes the file 2 GiB (2 << 30) without writing its data, and both an explicit
    // limit and the default one must refuse it from the size.
    std::filesystem::resize_file(huge, std::uintmax_t{2} << 30);
    Bytes none;
    EXPECT_EQ(ReadDatabaseBytes(huge, none, kMaxImageDatabaseFileBytes), DatabaseFileRead::kTooLarge);
    EXPECT_EQ(ReadDatabaseBytes(huge, none), DatabaseFileRead::kTooLarge);
    EXPECT_TRUE(none.empty());
}
