#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace {

const std::filesystem::path kSource = QM_SOURCE_DIR;

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sizes the install rules put under share/icons/hicolor, as dist/CMakeLists.txt lists them.
std::vector<int> InstalledSizes()
{
    const std::string rules = ReadText(kSource / "dist" / "CMakeLists.txt");
    std::smatch match;
    if (!std::regex_search(rules, match, std::regex(R"(set\(QM_ICON_SIZES ([0-9 ]+) CACHE)")))
        return {};
    std::vector<int> sizes;
    std::istringstream in(match[1].str());
    for (int size = 0; in >> size;)
        sizes.push_back(size);
    return sizes;
}

std::uint32_t BigEndian32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
}

}  // namespace

// A desktop picks the icon of the size it draws (16 in a menu, 24 in a panel, 48 in a
// launcher, 256 on a store's page) and scales the drawing for any other: each listed size
// must be a PNG of exactly that size, and the drawing a square SVG.
TEST(ProgramIcons, EverySizeADesktopAsksForIsThereAtItsSize)
{
    const std::vector<int> sizes = InstalledSizes();
    for (const int wanted : {16, 24, 32, 48, 64, 128, 256})
        EXPECT_NE(std::find(sizes.begin(), sizes.end(), wanted), sizes.end()) << wanted << " is not installed";
    for (const int size : sizes) {
        const std::string name = "quillmark-" + std::to_string(size) + ".png";
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> png = ReadBytes((kSource / "app" / "icons" / name).string());
        ASSERT_GE(png.size(), 24u);
        const std::vector<std::uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        EXPECT_TRUE(std::equal(signature.begin(), signature.end(), png.begin()));
        EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
        EXPECT_EQ(BigEndian32(png, 16), static_cast<std::uint32_t>(size));
        EXPECT_EQ(BigEndian32(png, 20), static_cast<std::uint32_t>(size));
    }
    const std::string svg = ReadText(kSource / "app" / "icons" / "quillmark.svg");
    std::smatch box;
    ASSERT_TRUE(std::regex_search(svg, box, std::regex(R"re(<svg[^>]*viewBox="0 0 ([0-9.]+) ([0-9.]+)")re")));
    EXPECT_EQ(box[1].str(), box[2].str());
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
}
