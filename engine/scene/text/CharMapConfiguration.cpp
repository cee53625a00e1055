/*
 * Reads the description of a character-map font and works out where each cell of its image lies.
 * readFile finds the property list and hands its values and directory to fromValueMap, which
 * checks the cell size before it fills the output. layoutCharMapCells stands apart from both: it
 * takes plain numbers, so the caller supplies the image size and the scale.
 */
#include "scene/text/CharMapConfiguration.h"

#include "foundation/Log.h"
#include "platform/FileUtils.h"

#include <cmath>

namespace kite {

namespace {

int integerOf(const ValueMap& dict, const char* key)
{
    // An absent size key therefore reads 0 and is refused later by validItemSize.
    auto it = dict.find(key);
    return it == dict.end() ? 0 : it->second.asInt();
}

} // namespace

bool CharMapConfiguration::validItemSize(int itemWidth, int itemHeight)
{
    return itemWidth > 0 && itemHeight > 0;
}

bool CharMapConfiguration::fromValueMap(const ValueMap& dict, const std::string& directory,
                                        CharMapConfiguration& out)
{
    CharMapConfiguration config;
    auto texture = dict.find("textureFilename");
    config.textureFilename = directory + (texture == dict.end() ? std::string() : texture->second.asString());
    config.itemWidth = integerOf(dict, "itemWidth");
    config.itemHeight = integerOf(dict, "itemHeight");
    config.firstChar = integerOf(dict, "firstChar");
    if (!validItemSize(config.itemWidth, config.itemHeight)) {
        log("FontCharMap: cells of %d x %d in %s have no size", config.itemWidth, config.itemHeight,
            config.textureFilename.c_str());
        return false;
    }
    // Written only after the size check, so a refused description leaves the caller's
    // configuration as it was.
    out = config;
    return true;
}

bool CharMapConfiguration::readFile(const std::string& plistFile, CharMapConfiguration& out)
{
    FileUtils* files = FileUtils::getInstance();
    const std::string path = files->fullPathForFilename(plistFile);
    const size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash) + "/";
    return fromValueMap(files->getValueMapFromFile(path), directory, out);
}

std::vector<CharMapCell> layoutCharMapCells(float pixelsWide, float pixelsHigh, int itemWidth, int itemHeight,
                                            int firstChar, float contentScaleFactor)
{
    std::vector<CharMapCell> cells;
    // Written as a negated comparison so that a NaN image size also gives no cells.
    if (!CharMapConfiguration::validItemSize(itemWidth, itemHeight) || !(pixelsWide > 0) || !(pixelsHigh > 0)) {
        return cells;
    }
    // Only whole cells count: an image 100 pixels wide with 32-pixel cells has 3 columns, and the
    // last 4 pixels are unused.
    const auto rows = static_cast<long>(std::floor(pixelsHigh / static_cast<float>(itemHeight)));
    const auto columns = static_cast<long>(std::floor(pixelsWide / static_cast<float>(itemWidth)));
    cells.reserve(static_cast<size_t>(rows * columns));
    for (long r = 0; r < rows; ++r) {
        for (long c = 0; c < columns; ++c) {
            // Codes run on across rows: with firstChar 32 and 3 columns, row 1, column 2 is 32 + 3
            // + 2 = 37.
            const int64_t code = int64_t(firstChar) + r * columns + c;
            cells.push_back(CharMapCell{static_cast<char32_t>(static_cast<uint32_t>(code)),
                                        static_cast<float>(itemWidth) * static_cast<float>(c) / contentScaleFactor,
                                        static_cast<float>(itemHeight) * static_cast<float>(r) / contentScaleFactor});
        }
    }
    return cells;
}

} // namespace kite
