#pragma once

#include "foundation/Geometry.h"

#include <string>

namespace kite {

class Image;

// Reads the stretchable region of a ".9.png" image from its marker pixels: a run of opaque
// pixels in the frame's top row gives the horizontal stretch, a run in its left column the
// vertical one. Images come from downloaded packs, so every read stays inside the image:
// the frame is clipped to it and each walk stops at its edge. Main thread only.
class NinePatchImageParser {
public:
    // Longer than ".9.png" and ending in it (case-sensitive).
    static bool isNinePatchImage(const std::string& filepath);

    NinePatchImageParser();
    // The image is not retained; the frame is in pixels within it.
    NinePatchImageParser(Image* image, const Rect& frame, bool rotated);
    virtual ~NinePatchImageParser();

    void setSpriteFrameInfo(Image* image, const Rect& frameRect, bool rotated);

    // In points (pixels over the content scale factor). Only images with an alpha channel
    // (RGBA8888 or AI88 pixels) carry markers; for others the insets are empty (logged).
    Rect parseCapInset() const;

private:
    struct Margin {
        int start;
        int end;
    };
    // Alpha of the image pixel, or -1 outside the image.
    int alphaAt(int x, int y) const;
    Margin walk(int x0, int y0, int dx, int dy, int length) const;
    Margin parseHorizontalMargin() const;
    Margin parseVerticalMargin() const;

    Image* _image = nullptr;
    Rect _imageFrame;
    bool _isRotated = false;
};

} // namespace kite
