#include "convert/encode_lz77.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstring>

#include "image/byte_order.h"

namespace {

constexpr int kRingSize = 2048;
constexpr int kRingMask = kRingSize - 1;
// The look-ahead, which is also the longest reference.
constexpr int kLookAhead = 33;
// A match shorter than this goes out as a literal.
constexpr int kMinReference = 2;
// Tree entry whose right link holds the root; 0 in a link or parent means none.
constexpr int kRootHolder = kRingSize;
constexpr int kNone = 0;
constexpr std::uint8_t kFirstFlag = 0x80;


// How the string at `other` compares with a key string: the number of leading bytes they
// share (at most kLookAhead) and whether the key is the greater.
struct Comparison {
    int same;
    bool keyGreater;
};

// The key is passed as its first 32 bytes in four big-endian words plus its last byte, so
// a comparison that settles in the first eight bytes, the usual case, costs one load.
struct Key {
    std::uint64_t words[kLookAhead / 8];
    std::uint8_t last;
};

Key LoadKey(const std::uint8_t* bytes)
{
    Key key{};
    for (int i = 0; i < kLookAhead / 8; ++i)
        key.words[i] = GetBigEndian64(bytes + 8 * i);
    key.last = bytes[kLookAhead - 1];
    return key;
}

Comparison Compare(const Key& key, const std::uint8_t* other)
{
    for (int i = 0; i < kLookAhead / 8; ++i) {
        const std::uint64_t word = GetBigEndian64(other + 8 * i);
        if (word != key.words[i])
            return {8 * i + std::countl_zero(word ^ key.words[i]) / 8, key.words[i] > word};
    }
    const std::uint8_t last = other[kLookAhead - 1];
    if (last != key.last)
        return {kLookAhead - 1, key.last > last};
    return {kLookAhead, false};
}

// One encoding call's whole working state. It lives on the caller's stack, so calls run
// side by side, and the ring starts zeroed each time: the bytes past the end of the input
// that the last string comparisons read are always zero, which makes the stream a
// function of the input alone.
class CLz77Encoder {
public:
    CLz77Encoder(std::uint8_t* destination, const std::uint8_t* data, int count)
        : out(destination), input(data), inputCount(count)
    {
    }

    int Encode()
    {
        while (inputIndex < inputCount && inputIndex < kLookAhead) {
            StoreRing(inputIndex + 1, input[inputIndex]);
            ++inputIndex;
        }
        lookAhead = inputIndex;
        PlantRoot(1);
        int current = 1;
        while (lookAhead > 0) {
            if (matchLength > lookAhead)
                matchLength = lookAhead;
            int steps = 1;
            if (matchLength < kMinReference) {
                WriteFlag(true);
                out[outCount++] = ring[current];
            } else {
                WriteFlag(false);
                WriteWord(matchPosition << 5 | (matchLength - kMinReference));
                steps = matchLength;
            }
            for (; steps > 0; --steps) {
                const int oldest = (current + kLookAhead) & kRingMask;
                RemovePosition(oldest);
                if (inputIndex < inputCount)
                    StoreRing(oldest, input[inputIndex++]);
                else
                    --lookAhead;
                current = (current + 1) & kRingMask;
                if (lookAhead > 0)
                    matchLength = InsertAndMatch(current);
            }
        }
        // The end token: a reference whose word is 0.
        WriteFlag(false);
        WriteWord(0);
        if (flagMask != kFirstFlag)
            out[flagSlot] = flagBits;
        return outCount;
    }

private:
    // Every token's data are whole bytes, so the flag byte of a group can be reserved
    // directly before its first token's data and filled in once its eighth flag is known.
    void WriteFlag(bool literal)
    {
        if (flagMask == kFirstFlag) {
            flagSlot = outCount++;
            flagBits = 0;
        }
        if (literal)
            flagBits = static_cast<std::uint8_t>(flagBits | flagMask);
        flagMask = static_cast<std::uint8_t>(flagMask >> 1);
        if (flagMask == 0) {
            out[flagSlot] = flagBits;
            flagMask = kFirstFlag;
        }
    }

    void WriteWord(int word)
    {
        PutBigEndian16(out + outCount, static_cast<std::uint32_t>(word));
        outCount += 2;
    }

    // The ring carries a copy of its first kLookAhead - 1 bytes past its end, so a
    // 33-byte string starting anywhere in it can be compared without wrapping indices.
    void StoreRing(int position, std::uint8_t value)
    {
        ring[static_cast<std::size_t>(position)] = value;
        if (position < kLookAhead - 1)
            ring[static_cast<std::size_t>(position + kRingSize)] = value;
    }

    void PlantRoot(int position)
    {
        prefix[static_cast<std::size_t>(position)] = GetBigEndian64(&ring[static_cast<std::size_t>(position)]);
        Right(kRootHolder) = static_cast<std::int16_t>(position);
        Link(parent, position) = kRootHolder;
        Left(position) = kNone;
        Right(position) = kNone;
    }

    // `old` has at most one child, and `child` is that child or none.
    void SpliceNode(int old, int child)
    {
        const int up = Link(parent, old);
        Link(parent, child) = static_cast<std::int16_t>(up);
        if (Right(up) == old)
            Right(up) = static_cast<std::int16_t>(child);
        else
            Left(up) = static_cast<std::int16_t>(child);
        Link(parent, old) = kNone;
    }

    // `replacement` is not in the tree; it takes the place of `old`, which leaves.
    void SubstituteNode(int old, int replacement)
    {
        const int up = Link(parent, old);
        if (Left(up) == old)
            Left(up) = static_cast<std::int16_t>(replacement);
        else
            Right(up) = static_cast<std::int16_t>(replacement);
        Link(parent, replacement) = static_cast<std::int16_t>(up);
        Left(replacement) = Left(old);
        Right(replacement) = Right(old);
        Link(parent, Left(replacement)) = static_cast<std::int16_t>(replacement);
        Link(parent, Right(replacement)) = static_cast<std::int16_t>(replacement);
        Link(parent, old) = kNone;
    }

    int FindPredecessor(int position)
    {
        int node = Left(position);
        while (Right(node) != kNone)
            node = Right(node);
        return node;
    }

    // Position 0 is never inserted, so it is skipped outright. Testing its parent field
    // instead would not do: entry 0 collects the parent updates made through empty links,
    // and taking that for membership would unlink a real node's child.
    void RemovePosition(int position)
    {
        if (position == kNone || Link(parent, position) == kNone)
            return;
        if (Right(position) == kNone) {
            SpliceNode(position, Left(position));
        } else if (Left(position) == kNone) {
            SpliceNode(position, Right(position));
        } else {
            const int predecessor = FindPredecessor(position);
            // The predecessor has no right child, so taking it out is a splice.
            SpliceNode(predecessor, Left(predecessor));
            SubstituteNode(position, predecessor);
        }
    }

    // Inserts the string at `position` and answers the longest match length found on the
    // way down, setting matchPosition to the node that gave it (the last one met among
    // equals). A full match replaces the older node instead of adding the new one.
    int InsertAndMatch(int position)
    {
        if (position == kNone)
            return 0;
        int node = Right(kRootHolder);
        if (node == kNone) {
            PlantRoot(position);
            return 0;
        }
        const Key key = LoadKey(&ring[static_cast<std::size_t>(position)]);
        prefix[static_cast<std::size_t>(position)] = key.words[0];
        int best = 0;
        int bestNode = matchPosition;
        std::uint64_t head = prefix[static_cast<std::size_t>(node)];
        std::uint32_t links = LinkPair(node);
        for (;;) {
            // Both children's heads and links are fetched before the comparison decides
            // which one is next, so the loads of one level overlap the work of the one
            // before instead of waiting for it.
            const int left = static_cast<int>(links & 0xFFFF);
            const int right = static_cast<int>(links >> 16);
            const std::uint64_t leftHead = prefix[static_cast<std::size_t>(left)];
            const std::uint64_t rightHead = prefix[static_cast<std::size_t>(right)];
            const std::uint32_t leftLinks = LinkPair(left);
            const std::uint32_t rightLinks = LinkPair(right);
            // Most walks turn on the first eight bytes, which every node keeps beside its
            // links, so the ring is read only when those agree.
            Comparison comparison{};
            if (head != key.words[0])
                comparison = {std::countl_zero(head ^ key.words[0]) / 8, key.words[0] > head};
            else
                comparison = Compare(key, &ring[static_cast<std::size_t>(node)]);
            // Selections rather than branches: which way the walk turns is as good as
            // random, and a mispredicted jump at every level would cost more than the
            // comparison itself. The masks keep the compiler from making jumps of them.
            const bool better = comparison.same >= best;
            best = better ? comparison.same : best;
            bestNode = better ? node : bestNode;
            if (comparison.same == kLookAhead) {
                SubstituteNode(node, position);
                break;
            }
            const std::uint32_t rightMask = 0u - static_cast<std::uint32_t>(comparison.keyGreater);
            const int next = static_cast<int>(static_cast<std::uint32_t>(left) ^ ((static_cast<std::uint32_t>(left ^ right)) & rightMask));
            if (next == kNone) {
                children[static_cast<std::size_t>(node)][comparison.keyGreater ? 1 : 0] =
                    static_cast<std::int16_t>(position);
                Link(parent, position) = static_cast<std::int16_t>(node);
                Left(position) = kNone;
                Right(position) = kNone;
                break;
            }
            node = next;
            const std::uint64_t wideMask = 0ull - static_cast<std::uint64_t>(comparison.keyGreater);
            head = leftHead ^ ((leftHead ^ rightHead) & wideMask);
            links = leftLinks ^ ((leftLinks ^ rightLinks) & rightMask);
        }
        matchPosition = bestNode;
        return best;
    }

    using Links = std::array<std::int16_t, kRingSize + 1>;
    static std::int16_t& Link(Links& links, int position)
    {
        return links[static_cast<std::size_t>(position)];
    }
    // Both links of an entry in one number: left in the low 16 bits, right in the high.
    std::uint32_t LinkPair(int position) const
    {
        const auto& pair = children[static_cast<std::size_t>(position)];
        return static_cast<std::uint16_t>(pair[0]) | static_cast<std::uint32_t>(static_cast<std::uint16_t>(pair[1])) << 16;
    }
    std::int16_t& Left(int position) { return children[static_cast<std::size_t>(position)][0]; }
    std::int16_t& Right(int position) { return children[static_cast<std::size_t>(position)][1]; }

    std::array<std::uint8_t, kRingSize + kLookAhead - 1> ring{};
    // The tree: entry p, for p from 1 to 2047, is the node of the string at ring position p;
    // entry 2048 holds the root in its right link. Parent 0 means not in the tree, a link
    // of 0 no child. Entry 0 is never a node, but parent updates through an empty link
    // land in its parent field. Links are 16 bits so that the whole walk stays in the
    // nearest cache.
    Links parent{};
    std::array<std::array<std::int16_t, 2>, kRingSize + 1> children{};
    // The first eight bytes of each node's string, big-endian; set when it is inserted.
    std::array<std::uint64_t, kRingSize + 1> prefix{};
    std::uint8_t* out;
    const std::uint8_t* input;
    int inputCount;
    int inputIndex = 0;
    int outCount = 0;
    int lookAhead = 0;
    int matchLength = 0;
    int matchPosition = 0;
    int flagSlot = 0;
    std::uint8_t flagMask = kFirstFlag;
    std::uint8_t flagBits = 0;
};

}  // namespace

int EncodeLz77(std::uint8_t* destination, const std::uint8_t* data, int count)
{
    if (destination == nullptr || count < 0 || (data == nullptr && count > 0))
        return -1;
    CLz77Encoder encoder(destination, data, count);
    return encoder.Encode();
}

int DecodeLz77(std::uint8_t* destination, int expected, const std::uint8_t* stream,
               int streamLength)
{
    if (expected < 0 || streamLength < 0 || (destination == nullptr && expected > 0)
        || (stream == nullptr && streamLength > 0))
        return -1;
    int produced = 0;
    int at = 0;
    while (at < streamLength) {
        const int flags = stream[at++];
        // Eight literals in a row, common in dithered pictures, are one block copy.
        if (flags == 0xFF && streamLength - at >= 8 && expected - produced >= 8) {
            std::memcpy(destination + produced, stream + at, 8);
            at += 8;
            produced += 8;
            continue;
        }
        for (int flag = kFirstFlag; flag != 0; flag >>= 1) {
            if ((flags & flag) != 0) {
                if (at >= streamLength || produced >= expected)
                    return -1;
                destination[produced++] = stream[at++];
                continue;
            }
            if (streamLength - at < 2)
                return -1;
            const int word = GetBigEndian16(stream + at);
            at += 2;
            if (word == 0) {
                // The end token: nothing may follow it, not even a flag for another token.
                const bool clean = (flags & (flag - 1)) == 0 && at == streamLength;
                return clean && produced == expected ? expected : -1;
            }
            const int length = (word & 0x1F) + kMinReference;
            // The k-th output byte sits at ring index k + 1, so the distance back from the
            // next index tells which earlier output byte the position names; a distance of
            // 0 is the byte a full ring ago.
            int distance = (produced + 1 - (word >> 5)) & kRingMask;
            if (distance == 0)
                distance = kRingSize;
            if (distance > produced || length > expected - produced)
                return -1;
            std::uint8_t* to = destination + produced;
            const std::uint8_t* from = to - distance;
            if (distance >= length) {
                std::memcpy(to, from, static_cast<std::size_t>(length));
            } else {
                for (int i = 0; i < length; ++i)
                    to[i] = from[i];
            }
            produced += length;
        }
    }
    return -1;
}
