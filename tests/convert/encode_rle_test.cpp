#include "convert/encode_rle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

std::vector<std::uint8_t> Iota(int first, int count)
{
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < count; ++i)
        bytes.push_back(static_cast<std::uint8_t>(first + i));
    return bytes;
}

std::vector<std::uint8_t> Join(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Encodes into a buffer of exactly the stated worst case, so that writing past it is
// caught under the sanitizers, and checks the length against it.
std::vector<std::uint8_t> Encode(const std::vector<std::uint8_t>& pixels)
{
    const int count = static_cast<int>(pixels.size());
    std::vector<std::uint8_t> out(static_cast<std::size_t>(RleWorstCaseBytes(count)));
    const int written = EncodeRle(out.data(), pixels.data(), count);
    EXPECT_GE(written, 0);
    EXPECT_LE(written, RleWorstCaseBytes(count));
    out.resize(static_cast<std::size_t>(written < 0 ? 0 : written));
    return out;
}

// The encoder as a byte-at-a-time state machine, the way the format is usually explained:
// a pair opens a repeat run, a pending literal run is cut just before that pair, every run
// goes out when it reaches 128 bytes, and the byte after an emitted run starts afresh.
// The real encoder works a run at a time; both must give the same stream.
std::vector<std::uint8_t> ReferenceEncode(const std::vector<std::uint8_t>& in)
{
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> literal;
    int pending = 0;
    int previous = -1;
    bool repeat = false;
    auto emit = [&] {
        if (repeat) {
            out.push_back(static_cast<std::uint8_t>(pending + 127));
            out.push_back(static_cast<std::uint8_t>(previous));
        } else {
            out.push_back(static_cast<std::uint8_t>(pending - 1));
            out.insert(out.end(), literal.begin(), literal.end());
        }
        literal.clear();
        pending = 0;
        previous = -1;
        repeat = false;
    };
    for (const std::uint8_t b : in) {
        if (b == previous) {
            if (!repeat && pending > 1) {
                literal.pop_back();
                --pending;
                emit();
                pending = 1;
                previous = b;
            }
            ++pending;
            repeat = true;
        } else {
            if (repeat)
                emit();
            literal.push_back(b);
            previous = b;
            ++pending;
            repeat = false;
        }
        if (pending == 128)
            emit();
    }
    if (pending > 0)
        emit();
    return out;
}

// Inputs of several characters: noise, long runs, runs of every length near the caps,
// pairs everywhere, and nibble-packed gray levels like the pixels of a record.
std::vector<std::vector<std::uint8_t>> VariedInputs()
{
    std::mt19937 random(20240611);
    std::vector<std::vector<std::uint8_t>> inputs;
    std::vector<std::uint8_t> noise(5000);
    for (std::uint8_t& b : noise)
        b = static_cast<std::uint8_t>(random());
    inputs.push_back(noise);
    std::vector<std::uint8_t> runs;
    for (int length = 1; length <= 300; ++length)
        runs.insert(runs.end(), static_cast<std::size_t>(length), static_cast<std::uint8_t>(length % 3));
    inputs.push_back(runs);
    std::vector<std::uint8_t> fewValues(20000);
    for (std::uint8_t& b : fewValues)
        b = static_cast<std::uint8_t>(random() % 3);
    inputs.push_back(fewValues);
    std::vector<std::uint8_t> nibbles;
    for (int i = 0; i < 20000; ++i) {
        const int level = (i / 97) % 16;
        const int jitter = static_cast<int>(random() % 4 == 0);
        nibbles.push_back(static_cast<std::uint8_t>((level << 4) | ((level + jitter) & 15)));
    }
    inputs.push_back(nibbles);
    inputs.push_back(std::vector<std::uint8_t>(100000, 0));
    inputs.push_back(Iota(0, 1));
    return inputs;
}

}  // namespace

TEST(EncodeRle, EmitsExpectedRuns)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> pixels, expected;
    };
    const std::vector<Case> cases = {
        {"single byte is a literal", {0x09}, {0x00, 0x09}},
        {"a pair is already a repeat", {0x09, 0x09}, {0x81, 0x09}},
        {"repeat then literal", {0x01, 0x01, 0x02}, {0x81, 0x01, 0x00, 0x02}},
        {"literal cut before a pair",
         {0x01, 0x02, 0x02, 0x02, 0x03, 0x04, 0x04, 0x05},
         {0x00, 0x01, 0x82, 0x02, 0x00, 0x03, 0x81, 0x04, 0x00, 0x05}},
        {"a longer literal keeps its bytes", {0x05, 0x06, 0x07, 0x07}, {0x01, 0x05, 0x06, 0x81, 0x07}},
        {"128 equal bytes are one run", std::vector<std::uint8_t>(128, 0x07), {0xFF, 0x07}},
        {"129 equal bytes split at 128", std::vector<std::uint8_t>(129, 0x07), {0xFF, 0x07, 0x00, 0x07}},
        {"130 equal bytes end in a pair", std::vector<std::uint8_t>(130, 0x07), {0xFF, 0x07, 0x81, 0x07}},
        {"200 distinct bytes split at 128", Iota(0, 200),
         Join(Join({0x7F}, Iota(0, 128)), Join({0x47}, Iota(0x80, 72)))},
        {"the byte after a full literal starts afresh", Join(Iota(0, 128), {0x7F}),
         Join(Join({0x7F}, Iota(0, 128)), {0x00, 0x7F})},
        {"two bytes after a full literal repeat", Join(Iota(0, 128), {0x7F, 0x7F}),
         Join(Join({0x7F}, Iota(0, 128)), {0x81, 0x7F})},
        {"a pair right at the literal cap", Join(Iota(0, 127), {0x7E}),
         Join(Join({0x7D}, Iota(0, 126)), {0x81, 0x7E})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Encode(c.pixels), c.expected);
    }
}

// The same contract as the LZ77 encoder: nothing to encode is an empty stream, and a
// call that cannot be served answers -1 without writing.
TEST(EncodeRle, NoPixelsOrBadArgumentsWriteNothing)
{
    const std::vector<std::uint8_t> pixels = {0x01, 0x02};
    struct Case { const char* name; bool destination; const std::uint8_t* data; int count; int expected; };
    const Case cases[] = {
        {"no pixels", true, pixels.data(), 0, 0},
        {"no pixels and no data", true, nullptr, 0, 0},
        {"negative count", true, pixels.data(), -1, -1},
        {"very negative count", true, pixels.data(), -1000, -1},
        {"no data for a positive count", true, nullptr, 2, -1},
        {"no destination", false, pixels.data(), 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> out(8, 0xAA);
        EXPECT_EQ(EncodeRle(c.destination ? out.data() : nullptr, c.data, c.count), c.expected);
        EXPECT_EQ(out, std::vector<std::uint8_t>(8, 0xAA));
    }
}

// Runs that alternate a lone byte and a pair cost the most: three bytes take four.
TEST(EncodeRle, WorstCaseBoundHolds)
{
    for (const int count : {1, 2, 3, 4, 5, 6, 7, 128, 129, 300, 1000}) {
        SCOPED_TRACE(count);
        std::vector<std::uint8_t> pixels;
        for (int i = 0; static_cast<int>(pixels.size()) < count; ++i) {
            pixels.push_back(static_cast<std::uint8_t>(2 * i));
            pixels.push_back(static_cast<std::uint8_t>(2 * i + 1));
            pixels.push_back(static_cast<std::uint8_t>(2 * i + 1));
        }
        pixels.resize(static_cast<std::size_t>(count));
        const std::vector<std::uint8_t> stream = Encode(pixels);
        EXPECT_GE(static_cast<int>(stream.size()), count + count / 3);
    }
}

TEST(EncodeRle, MatchesTheByteAtATimeMachineAndDecodesBack)
{
    for (const std::vector<std::uint8_t>& pixels : VariedInputs()) {
        SCOPED_TRACE(pixels.size());
        const std::vector<std::uint8_t> stream = Encode(pixels);
        EXPECT_EQ(stream, ReferenceEncode(pixels));
        // Walk the runs: no control byte 0x80 may appear.
        for (std::size_t at = 0; at < stream.size();) {
            ASSERT_NE(stream[at], 0x80) << "at " << at;
            at += stream[at] < 0x80 ? stream[at] + 2u : 2u;
        }
        std::vector<std::uint8_t> decoded(pixels.size());
        ASSERT_EQ(DecodeRle(decoded.data(), static_cast<int>(pixels.size()), stream.data(),
                            static_cast<int>(stream.size())),
                  static_cast<int>(pixels.size()));
        EXPECT_EQ(decoded, pixels);
    }
}

TEST(DecodeRle, RefusesDamagedStreams)
{
    // Decodes to 01 02 02 02 03 (five bytes).
    const std::vector<std::uint8_t> good = {0x00, 0x01, 0x82, 0x02, 0x00, 0x03};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> stream;
        int expected;
    };
    const std::vector<Case> cases = {
        {"cut inside a literal", {0x02, 0x01, 0x02}, 3},
        {"repeat without its value", {0x00, 0x01, 0x82}, 4},
        {"control byte 0x80", {0x80, 0x07}, 1},
        {"more output than expected", good, 4},
        {"less output than expected", good, 6},
        {"trailing garbage", Join(good, {0x00}), 5},
        {"repeat past the end of the output", {0x83, 0x07}, 3},
        {"empty stream for pixels", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One spare byte behind the expected count shows a write past it.
        std::vector<std::uint8_t> out(static_cast<std::size_t>(c.expected) + 1, 0xAA);
        EXPECT_EQ(DecodeRle(out.data(), c.expected, c.stream.data(), static_cast<int>(c.stream.size())), -1);
        EXPECT_EQ(out.back(), 0xAA);
    }
    std::vector<std::uint8_t> out(5);
    EXPECT_EQ(DecodeRle(out.data(), 5, good.data(), static_cast<int>(good.size())), 5);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x01, 0x02, 0x02, 0x02, 0x03}));
    EXPECT_EQ(DecodeRle(nullptr, 0, nullptr, 0), 0) << "nothing decodes to nothing";
    EXPECT_EQ(DecodeRle(nullptr, 5, good.data(), static_cast<int>(good.size())), -1);
}
