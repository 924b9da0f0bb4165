#include "convert/halftone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "image/image_object.h"

namespace {

// A gray work picture, 8 bits and colour type 4 as the conversion makes it, unless another
// depth is asked for. gray(x, y) counts y from the bottom row, like the image model.
std::unique_ptr<CImageObject> MakeWork(int width, int height, const std::function<int(int x, int y)>& gray,
                                       int depth = 8)
{
    auto work = std::make_unique<CImageObject>();
    work->Create(width, height, depth, 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            (void)work->SetIndex(x, y, gray(x, y));
    }
    return work;
}

std::unique_ptr<CImageObject> Uniform(int width, int height, int gray)
{
    return MakeWork(width, height, [gray](int, int) { return gray; });
}

// Levels row by row from y = 0.
std::vector<std::vector<int>> Levels(const CImageObject& work)
{
    std::vector<std::vector<int>> rows(static_cast<std::size_t>(work.GetHeight()));
    for (int y = 0; y < work.GetHeight(); ++y) {
        for (int x = 0; x < work.GetWidth(); ++x)
            rows[static_cast<std::size_t>(y)].push_back(work.GetIndex(x, y));
    }
    return rows;
}

// The threshold matrix as it is read, first index x, second y.
constexpr int kMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Error diffusion exactly as the algorithm is stated, through GetIndex and SetIndex with
// whole error rows: the real one keeps entries in registers and must agree bit for bit.
void PlainDiffuse(CImageObject& work, int levels)
{
    const int width = work.GetWidth();
    const int top = levels == 2 ? 1 : levels == 4 ? 3 : 15;
    const int spacing = levels == 2 ? 255 : levels == 4 ? 85 : 17;
    std::vector<float> current(static_cast<std::size_t>(width) + 1), next(static_cast<std::size_t>(width) + 1);
    auto add = [](float& entry, double share) { entry = static_cast<float>(static_cast<double>(entry) + share); };
    for (int y = 0; y < work.GetHeight(); ++y) {
        for (int x = 0; x < width; ++x) {
            current[static_cast<std::size_t>(x)] = next[static_cast<std::size_t>(x)];
            next[static_cast<std::size_t>(x)] = 0.0F;
        }
        for (int x = 0; x < width; ++x) {
            const auto ux = static_cast<std::size_t>(x);
            const double e = (work.GetIndex(x, y) & 0xFF) + static_cast<double>(current[ux]);
            const int i = static_cast<int>(e);
            int q = levels == 2 ? (i > 127 ? 1 : 0) : levels == 4 ? (i + 43) / 85 : (i + 9) / 17;
            q = q > top ? top : q;
            const double error = e - spacing * q;
            add(current[ux + 1], error * 0.4375);
            add(next[ux + 1], error * 0.1875);
            add(next[ux], error * 0.3125);
            if (x > 0)
                add(next[ux - 1], error * 0.0625);
            (void)work.SetIndex(x, y, q);
        }
    }
}

}  // namespace

TEST(Halftone, QuantizePlainLevelBoundaries)
{
    struct Case {
        int levels;
        std::vector<int> gray, expected;
    };
    const std::vector<Case> cases = {
        {2, {0, 127, 128, 255}, {0, 0, 1, 1}},
        {4, {0, 41, 42, 126, 127, 211, 212, 255}, {0, 0, 1, 1, 2, 2, 3, 3}},
        {16, {0, 7, 8, 24, 25, 245, 246, 255}, {0, 0, 1, 1, 2, 14, 15, 15}},
        {3, {7, 8, 255}, {0, 1, 15}},  // any other count uses the 16-level rules
        {0, {7, 8, 255}, {0, 1, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levels);
        const auto width = static_cast<int>(c.gray.size());
        auto work = MakeWork(width, 2, [&](int x, int) { return c.gray[static_cast<std::size_t>(x)]; });
        QuantizePlain(*work, c.levels);
        EXPECT_EQ(Levels(*work), (std::vector<std::vector<int>>{c.expected, c.expected}));
    }
}

TEST(Halftone, DitherOrderedFollowsTheMatrixByXThenY)
{
    struct Case {
        const char* name;
        int levels, gray;
        std::function<int(int m)> expected;  // level for matrix entry m
    };
    const std::vector<Case> cases = {
        {"half gray at 2 levels", 2, 128, [](int m) { return m >= 8 ? 1 : 0; }},
        {"white at 2 levels: entry 0 falls to 0", 2, 255, [](int m) { return m == 0 ? 0 : 1; }},
        {"100 at 4 levels", 4, 100, [](int m) { return m >= 14 ? 2 : 1; }},
        {"white at 4 levels", 4, 255, [](int) { return 3; }},
        {"white at 16 levels", 16, 255, [](int) { return 15; }},
        {"black at 16 levels", 16, 0, [](int) { return 0; }},
    };
    // 7 x 6 is no multiple of 4 either way, so a swapped or shifted phase shows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto work = Uniform(7, 6, c.gray);
        DitherOrdered(*work, c.levels);
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 7; ++x)
                EXPECT_EQ(work->GetIndex(x, y), c.expected(kMatrix[x % 4][y % 4])) << x << ", " << y;
        }
    }
}

TEST(Halftone, BlackAndWhiteUnderEveryMethod)
{
    using Method = void (*)(CImageObject&, int);
    for (const Method method : {Method{QuantizePlain}, Method{DitherOrdered}, Method{DiffuseError}}) {
        for (const int levels : {2, 4, 16}) {
            SCOPED_TRACE(levels);
            auto black = Uniform(9, 5, 0);
            method(*black, levels);
            EXPECT_EQ(Levels(*black), Levels(*Uniform(9, 5, 0)));
            if (method == DitherOrdered && levels == 2)
                continue;  // covered by the matrix test
            auto white = Uniform(9, 5, 255);
            method(*white, levels);
            EXPECT_EQ(Levels(*white), Levels(*Uniform(9, 5, levels - 1)));
        }
    }
}

TEST(Halftone, DiffuseErrorSendsErrorsRightAndToTheNextRowUp)
{
    struct Case {
        const char* name;
        int width, height;
        std::vector<int> gray;  // row y = 0 first
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        // 100 goes to 0 and passes 7/16 x 100 on: the next pixel's 143.75 makes it 1.
        {"along the row", 3, 1, {100, 100, 100}, {0, 1, 0}},
        // Rows are visited from y = 0, so the bottom 120 becomes 0 and lifts the 110
        // above it to 147.5; the other way round it would be 1 over 0.
        {"from the bottom row", 1, 2, {120, 110}, {0, 1}},
        // One pixel wide: 5/16 of each error goes up, none is lost to the left.
        {"one pixel wide", 1, 4, {100, 100, 100, 100}, {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto work = MakeWork(c.width, c.height,
                             [&](int x, int y) { return c.gray[static_cast<std::size_t>(y * c.width + x)]; });
        DiffuseError(*work, 2);
        std::vector<int> levels;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x)
                levels.push_back(work->GetIndex(x, y));
        }
        EXPECT_EQ(levels, c.expected);
    }
}

TEST(Halftone, DiffuseErrorMatchesThePlainAlgorithmBitForBit)
{
    std::mt19937 random(31);
    struct Picture {
        const char* name;
        int width, height;
        std::function<int(int, int)> gray;
    };
    const std::vector<Picture> pictures = {
        {"noise", 37, 23, [&](int, int) { return static_cast<int>(random() % 256); }},
        {"ramp", 300, 9, [](int x, int y) { return (x * 255 / 299 + y) % 256; }},
        {"photo-like", 64, 48,
         [&](int x, int y) {
             const double v = 128 + 90 * std::sin(x * 0.1) * std::cos(y * 0.13) + static_cast<int>(random() % 21) - 10;
             return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v);
         }},
        {"one column", 1, 50, [&](int, int) { return static_cast<int>(random() % 256); }},
        {"two columns", 2, 50, [&](int, int) { return static_cast<int>(random() % 256); }},
    };
    for (const Picture& picture : pictures) {
        const auto source = MakeWork(picture.width, picture.height, picture.gray);
        for (const int levels : {2, 4, 16}) {
            SCOPED_TRACE(std::string(picture.name) + " at " + std::to_string(levels));
            auto fast = MakeWork(picture.width, picture.height, [&](int x, int y) { return source->GetIndex(x, y); });
            auto plain = MakeWork(picture.width, picture.height, [&](int x, int y) { return source->GetIndex(x, y); });
            DiffuseError(*fast, levels);
            PlainDiffuse(*plain, levels);
            EXPECT_EQ(Levels(*fast), Levels(*plain));
        }
    }
}

TEST(Halftone, DiffuseErrorKeepsTheAverageGray)
{
    for (const int gray : {1, 64, 100, 128, 200, 254}) {
        for (const int levels : {2, 4, 16}) {
            SCOPED_TRACE(std::to_string(gray) + " at " + std::to_string(levels));
            auto work = Uniform(64, 64, gray);
            DiffuseError(*work, levels);
            double sum = 0;
            for (const std::vector<int>& row : Levels(*work)) {
                for (const int level : row)
                    sum += level * 255.0 / (levels - 1);
            }
            EXPECT_NEAR(sum / (64 * 64), gray, 1.0);
        }
    }
}

TEST(Halftone, OtherDepthsGoThroughPixelAccess)
{
    // Gray values that fit 4 bits, in an 8-bit and in a 4-bit picture: every method must
    // read and write both alike.
    auto gray = [](int x, int y) { return (x * 3 + y * 5) % 16; };
    using Method = void (*)(CImageObject&, int);
    for (const Method method : {Method{QuantizePlain}, Method{DitherOrdered}, Method{DiffuseError}}) {
        auto wide = MakeWork(11, 7, gray);
        auto narrow = MakeWork(11, 7, gray, 4);
        method(*wide, 16);
        method(*narrow, 16);
        EXPECT_EQ(Levels(*narrow), Levels(*wide));
    }
    CImageObject empty;  // no implementation, no pixels: nothing to do
    QuantizePlain(empty, 2);
    DitherOrdered(empty, 2);
    DiffuseError(empty, 2);
    EXPECT_EQ(empty.GetWidth(), 0);
}
