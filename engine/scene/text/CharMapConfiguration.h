#pragma once

#include "foundation/Value.h"

#include <string>
#include <vector>

namespace kite {

// What a character-map font is made of, before its texture is loaded: the cell image, the cell
// size in pixels and the code of the top-left cell. Cells of zero (or negative) size are
// refused, since the grid is the image size divided by them.
struct CharMapConfiguration {
    std::string textureFilename; // resolved against the property list's directory
    int itemWidth = 0;
    int itemHeight = 0;
    int firstChar = 0;

    // The property list's "textureFilename", "itemWidth", "itemHeight" and "firstChar" (absent
    // keys read 0). False, with a log line, when the cells have no size.
    static bool readFile(const std::string& plistFile, CharMapConfiguration& out);
    static bool fromValueMap(const ValueMap& dict, const std::string& directory, CharMapConfiguration& out);
    static bool validItemSize(int itemWidth, int itemHeight);
};

// One cell of the grid: its character code and its top-left corner in points.
struct CharMapCell {
    char32_t code;
    float u;
    float v;
};

// The cells of an image of that size in pixels, row by row; empty for cells without a size.
std::vector<CharMapCell> layoutCharMapCells(float pixelsWide, float pixelsHigh, int itemWidth, int itemHeight,
                                            int firstChar, float contentScaleFactor);

} // namespace kite
