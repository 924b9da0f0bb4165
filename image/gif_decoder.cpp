#include "image/gif_decoder.h"

#include <vector>

#include "image/file_reader.h"

CGifDecoder::CGifDecoder(CFileReader& source, CGifLineSink& sink) : source(source), sink(sink) {}

void CGifDecoder::ResetCodes(int size)
{
    curSize = size + 1;
    topSlot = 1 << curSize;
    clearCode = 1 << size;
    endingCode = clearCode + 1;
    newCodes = clearCode + 2;
    slot = newCodes;
    bitBuffer = 0;
    bitCount = 0;
    blockLeft = 0;
}

int CGifDecoder::NextDataByte()
{
    if (blockLeft == 0) {
        // A zero count is the block terminator: the codes end without an end code.
        const int count = source.NextByte();
        if (count <= 0)
            return -1;
        blockLeft = count;
    }
    --blockLeft;
    return source.NextByte();
}

int CGifDecoder::NextCode()
{
    while (bitCount < curSize) {
        const int byte = NextDataByte();
        if (byte < 0)
            return byte;
        bitBuffer |= static_cast<std::uint32_t>(byte) << bitCount;
        bitCount += 8;
    }
    const int code = static_cast<int>(bitBuffer & ((1u << curSize) - 1));
    bitBuffer >>= curSize;
    bitCount -= curSize;
    return code;
}

int CGifDecoder::DecodeImage(int lineWidth, int& badCodeCount)
{
    badCodeCount = 0;
    const int size = source.NextByte();
    if (size < 0)
        return kGifDecodeEnded;
    if (size < 2 || size > 9)
        return kGifBadCodeSize;
    if (lineWidth <= 0)
        return kGifNoLineBuffer;
    ResetCodes(size);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(lineWidth));
    int filled = 0;
    int oldCode = -1;  // -1 until the first pixel code: there is no entry to extend yet
    int firstChar = 0;

    for (;;) {
        const int c = NextCode();
        if (c < 0)
            return kGifDecodeDone;
        if (c == endingCode)
            break;
        int sp = 0;
        if (c == clearCode || oldCode < 0) {
            int code = c;
            if (c == clearCode) {
                curSize = size + 1;
                slot = newCodes;
                topSlot = 1 << curSize;
                do {
                    code = NextCode();
                } while (code == clearCode);
                if (code < 0)
                    return kGifDecodeDone;
                if (code == endingCode)
                    break;
            }
            // After a clear only literals have a meaning.
            if (code >= slot)
                code = 0;
            oldCode = firstChar = code;
            stack[sp++] = static_cast<std::uint8_t>(code);
        } else {
            int code = c;
            if (code >= slot) {
                if (code > slot)
                    ++badCodeCount;
                stack[sp++] = static_cast<std::uint8_t>(firstChar);
                code = oldCode;
            }
            // Damaged data can link entries into a loop; a chain longer than the table
            // cannot be a real string, so decoding ends there.
            while (code >= newCodes) {
                if (sp >= kTableSize - 1)
                    return kGifDecodeDone;
                stack[sp++] = suffix[code];
                code = prefix[code];
            }
            stack[sp++] = static_cast<std::uint8_t>(code);
            if (slot < topSlot) {
                suffix[slot] = static_cast<std::uint8_t>(code);
                prefix[slot] = static_cast<std::uint16_t>(oldCode);
                ++slot;
            }
            firstChar = code;
            oldCode = c;
            if (slot >= topSlot && curSize < kMaxCodeBits) {
                topSlot <<= 1;
                ++curSize;
            }
        }
        while (sp > 0) {
            line[filled++] = stack[--sp];
            if (filled == lineWidth) {
                const int stored = sink.StoreLine(line.data(), lineWidth);
                if (stored < 0)
                    return stored;
                filled = 0;
            }
        }
    }
    return filled > 0 ? sink.StoreLine(line.data(), filled) : kGifDecodeDone;
}
