#pragma once

// The texture the sprite-sheet fuzzer reads every sheet over, shared with its seed writer so
// that the seeds' frames lie inside it.

#include "tests/platform/ImageFixtures.h"

namespace sheetfuzz {

constexpr int kTextureSize = 32;
// The ".9.png" frames' region: a 16 x 16 square at the top left whose top row and left
// column carry opaque markers over pixels 5 to 10.
constexpr int kNinePatchSize = 16;

// RGBA, top row first: the nine-patch square, three opaque colour squares beside and below it.
inline fixtures::Bytes texturePng()
{
    fixtures::Bytes rgba(static_cast<size_t>(kTextureSize) * kTextureSize * 4);
    for (int y = 0; y < kTextureSize; ++y) {
        for (int x = 0; x < kTextureSize; ++x) {
            unsigned char* p = &rgba[(static_cast<size_t>(y) * kTextureSize + x) * 4];
            const bool inPatch = x < kNinePatchSize && y < kNinePatchSize;
            const bool border = inPatch && (x == 0 || y == 0);
            const bool marker = border && ((x >= 5 && x <= 10) || (y >= 5 && y <= 10));
            if (border) {
                p[3] = marker ? 255 : 0;
            } else {
                p[0] = static_cast<unsigned char>(x < kNinePatchSize ? 200 : 40);
                p[1] = static_cast<unsigned char>(y < kNinePatchSize ? 180 : 60);
                p[2] = static_cast<unsigned char>(inPatch ? 90 : 220);
                p[3] = 255;
            }
        }
    }
    return fixtures::encodePng(kTextureSize, kTextureSize, PNG_COLOR_TYPE_RGBA, 8, rgba);
}

} // namespace sheetfuzz
