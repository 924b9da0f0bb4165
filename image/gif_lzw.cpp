#include "image/gif_lzw.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "image/file_reader.h"

namespace {

// Minimum code sizes a data stream may give; codes start one bit wider.
constexpr int kMinCodeSize = 2;
constexpr int kMaxMinCodeSize = 9;

}  // namespace

std::int64_t CGifDecoder::MostPixels(std::int64_t dataBytes)
{
    if (dataBytes <= 0)
        return 0;
    // A string is never longer than the table: the stack that expands one code has a
    // table's length.
    constexpr std::int64_t kFewestCodeBits = kMinCodeSize + 1;
    constexpr std::int64_t kMaxBytes = INT64_MAX / 8 / kTableSize;
    return std::min(dataBytes, kMaxBytes) * 8 / kFewestCodeBits * kTableSize;
}

CGifDecoder::CGifDecoder(CFileReader& source, CGifLineSink& sink) : source(source), sink(sink) {}

void CGifDecoder::ResetCodes(CodeState& state, int size)
{
    state.curSize = size + 1;
    state.topSlot = 1 << state.curSize;
    state.clearCode = 1 << size;
    state.endingCode = state.clearCode + 1;
    state.newCodes = state.clearCode + 2;
    state.slot = state.newCodes;
    state.bitBuffer = 0;
    state.bitCount = 0;
    state.blockPos = 0;
    state.blockEnd = 0;
}

int CGifDecoder::NextSubBlock()
{
    // A zero count is the block terminator: the codes end without an end code. A block
    // cut off by the end of the file still gives the bytes it has.
    const int count = source.NextByte();
    if (count <= 0)
        return 0;
    return source.Read(block.data(), count);
}

inline int CGifDecoder::NextCode(CodeState& state)
{
    while (state.bitCount < state.curSize) {
        if (state.blockPos == state.blockEnd) {
            state.blockEnd = NextSubBlock();
            state.blockPos = 0;
            if (state.blockEnd == 0)
                return -1;
        }
        state.bitBuffer |= static_cast<std::uint32_t>(block[static_cast<std::size_t>(state.blockPos++)]) << state.bitCount;
        state.bitCount += 8;
    }
    const int code = static_cast<int>(state.bitBuffer & ((1u << state.curSize) - 1));
    state.bitBuffer >>= state.curSize;
    state.bitCount -= state.curSize;
    return code;
}

int CGifDecoder::DecodeImage(int lineWidth, int& badCodeCount)
{
    badCodeCount = 0;
    const int size = source.NextByte();
    if (size < 0)
        return kGifDecodeEnded;
    if (size < kMinCodeSize || size > kMaxMinCodeSize)
        return kGifBadCodeSize;
    if (lineWidth <= 0)
        return kGifNoLineBuffer;
    CodeState state;
    ResetCodes(state, size);
    std::vector<std::uint8_t> lineBuffer(static_cast<std::size_t>(lineWidth));
    std::uint8_t* const line = lineBuffer.data();
    int filled = 0;
    int oldCode = -1;  // -1 until the first pixel code: there is no entry to extend yet
    int firstChar = 0;

    for (;;) {
        const int c = NextCode(state);
        if (c < 0)
            return kGifDecodeDone;
        if (c == state.endingCode)
            break;
        int sp = 0;
        if (c == state.clearCode || oldCode < 0) {
            int code = c;
            if (c == state.clearCode) {
                state.curSize = size + 1;
                state.slot = state.newCodes;
                state.topSlot = 1 << state.curSize;
                do {
                    code = NextCode(state);
                } while (code == state.clearCode);
                if (code < 0)
                    return kGifDecodeDone;
                if (code == state.endingCode)
                    break;
            }
            // After a clear only literals have a meaning.
            if (code >= state.slot)
                code = 0;
            oldCode = firstChar = code;
            stack[sp++] = static_cast<std::uint8_t>(code);
        } else {
            int code = c;
            if (code >= state.slot) {
                if (code > state.slot)
                    ++badCodeCount;
                stack[sp++] = static_cast<std::uint8_t>(firstChar);
                code = oldCode;
            }
            // Damaged data can link entries into a loop; a chain longer than the table
            // cannot be a real string, so decoding ends there.
            while (code >= state.newCodes) {
                if (sp >= kTableSize - 1)
                    return kGifDecodeDone;
                stack[sp++] = suffix[code];
                code = prefix[code];
            }
            stack[sp++] = static_cast<std::uint8_t>(code);
            if (state.slot < state.topSlot) {
                suffix[static_cast<std::size_t>(state.slot)] = static_cast<std::uint8_t>(code);
                prefix[static_cast<std::size_t>(state.slot)] = static_cast<std::uint16_t>(oldCode);
                ++state.slot;
            }
            firstChar = code;
            oldCode = c;
            if (state.slot >= state.topSlot && state.curSize < kMaxCodeBits) {
                state.topSlot <<= 1;
                ++state.curSize;
            }
        }
        while (sp > 0) {
            const int count = std::min(sp, lineWidth - filled);
            for (int i = 0; i < count; ++i)
                line[filled + i] = stack[static_cast<std::size_t>(sp - 1 - i)];
            filled += count;
            sp -= count;
            if (filled == lineWidth) {
                const int stored = sink.StoreLine(line, lineWidth);
                if (stored < 0)
                    return stored;
                filled = 0;
            }
        }
    }
    return filled > 0 ? sink.StoreLine(line, filled) : kGifDecodeDone;
}
