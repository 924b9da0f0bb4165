/*
 * CheckInput runs one input through the checks for a named target and returns an empty string when
 * all of them hold, or else a sentence naming the first rule that broke. Picture targets are read
 * through their format's reader, and the resulting store is checked for size and for readable
 * corner pixels. Database, record and stream targets parse the raw bytes, compare two parsers or
 * round-trip the bytes through an encoder. Each check also reports the reader's answer through
 * `read`.
 */
#include "support/reader_checks.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "convert/encode_lz77.h"
#include "convert/database_decoder.h"
#include "convert/encode_rle.h"
#include "convert/image_record.h"
#include "convert/palm_database.h"
#include "image/bmp_decoder.h"
#include "image/byte_order.h"
#include "image/gif_decoder.h"
#include "image/heif_decoder.h"
#include "image/image_impl.h"
#include "image/jpeg_decoder.h"
#include "image/png_decoder.h"
#include "image/webp_decoder.h"
#include "support/read_file.h"

namespace {

// The reader is returned through its CImageImpl base so that every format is checked the same way;
// answer carries Read's return value.
template <typename Reader>
std::unique_ptr<CImageImpl> ReadWith(const std::string& path, int& answer)
{
    auto reader = std::make_unique<Reader>();
    answer = ReadFile(*reader, path);
    return reader;
}

// The picture the reader of `target` makes of `path`, and its answer; null for a target
// that names no reader.
std::unique_ptr<CImageImpl> ReadTarget(const std::string& target, const std::string& path, int& answer)
{
    // Any target not listed here gives null, which CheckInput takes as a sign that the target is a
    // raw-bytes check.
    if (target == "bmp")
        return ReadWith<CBmpImage>(path, answer);
    if (target == "gif")
        return ReadWith<CGifImage>(path, answer);
    if (target == "jpeg")
        return ReadWith<CJpegImage>(path, answer);
    if (target == "png")
        return ReadWith<CPngImage>(path, answer);
    if (target == "webp")
        return ReadWith<CWebpImage>(path, answer);
    if (target == "heif")
        return ReadWith<CHeifImage>(path, answer);
    if (target == "database_image")
        return ReadWith<CPdbImage>(path, answer);
    return nullptr;
}

// A picture with pixels has a store that holds every row its size asks for; its corner
// pixels are read, so that the address sanitizer sees a store that is too short. Only a
// GIF file may be read with success and still have no picture.
std::string CheckPicture(const std::string& target, const CImageImpl& image, int read)
{
    if (read != 0 && read != 1)
        return "the reader answered " + std::to_string(read);
    if (read == 1 && target != "gif" && !image.HasStore())
        return "a successful read left no store";
    // With no store or an empty size there are no rows to check, so a refused read passes at this
    // point.
    if (!image.HasStore() || image.GetWidth() <= 0 || image.GetHeight() <= 0)
        return "";
    if (target == "database_image" && (image.GetDepth() != 8 || image.GetColorType() != 4))
        return "an image database read as other than 8-bit gray";
    const std::int64_t lineBytes = image.GetLineBytes();
    const std::uint8_t* first = image.GetInfo().data();
    if (lineBytes <= 0 || image.GetBits() == nullptr || image.GetBits() < first)
        return "a store without rows";
    // The rows end at the bits' offset within the info buffer plus height full lines: bits 40
    // bytes in, 12-byte lines and 3 rows need an info buffer of at least 76 bytes.
    const std::int64_t rowsEnd = (image.GetBits() - first) + lineBytes * image.GetHeight();
    if (rowsEnd > static_cast<std::int64_t>(image.GetInfo().size()))
        return "the store is shorter than its rows";
    // The sum goes into a volatile so the compiler cannot drop the pixel reads; for a 1 x 1
    // picture the same pixel is read four times.
    volatile int sink = 0;
    for (const int y : {0, image.GetHeight() - 1}) {
        for (const int x : {0, image.GetWidth() - 1}) {
            std::uint8_t red = 0, green = 0, blue = 0;
            sink = sink + image.GetIndex(x, y) + image.GetRGB(x, y, red, green, blue) + red + green + blue;
        }
    }
    return "";
}

// A decoded record holds exactly its rows, and its first and last pixels can be read.
std::string CheckDecodedRows(const ImageRecord& image)
{
    // rowBytes times height must match the pixel store exactly: 4-byte rows and 10 rows need 40
    // bytes.
    if (image.pixels.size() != static_cast<std::size_t>(image.rowBytes) * image.height)
        return "an image record whose pixels are not its rows";
    if (image.width > 0 && image.height > 0) {
        volatile int sink = ImageRecordValue(image, 0, 0);
        sink = sink + ImageRecordValue(image, image.width - 1, image.height - 1);
    }
    return "";
}

std::string CheckDatabase(const std::uint8_t* data, std::size_t size, int& read)
{
    PalmDatabase database;
    // Both parsers see the same bytes; they must give the same answer and, on success, the same
    // number of records.
    read = ReadPalmDatabase(data, size, database);
    PalmDatabase layout;
    const int layoutRead = ReadPalmDatabaseLayout(data, size, layout);
    if (layoutRead != read || (read == 1 && layout.records.size() != database.records.size()))
        return "the in-place parse and the copying one disagree";
    for (std::size_t i = 0; read == 1 && i < layout.records.size(); ++i) {
        // The in-place parse keeps only offsets and leaves data empty; the span it gives from
        // PalmRecordEnd must equal the size that the copying parse copied.
        const std::size_t end = PalmRecordEnd(layout, i, size);
        if (!layout.records[i].data.empty() || layout.records[i].offset != database.records[i].offset ||
            end - layout.records[i].offset != database.records[i].data.size())
            return "the in-place parse places a record otherwise";
    }
    if (read != 1)
        return read == 0 ? "" : "the reader answered " + std::to_string(read);
    for (const PalmRecord& record : database.records) {
        ImageRecord image;
        // Records that do not decode are skipped: only a decoded record is held to its rows.
        if (DecodeImageRecord(record.data.data(), record.data.size(), image) != 1)
            continue;
        const std::string fault = CheckDecodedRows(image);
        if (!fault.empty())
            return fault;
    }
    return "";
}

// The header read and the decode agree, neither claims more than the pixel cap, and a
// decoded record holds exactly its rows.
std::string CheckRecord(const std::uint8_t* data, std::size_t size, int& read)
{
    ImageRecord header;
    // The header is read on its own so that its fields can be compared with those of the full
    // decode below.
    const int headerRead = ReadImageRecordHeader(data, size, header);
    ImageRecord image;
    read = DecodeImageRecord(data, size, image);
    if ((headerRead != 0 && headerRead != 1) || (read != 0 && read != 1))
        return "the record reader answered " + std::to_string(headerRead) + " and " + std::to_string(read);
    if (read == 1 && headerRead != 1)
        return "a record decoded whose header was refused";
    if (headerRead == 1 && !header.pixels.empty())
        return "the header read expanded pixels";
    // The product is taken in 64 bits, so a large rowBytes times height cannot wrap before it is
    // compared with the cap.
    if (headerRead == 1 && std::int64_t{header.rowBytes} * header.height > kMaxImageRecordPixelBytes)
        return "a header claiming more than the pixel cap was accepted";
    if (read != 1)
        return "";
    if (image.width != header.width || image.height != header.height || image.rowBytes != header.rowBytes ||
        image.bitsPerPixel != header.bitsPerPixel || image.compression != header.compression || image.name != header.name)
        return "the decode and the header read disagree";
    return CheckDecodedRows(image);
}

using Decoder = int (*)(std::uint8_t*, int, const std::uint8_t*, int);

// Encoding the bytes and decoding the stream gives the bytes back.
std::string CheckRoundTrip(bool rle, const std::uint8_t* bytes, int count)
{
    // Exactly the stated worst case, so an encoder that writes past it trips the sanitizer.
    std::vector<std::uint8_t> stream(
        static_cast<std::size_t>(rle ? RleWorstCaseBytes(count) : Lz77WorstCaseBytes(count)));
    int length = 0;
    if (rle) {
        length = EncodeRle(stream.data(), bytes, count);
        if (length < 0 || length > RleWorstCaseBytes(count))
            return "the RLE encoder wrote " + std::to_string(length) + " bytes for " + std::to_string(count);
    } else {
        length = EncodeLz77(stream.data(), bytes, count);
        if (length < 0 || length > Lz77WorstCaseBytes(count))
            return "the LZ77 encoder wrote " + std::to_string(length) + " bytes for " + std::to_string(count);
    }
    // One byte more than count, so a count of 0 still gives a buffer with storage; the decoder is
    // told only count.
    std::vector<std::uint8_t> decoded(static_cast<std::size_t>(count) + 1);
    const Decoder decode = rle ? DecodeRle : DecodeLz77;
    if (decode(decoded.data(), count, stream.data(), length) != count)
        return "an encoded stream did not decode";
    if (!std::equal(bytes, bytes + count, decoded.begin()))
        return "an encoded stream decoded to other bytes";
    return "";
}

std::string CheckStream(bool rle, const std::uint8_t* data, std::size_t size, int& read)
{
    if (size < 2)
        return "";
    // The first two bytes are the little-endian length to decode to, 0 to 65535: bytes 03 00 ask
    // for 3 bytes, and the rest is the stream.
    const int expected = GetLittleEndian16(data);
    const int streamLength = static_cast<int>(size - 2);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(expected));
    const Decoder decode = rle ? DecodeRle : DecodeLz77;
    read = decode(out.data(), expected, data + 2, streamLength);
    // The decoder must either fill exactly `expected` bytes or refuse with -1; any other answer is
    // a fault.
    if (read != expected && read != -1)
        return "the decoder answered " + std::to_string(read) + " for " + std::to_string(expected) + " bytes";
    // Bytes the decoder produced are encoded and decoded again, and below the raw stream is also
    // round-tripped as plain input, so every input exercises the encoder too.
    if (read > 0) {
        const std::string broken = CheckRoundTrip(rle, out.data(), read);
        if (!broken.empty())
            return broken;
    }
    return streamLength > 0 ? CheckRoundTrip(rle, data + 2, streamLength) : "";
}

}  // namespace

std::string CheckInput(const std::string& target, const std::string& path, const std::uint8_t* data,
                       std::size_t size, int* read)
{
    int answer = 0;
    std::string broken;
    // ReadTarget gives null for targets that are not pictures, and those are then matched by name
    // below.
    if (const std::unique_ptr<CImageImpl> image = ReadTarget(target, path, answer)) {
        broken = CheckPicture(target, *image, answer);
        // A database picture asked for a small size is reduced from samples of its record:
        // the reduced picture must be as sound as the whole one, and exist whenever it does.
        if (broken.empty() && target == "database_image") {
            CPdbImage reduced;
            // A 3 x 2 load size asks for the reduced path; its answer must equal the whole read's
            // before the reduced picture is checked like any other.
            reduced.SetLoadSize(3, 2);
            const int reducedAnswer = ReadFile(reduced, path);
            broken = reducedAnswer != answer ? "the reduced read answered otherwise than the whole one"
                                             : CheckPicture(target, reduced, reducedAnswer);
        }
    } else if (target == "pdb") {
        broken = CheckDatabase(data, size, answer);
    } else if (target == "record") {
        broken = CheckRecord(data, size, answer);
    } else if (target == "rle" || target == "lz77") {
        broken = CheckStream(target == "rle", data, size, answer);
    } else {
        // An unknown target is reported as a fault instead of passing.
        broken = "no check for " + target;
    }
    // `read` is optional; a null pointer just discards the answer.
    if (read)
        *read = answer;
    return broken;
}
