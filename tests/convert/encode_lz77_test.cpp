/*
 * Tests an LZ77 coder over a 2048-byte ring whose stream is groups of one flag byte followed by up
 * to eight tokens. A set flag bit, most significant first, marks a one-byte literal; a clear bit
 * marks a big-endian word holding an 11-bit ring position and a 5-bit length minus two, and the
 * all-zero word ends the stream. Encode runs EncodeLz77 in a worst-case buffer with a guard byte,
 * InspectStream checks rules beyond decoding, and CPlainLz77 is a slow encoder whose tokens the
 * real one must match byte for byte. The decoder tests feed damaged streams and expect -1 with no
 * write past the expected count.
 */
#include "convert/encode_lz77.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Ring indices wrap with this mask, as the ring holds 2048 bytes.
constexpr int kRingMask = 2047;

// The stream for `data`, written into a buffer of exactly the documented worst-case size
// followed by one guard byte that must survive.
Bytes Encode(const Bytes& data)
{
    const int count = static_cast<int>(data.size());
    Bytes out(static_cast<std::size_t>(Lz77WorstCaseBytes(count)) + 1, 0xAA);
    const int written = EncodeLz77(out.data(), data.data(), count);
    // Even empty input yields the end token, one flag byte and two zero bytes, so three bytes is
    // the least a stream can be.
    EXPECT_GE(written, 3);
    EXPECT_LE(written, Lz77WorstCaseBytes(count));
    EXPECT_EQ(out.back(), 0xAA) << "wrote past the worst-case size";
    // A negative return is an error already reported above; clamping keeps resize from receiving
    // it as a huge unsigned size.
    out.resize(static_cast<std::size_t>(written < 0 ? 0 : written));
    return out;
}

// Counts gathered by InspectStream; wellFormed stays true only if the walk reaches an end token
// with no rule broken.
struct StreamFacts {
    bool wellFormed = true;
    int references = 0;
    // Token boundaries at which the next byte goes to ring index 0.
    int boundariesAtIndexZero = 0;
};

// Walks a stream and checks what every encoder stream must satisfy beyond decoding: it
// opens with a literal; references are 2 to 33 bytes long, never name position 0 and lie
// 1 to 2015 bytes behind; a token that would start at ring index 0 is a literal, since no
// match is looked up there.
StreamFacts InspectStream(const Bytes& stream)
{
    StreamFacts facts;
    int produced = 0;
    std::size_t at = 0;
    bool first = true;
    while (at < stream.size()) {
        const int flags = stream[at++];
        for (int flag = 0x80; flag != 0; flag >>= 1) {
            // Output byte n, counting from 0, goes to ring index n + 1, so the first byte lands at
            // 1 and index 0 is first reached at byte 2047, after the ring wraps.
            const int current = (produced + 1) & kRingMask;
            if (current == 0)
                ++facts.boundariesAtIndexZero;
            if ((flags & flag) != 0) {
                // A flag bit whose token bytes are missing breaks out; the outer loop then ends
                // with no end token seen, which marks the stream bad.
                if (at >= stream.size())
                    break;
                ++produced;
                ++at;
                first = false;
                continue;
            }
            if (at + 2 > stream.size())
                break;
            const int word = stream[at] << 8 | stream[at + 1];
            at += 2;
            // The all-zero word is the end token and the only way out that keeps wellFormed.
            if (word == 0)
                return facts;
            const int position = word >> 5;
            const int length = (word & 31) + 2;
            // Distance from the next write index back to the copy source: the word 0x0024 read at
            // current 3 gives position 1, length 6 and behind 2, so the copy runs over its own
            // output.
            const int behind = (current - position) & kRingMask;
            // 2015 is the ring size less the 33-byte look-ahead, the farthest back an encoder
            // match can start.
            if (first || current == 0 || position == 0 || behind < 1 || behind > 2015)
                facts.wellFormed = false;
            ++facts.references;
            produced += length;
            first = false;
        }
    }
    // Running out of bytes without an end token makes the stream malformed.
    facts.wellFormed = false;
    return facts;
}

void ExpectRoundTrip(const Bytes& data)
{
    const Bytes stream = Encode(data);
    const StreamFacts facts = InspectStream(stream);
    EXPECT_TRUE(facts.wellFormed);
    // Decoding into exactly the original size makes the decoder's own count check part of the
    // round trip.
    Bytes decoded(data.size());
    ASSERT_EQ(DecodeLz77(decoded.data(), static_cast<int>(data.size()), stream.data(),
                         static_cast<int>(stream.size())),
              static_cast<int>(data.size()));
    EXPECT_EQ(decoded, data);
}

Bytes RandomBytes(std::mt19937& random, int count, int alphabet)
{
    Bytes bytes(static_cast<std::size_t>(count));
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(random() % static_cast<unsigned>(alphabet));
    return bytes;
}

// Nibble-packed gray levels of a smooth ramp with sparse jitter: short, frequent repeats
// at all distances, like the pixels of a record.
Bytes PackedRamp(std::mt19937& random, int count)
{
    Bytes bytes;
    for (int i = 0; i < count; ++i) {
        // Both nibbles carry the level, and about one byte in five bumps the low nibble by one.
        const int level = (i / 61 + i % 181 / 45) % 16;
        const int jitter = static_cast<int>(random() % 5 == 0);
        bytes.push_back(static_cast<std::uint8_t>((level << 4) | ((level + jitter) & 15)));
    }
    return bytes;
}

// Sentences assembled from a few words: matches of every length up to and beyond 33.
Bytes Words(std::mt19937& random, int count)
{
    static const char* const words[] = {"gray ", "level ", "picture ", "record ", "a ", "ring ",
                                        "the ", "handheld ", "xx", "\n"};
    Bytes bytes;
    while (static_cast<int>(bytes.size()) < count) {
        // Whole words are appended until count is reached, then the tail is cut back to exactly
        // count bytes.
        for (const char* c = words[random() % 10]; *c != '\0'; ++c)
            bytes.push_back(static_cast<std::uint8_t>(*c));
    }
    bytes.resize(static_cast<std::size_t>(count));
    return bytes;
}

// The encoder in its plainest form: bit writers, a modulo-indexed ring and a tree of
// 32-bit entries walked with a byte loop. The real encoder caches string heads and walks
// without branches; both must choose the same tokens, ties included.
class CPlainLz77 {
public:
    // The first up to 33 bytes fill ring indices 1 to 33, the whole look-ahead; index 0 is left
    // empty because it doubles as the tree's null link.
    Bytes Encode(const Bytes& data)
    {
        const int count = static_cast<int>(data.size());
        int input = 0;
        while (input < count && input < 33) {
            ring[static_cast<std::size_t>(input + 1)] = data[static_cast<std::size_t>(input)];
            ++input;
        }
        int lookAhead = input;
        // Slot 2048 holds the tree in its right link, and position 1 starts as the lone node with
        // no match looked up, so the first token is always a literal.
        node[2048].right = 1;
        node[1] = {2048, 0, 0};
        int current = 1;
        int length = 0;
        while (lookAhead > 0) {
            // Matches compare into ring bytes past the end of input, so the length is cut to the
            // bytes still left to send.
            length = std::min(length, lookAhead);
            int steps = 1;
            // The length field starts at 2, so lengths 0 and 1 go out as literals.
            if (length <= 1) {
                Flag(1);
                Bits(ring[static_cast<std::size_t>(current)], 8);
            } else {
                Flag(0);
                Bits(position, 11);
                Bits(length - 2, 5);
                steps = length;
            }
            while (steps-- > 0) {
                // The slot 33 ahead of current holds the oldest string in the window, 2015 bytes
                // back, and is where the next input byte goes, so it leaves the tree before it is
                // overwritten.
                const int oldest = (current + 33) % 2048;
                Remove(oldest);
                if (input < count)
                    ring[static_cast<std::size_t>(oldest)] = data[static_cast<std::size_t>(input++)];
                else
                    --lookAhead;
                current = (current + 1) % 2048;
                // Each position entering the look-ahead is inserted, and the match found for the
                // last one of the step is what the next token uses.
                if (lookAhead > 0)
                    length = Insert(current);
            }
        }
        // The end token is a clear flag bit and a zero word; a group left unfinished still gets
        // its flag byte written.
        Flag(0);
        Bits(0, 16);
        if (flagMask != 0x80)
            out[flagSlot] = static_cast<std::uint8_t>(flagBits);
        return out;
    }

private:
    struct Entry {
        int parent, left, right;
    };

    // The flag byte is reserved in out when a group begins and filled in once eight bits are set,
    // so every token's bytes follow their group's flag byte.
    void Flag(int bit)
    {
        if (flagMask == 0x80) {
            flagSlot = out.size();
            out.push_back(0);
            flagBits = 0;
        }
        flagBits |= bit != 0 ? flagMask : 0;
        flagMask >>= 1;
        if (flagMask == 0) {
            out[flagSlot] = static_cast<std::uint8_t>(flagBits);
            flagMask = 0x80;
        }
    }

    // Bits go most significant first; a token is 8 or 11 + 5 bits, so each ends on a byte boundary
    // and nothing stays pending between tokens.
    void Bits(int value, int n)
    {
        for (int bit = n - 1; bit >= 0; --bit) {
            bitBits |= ((value >> bit) & 1) != 0 ? bitMask : 0;
            bitMask >>= 1;
            if (bitMask == 0) {
                out.push_back(static_cast<std::uint8_t>(bitBits));
                bitBits = 0;
                bitMask = 0x80;
            }
        }
    }

    // old's single child takes its place under old's parent; a parent of 0 marks a position as out
    // of the tree, which Remove checks.
    void Splice(int old, int child)
    {
        node[child].parent = node[old].parent;
        Entry& up = node[node[old].parent];
        (up.right == old ? up.right : up.left) = child;
        node[old].parent = 0;
    }

    // replacement takes over old's parent link and both children, so the tree's shape is
    // unchanged.
    void Substitute(int old, int replacement)
    {
        Entry& up = node[node[old].parent];
        (up.left == old ? up.left : up.right) = replacement;
        node[replacement] = node[old];
        node[node[replacement].left].parent = replacement;
        node[node[replacement].right].parent = replacement;
        node[old].parent = 0;
    }

    // With two children, the in-order predecessor, the rightmost node of the left subtree, is
    // detached first and then takes p's place, which keeps the strings in order.
    void Remove(int p)
    {
        if (p == 0 || node[p].parent == 0)
            return;
        if (node[p].right == 0) {
            Splice(p, node[p].left);
        } else if (node[p].left == 0) {
            Splice(p, node[p].right);
        } else {
            int q = node[p].left;
            while (node[q].right != 0)
                q = node[q].right;
            Remove(q);
            Substitute(p, q);
        }
    }

    // Walks from the root comparing up to 33 bytes of fresh's string with each node's; a tie with
    // the best so far goes to the node met later, which sets position. A full 33-byte match puts
    // fresh in that node's place, since both strings sort alike; otherwise fresh hangs where the
    // walk falls off, left or right by the first differing byte.
    int Insert(int fresh)
    {
        if (fresh == 0)
            return 0;
        int best = 0;
        for (int t = node[2048].right;;) {
            int i = 0;
            while (i < 33 && ring[static_cast<std::size_t>((fresh + i) % 2048)] == ring[static_cast<std::size_t>((t + i) % 2048)])
                ++i;
            if (i >= best) {
                best = i;
                position = t;
                if (i == 33) {
                    Substitute(t, fresh);
                    return 33;
                }
            }
            // d is 0 only when all 33 bytes matched, which returned above, so each step goes left
            // or right.
            const int d = ring[static_cast<std::size_t>((fresh + i) % 2048)] - ring[static_cast<std::size_t>((t + i) % 2048)];
            int& link = d > 0 ? node[t].right : node[t].left;
            if (link == 0) {
                link = fresh;
                node[fresh] = {t, 0, 0};
                return best;
            }
            t = link;
        }
    }

    // Ring, tree, output and partial bits are never reset, so one instance encodes one stream and
    // each call needs a new CPlainLz77.
    std::vector<std::uint8_t> ring = std::vector<std::uint8_t>(2048, 0);
    std::vector<Entry> node = std::vector<Entry>(2049, Entry{0, 0, 0});
    Bytes out;
    std::size_t flagSlot = 0;
    int flagMask = 0x80;
    int flagBits = 0;
    int bitMask = 0x80;
    int bitBits = 0;
    // Ring index of the match Insert last chose, sent as the reference position.
    int position = 0;
};

}  // namespace

TEST(EncodeLz77, EmitsExpectedStreams)
{
    struct Case {
        const char* name;
        Bytes data, expected;
    };
    // Overlap row: literals A and B, then word 0x0024, position 1 length 6, copying from 2 back.
    // Run row: one literal, position 1 length 33, then word 0x0448, position 34 length 10, for 44
    // bytes. Eight literals fill the flag byte so the end token opens a second, while seven leave
    // its last bit for the end.
    const std::vector<Case> cases = {
        {"no input is the end token alone", {}, {0x00, 0x00, 0x00}},
        {"one byte", {0x41}, {0x80, 0x41, 0x00, 0x00}},
        {"a reference overlapping its own output", {0x41, 0x42, 0x41, 0x42, 0x41, 0x42, 0x41, 0x42, 0x43},
         {0xD0, 0x41, 0x42, 0x00, 0x24, 0x43, 0x00, 0x00}},
        {"a run longer than the look-ahead", Bytes(44, 0x41), {0x80, 0x41, 0x00, 0x3F, 0x04, 0x48, 0x00, 0x00}},
        {"the end token opens a new group", {1, 2, 3, 4, 5, 6, 7, 8},
         {0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0x00, 0x00, 0x00}},
        {"the end token closes the first group", {1, 2, 3, 4, 5, 6, 7},
         {0xFE, 1, 2, 3, 4, 5, 6, 7, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Encode(c.data), c.expected);
    }
}

TEST(EncodeLz77, RefusesBadArguments)
{
    const Bytes data = {1, 2, 3};
    // A null output or a negative count is refused with -1, and the output buffer is left as it
    // was.
    EXPECT_EQ(EncodeLz77(nullptr, data.data(), 3), -1);
    Bytes out(8, 0xAA);
    EXPECT_EQ(EncodeLz77(out.data(), data.data(), -1), -1);
    EXPECT_EQ(out, Bytes(8, 0xAA));
}

TEST(EncodeLz77, RoundTripsVariedInputs)
{
    std::mt19937 random(77);
    // Every length from 0 to 80 of two-valued data moves the end token and the first references
    // through the positions of a flag group.
    for (int count = 0; count <= 80; ++count) {
        SCOPED_TRACE(count);
        const Bytes data = RandomBytes(random, count, 2);
        ExpectRoundTrip(data);
        // Equal streams with CPlainLz77 check the token choice itself, not only that the stream
        // decodes.
        EXPECT_EQ(Encode(data), CPlainLz77().Encode(data));
    }
    struct Case {
        const char* name;
        Bytes data;
    };
    const std::vector<Case> cases = {
        {"noise", RandomBytes(random, 9000, 256)},
        {"three values", RandomBytes(random, 12000, 3)},
        {"packed ramp", PackedRamp(random, 20000)},
        {"words", Words(random, 12000)},
        {"zeros", Bytes(70000, 0)},
        {"a period just under the window", [] {
             Bytes bytes(12000);
             for (std::size_t i = 0; i < bytes.size(); ++i)
                 bytes[i] = static_cast<std::uint8_t>((i % 2013) * 7);
             return bytes;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRoundTrip(c.data);
        EXPECT_EQ(Encode(c.data), CPlainLz77().Encode(c.data)) << "another choice of tokens";
    }
}

TEST(EncodeLz77, StartsALiteralWhereTheRingWraps)
{
    // A long run goes out in references of 33, so token boundaries step through the ring
    // in 33s and meet index 0 after some wraps; a match is never looked up there.
    const Bytes zeros(100000, 0);
    const StreamFacts facts = InspectStream(Encode(zeros));
    EXPECT_TRUE(facts.wellFormed);
    EXPECT_GT(facts.boundariesAtIndexZero, 0) << "the input never reached the case";
}

TEST(EncodeLz77, SameInputSameStreamWhateverCameBefore)
{
    // The last comparisons of a call read ring bytes past its input; whatever an earlier
    // call left there must not change the stream.
    std::mt19937 random(5);
    for (int trial = 0; trial < 50; ++trial) {
        // Between two encodings of the same small input, a 3000-byte call of one to three values
        // changes whatever earlier calls left behind.
        const Bytes small = RandomBytes(random, 1 + static_cast<int>(random() % 200), 3);
        const Bytes before = Encode(small);
        (void)Encode(RandomBytes(random, 3000, 1 + static_cast<int>(random() % 3)));
        ASSERT_EQ(Encode(small), before) << "trial " << trial;
    }
}

TEST(EncodeLz77, CallsRunSideBySide)
{
    std::mt19937 random(9);
    std::vector<Bytes> inputs;
    for (int i = 0; i < 4; ++i)
        inputs.push_back(i % 2 == 0 ? PackedRamp(random, 8000) : Words(random, 8000));
    std::vector<Bytes> expected;
    for (const Bytes& input : inputs)
        expected.push_back(Encode(input));

    // expected is filled before any thread starts, and each thread writes only its own mismatches
    // element, so no two threads write the same data.
    std::vector<int> mismatches(inputs.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 3; ++round) {
                // Three rounds of 8000-byte inputs per thread make calls overlap in time; any
                // difference from the serial stream counts as a mismatch.
                Bytes out(static_cast<std::size_t>(Lz77WorstCaseBytes(8000)));
                const int written = EncodeLz77(out.data(), inputs[i].data(), 8000);
                out.resize(static_cast<std::size_t>(written < 0 ? 0 : written));
                mismatches[i] += static_cast<int>(out != expected[i]);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(inputs.size(), 0));
}

TEST(DecodeLz77, RefusesDamagedStreams)
{
    // AB, then position 1 length 6, then C: decodes to ABABABABC.
    const Bytes good = {0xD0, 0x41, 0x42, 0x00, 0x24, 0x43, 0x00, 0x00};
    auto withByte = [&](std::size_t index, std::uint8_t value) {
        Bytes stream = good;
        stream[index] = value;
        return stream;
    };
    // withByte changes one byte of good and cut keeps only its first bytes, giving damaged copies
    // of one known stream.
    auto cut = [&](std::size_t length) { return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)); };
    struct Case {
        const char* name;
        Bytes stream;
        int expected;
    };
    // A first reference has nothing to copy. Word 0x0040 is position 2 while only index 1 holds a
    // byte. Word 0x0001 is position 0 length 3, reached by no byte before the wrap. Flag 0xD1 sets
    // the eighth bit, a literal after the end token. Byte 0x3F makes the reference length 33, past
    // the 9 bytes expected.
    const std::vector<Case> cases = {
        {"empty", {}, 0},
        {"cut inside the end token", cut(7), 9},
        {"cut inside a reference", cut(4), 9},
        {"cut before a literal", cut(1), 9},
        {"no end token after a full group", {0xFF, 1, 2, 3, 4, 5, 6, 7, 8}, 8},
        {"eight literals where seven are expected", {0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0x00, 0x00, 0x00}, 7},
        {"a group of literals cut short", {0xFF, 1, 2, 3}, 3},
        {"a reference as the first token", {0x00, 0x00, 0x24, 0x00, 0x00}, 6},
        {"a reference to a byte not yet written", {0x80, 0x41, 0x00, 0x40, 0x00, 0x00}, 3},
        {"position 0 before the ring wrapped", {0x80, 0x41, 0x00, 0x01, 0x00, 0x00}, 4},
        {"more output than expected", good, 8},
        {"a literal past the expected count", good, 1},
        {"less output than expected", good, 10},
        {"trailing garbage", [&] { Bytes s = good; s.push_back(0); return s; }(), 9},
        {"a flag for a token after the end", withByte(0, 0xD1), 9},
        {"a length running past the output", withByte(4, 0x3F), 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One spare byte behind the expected count shows a write past it.
        Bytes out(static_cast<std::size_t>(c.expected) + 1, 0xAA);
        // Each row decodes against its own expected count, which is what makes the same good
        // stream fail at 8, 1 or 10.
        EXPECT_EQ(DecodeLz77(out.data(), c.expected, c.stream.data(), static_cast<int>(c.stream.size())), -1);
        EXPECT_EQ(out.back(), 0xAA);
    }
    Bytes out(9);
    ASSERT_EQ(DecodeLz77(out.data(), 9, good.data(), static_cast<int>(good.size())), 9);
    EXPECT_EQ(out, (Bytes{0x41, 0x42, 0x41, 0x42, 0x41, 0x42, 0x41, 0x42, 0x43}));
    EXPECT_EQ(DecodeLz77(nullptr, 9, good.data(), static_cast<int>(good.size())), -1);
}

TEST(DecodeLz77, ReachesBackAWholeRing)
{
    // 2048 literals fill every ring index once (byte k at index k + 1), so the next byte
    // goes to index 1: position 1 is then the very first byte, a whole ring back, and
    // position 2 the second.
    Bytes literals(2048);
    for (std::size_t k = 0; k < literals.size(); ++k)
        literals[k] = static_cast<std::uint8_t>(k * 13 + k / 256);
    // The decoder accepts a reference reaching back a whole ring, although encoder streams stay
    // within 2015 bytes as InspectStream checks.
    for (const int position : {1, 2}) {
        SCOPED_TRACE(position);
        Bytes stream;
        // Groups of eight literals, each behind a flag byte of 0xFF.
        for (std::size_t k = 0; k < literals.size(); k += 8) {
            stream.push_back(0xFF);
            stream.insert(stream.end(), literals.begin() + static_cast<std::ptrdiff_t>(k),
                          literals.begin() + static_cast<std::ptrdiff_t>(k + 8));
        }
        // Length 3 is stored as 3 - 2 in the low five bits, under the position.
        const int word = position << 5 | (3 - 2);
        // A zero flag byte covers both the reference and the end token, followed by the reference
        // word high byte first and the zero end word.
        stream.insert(stream.end(), {0x00, static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word), 0x00, 0x00});
        Bytes expected = literals;
        for (int i = 0; i < 3; ++i)
            expected.push_back(literals[static_cast<std::size_t>(position - 1 + i)]);
        Bytes out(expected.size());
        ASSERT_EQ(DecodeLz77(out.data(), static_cast<int>(out.size()), stream.data(), static_cast<int>(stream.size())),
                  static_cast<int>(out.size()));
        EXPECT_EQ(out, expected);
    }
}
