#pragma once

#include <array>
#include <cstdint>

class CFileReader;

// Results of CGifDecoder::DecodeImage.
constexpr int kGifDecodeDone = 0;     // the end code came, or the data ended inside the codes
constexpr int kGifDecodeEnded = -1;   // the row sink refused a row, or there was no data at all
constexpr int kGifNoLineBuffer = -10; // no line buffer for the line width asked for
constexpr int kGifBadCodeSize = -20;  // the minimum code size byte is outside 2..9

// Where decoded rows go.
class CGifLineSink {
public:
    virtual ~CGifLineSink() = default;
    // `count` pixels become the next row. 0 stored; -1 refused, which ends decoding.
    [[nodiscard]] virtual int StoreLine(const std::uint8_t* pixels, int count) = 0;
};

// The LZW decoder for the data of one GIF image: a minimum code size byte, then data
// sub-blocks. Every piece of working state lives in the object, so separate objects can
// decode at the same time; one object decodes one image.
class CGifDecoder {
public:
    CGifDecoder(CFileReader& source, CGifLineSink& sink);

    // Decodes rows of `lineWidth` pixels from the source's position into the sink, until
    // the end code; a last partial row is passed on with its own count. Returns one of
    // the kGif results above (or the sink's refusal). `badCodeCount` counts the codes
    // beyond the next free table slot, each decoded as if it were that slot.
    [[nodiscard]] int DecodeImage(int lineWidth, int& badCodeCount);
    // The most pixels `dataBytes` bytes of image data can decode to (0 for none). Every
    // code has at least 3 bits and expands to at most one string of the table, so no
    // stream of that length can give more.
    [[nodiscard]] static std::int64_t MostPixels(std::int64_t dataBytes);

private:
    static constexpr int kMaxCodeBits = 12;
    static constexpr int kTableSize = 1 << kMaxCodeBits;

    // The code reader and table counters. DecodeImage keeps them in a local so that the
    // compiler can hold them in registers: pixel stores through byte pointers could
    // otherwise alias the members and force a reload after every pixel.
    struct CodeState {
        int curSize = 0;   // bits of the next code
        int clearCode = 0;
        int endingCode = 0;
        int newCodes = 0;  // first code a table entry can have
        int slot = 0;      // next free table entry
        int topSlot = 0;   // 1 << curSize: the code size grows when slot reaches it
        std::uint32_t bitBuffer = 0;  // bits not yet taken, least significant first
        int bitCount = 0;
        int blockPos = 0;  // next byte of the current data sub-block
        int blockEnd = 0;
    };

    // Code size, slots and bit position for a minimum code size of `size` bits.
    static void ResetCodes(CodeState& state, int size);
    // The next code of curSize bits, or -1 when the data end first.
    int NextCode(CodeState& state);
    // Reads the next data sub-block into `block`: its byte count, 0 at the terminator or
    // the end of the data.
    int NextSubBlock();

    CFileReader& source;
    CGifLineSink& sink;

    std::array<std::uint8_t, 255> block{};  // the current data sub-block
    std::array<std::uint16_t, kTableSize> prefix{};
    std::array<std::uint8_t, kTableSize> suffix{};
    std::array<std::uint8_t, kTableSize> stack{};  // one code's pixels, last pixel first
};
