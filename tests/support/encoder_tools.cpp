/*
 * Runs command-line encoders through the shell and holds the pixel checks the image tests share.
 * Each tool name and argument is single-quoted into one shell word, output goes to /dev/null, and
 * success means std::system returned 0.
 */
#include "support/encoder_tools.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "image/image_impl.h"

namespace {

// Single quotes keep every word as it is; a quote inside one is closed, escaped, reopened.
std::string Quoted(const std::string& word)
{
    // A quote inside the word is closed, escaped and reopened. For example, it's becomes
    // 'it'\''s'.
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

}  // namespace

bool HaveTool(const std::string& tool)
{
    // command -v exits with 0 only when the shell can find the tool.
    return std::system(("command -v " + Quoted(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

bool RunTool(const std::string& tool, const std::vector<std::string>& arguments)
{
    std::string command = Quoted(tool);
    for (const std::string& argument : arguments)
        command += " " + Quoted(argument);
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

Rgba PixelFromTop(const CImageImpl& image, int x, int y)
{
    Rgba colour;
    // Rows are stored bottom-up. For example, with height 7, y 0 reads row 6. GetRGB returns 1 on
    // success.
    EXPECT_EQ(image.GetRGB(x, image.GetHeight() - 1 - y, colour.red, colour.green, colour.blue), 1);
    return colour;
}

void ExpectNear(const Rgba& actual, const Rgba& expected, int tolerance)
{
    EXPECT_NEAR(actual.red, expected.red, tolerance);
    EXPECT_NEAR(actual.green, expected.green, tolerance);
    EXPECT_NEAR(actual.blue, expected.blue, tolerance);
}

void ExpectEmpty(const CImageImpl& image)
{
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_EQ(image.GetHeight(), 0);
    EXPECT_EQ(image.HasStore(), 0);
}
