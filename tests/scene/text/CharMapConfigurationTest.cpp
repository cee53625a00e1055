/*
 * Checks how character map descriptions are read from property lists and how an image is divided
 * into cells, one character code per cell. The reader tests write small lists with plist() and
 * look at the filled configuration. The grid test calls layoutCharMapCells() with plain numbers,
 * so it needs no image, and picks cells out with cellFor().
 */
#include "scene/text/CharMapConfiguration.h"

#include "scene/TrueTypeFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kite;

namespace {

std::string plist(const std::string& entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict>" +
           entries + "</dict></plist>\n";
}

// The pointer leads into the caller's vector and is valid as long as that vector is unchanged;
// null means that no cell has the code.
const CharMapCell* cellFor(const std::vector<CharMapCell>& cells, char32_t code)
{
    auto it = std::find_if(cells.begin(), cells.end(), [&](const CharMapCell& c) { return c.code == code; });
    return it == cells.end() ? nullptr : &*it;
}

} // namespace

TEST(CharMapConfiguration, PropertyListGivesImageCellSizeAndFirstCode)
{
    fixture::ScratchFiles files;
    const std::string path = files.write(
        "digits.plist", plist("<key>textureFilename</key><string>digits.png</string>"
                              "<key>itemWidth</key><integer>16</integer><key>itemHeight</key><integer>24</integer>"
                              "<key>firstChar</key><integer>48</integer>"));
    CharMapConfiguration config;
    ASSERT_TRUE(CharMapConfiguration::readFile(path, config));
    EXPECT_EQ(config.textureFilename, files.dir() + "/digits.png");
    EXPECT_EQ(config.itemWidth, 16);
    EXPECT_EQ(config.itemHeight, 24);
    EXPECT_EQ(config.firstChar, 48);

    const std::string noFirst = files.write(
        "nofirst.plist", plist("<key>textureFilename</key><string>a.png</string>"
                               "<key>itemWidth</key><integer>8</integer><key>itemHeight</key><integer>8</integer>"));
    // config still holds 48 from the first list, so the 0 below shows that a missing firstChar is
    // reset and not left over.
    ASSERT_TRUE(CharMapConfiguration::readFile(noFirst, config));
    EXPECT_EQ(config.firstChar, 0);
}

TEST(CharMapConfiguration, CellsWithoutSizeRefuseTheFont)
{
    fixture::ScratchFiles files;
    const std::vector<std::string> bodies = {
        "<key>itemHeight</key><integer>8</integer>",
        "<key>itemWidth</key><integer>0</integer><key>itemHeight</key><integer>8</integer>",
        "<key>itemWidth</key><integer>8</integer><key>itemHeight</key><integer>0</integer>",
        "<key>itemWidth</key><integer>-8</integer><key>itemHeight</key><integer>8</integer>",
    };
    for (size_t i = 0; i < bodies.size(); ++i) {
        const std::string path = files.write("bad" + std::to_string(i) + ".plist",
                                             plist("<key>textureFilename</key><string>a.png</string>" + bodies[i]));
        CharMapConfiguration config;
        // 99 appears in none of the lists, so a width written before the refusal would show.
        config.itemWidth = 99;
        EXPECT_FALSE(CharMapConfiguration::readFile(path, config)) << bodies[i];
        EXPECT_EQ(config.itemWidth, 99) << "left untouched";
    }
    EXPECT_TRUE(layoutCharMapCells(256, 64, 0, 16, 32, 1).empty());
}

TEST(CharMapConfiguration, GridRunsRowByRowFromTheFirstCode)
{
    const auto cells = layoutCharMapCells(256, 64, 16, 16, 32, 1);
    ASSERT_EQ(cells.size(), 64u);
    EXPECT_EQ(cells.front().code, U' ');
    EXPECT_EQ(cells.back().code, char32_t(95));
    // 256 / 16 gives 16 columns and 64 / 16 gives 4 rows. '0' is 48, index 16 counted from 32,
    // hence column 0 of the second row.
    const CharMapCell* zero = cellFor(cells, '0');
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->u, 0);
    EXPECT_EQ(zero->v, 16);

    const auto doubled = layoutCharMapCells(256, 64, 16, 16, 32, 2);
    // '1' has index 17, column 1 of the second row, at pixel (16, 16); the scale of 2 halves that
    // to (8, 8).
    const CharMapCell* one = cellFor(doubled, '1');
    EXPECT_EQ(one->u, 8);
    EXPECT_EQ(one->v, 8);

    EXPECT_TRUE(layoutCharMapCells(10, 64, 16, 16, 32, 1).empty()) << "narrower than one cell";
}
