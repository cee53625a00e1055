/*
 * Finds the stretchable region of a nine-patch image by following alpha changes along two lines of
 * its pixels. parseCapInset drives the work: it rejects images it cannot read, clips the frame,
 * has one walk made per axis, and turns the two runs into a rectangle divided by the content
 * scale. The margin methods and alphaAt use the image without a null check and rely on those tests
 * having passed. Nothing is cached, so each call reads the pixels again.
 */
#include "renderer/NinePatchImageParser.h"

#include "foundation/Log.h"
#include "platform/Image.h"
#include "renderer/RendererHooks.h"

#include <algorithm>
#include <cstdint>

namespace kite {

namespace {

constexpr const char kNinePatchSuffix[] = ".9.png";
// Less the terminating zero that sizeof counts.
constexpr size_t kNinePatchSuffixLength = sizeof(kNinePatchSuffix) - 1;

// Bytes per pixel and the alpha byte's offset; 0 for formats without alpha.
int alphaLayout(PixelFormat format, int* alphaOffset)
{
    switch (format) {
    case PixelFormat::RGBA8888:
        *alphaOffset = 3;
        return 4;
    case PixelFormat::AI88:
        *alphaOffset = 1;
        return 2;
    default:
        *alphaOffset = 0;
        return 0;
    }
}

// The part of a frame that lies inside the image, as edges rather than a size.
struct ClippedFrame {
    float left, bottom, right, top; // image pixels; "bottom" is the first row from the top
    bool empty;
};

// A rotated frame is stored turned in the image, so its width and height swap before the edges are
// computed. Each edge is then clamped: x 10 with extent 100 in an image 64 wide gives left 10 and
// right 64.
ClippedFrame clip(const Rect& frame, bool rotated, int width, int height)
{
    const float extentX = rotated ? frame.size.height : frame.size.width;
    const float extentY = rotated ? frame.size.width : frame.size.height;
    ClippedFrame clipped;
    clipped.left = std::clamp(frame.origin.x, 0.0f, static_cast<float>(width));
    clipped.right = std::clamp(frame.origin.x + extentX, 0.0f, static_cast<float>(width));
    clipped.bottom = std::clamp(frame.origin.y, 0.0f, static_cast<float>(height));
    clipped.top = std::clamp(frame.origin.y + extentY, 0.0f, static_cast<float>(height));
    // Written as negated comparisons so that a NaN edge also counts as empty; it would otherwise
    // reach the casts to int.
    clipped.empty = !(clipped.right > clipped.left) || !(clipped.top > clipped.bottom);
    return clipped;
}

} // namespace

bool NinePatchImageParser::isNinePatchImage(const std::string& filepath)
{
    // The length test comes first because the subtraction is unsigned and would wrap for a shorter
    // path.
    return filepath.size() > kNinePatchSuffixLength &&
           filepath.compare(filepath.size() - kNinePatchSuffixLength, kNinePatchSuffixLength, kNinePatchSuffix) == 0;
}

NinePatchImageParser::NinePatchImageParser() = default;

NinePatchImageParser::NinePatchImageParser(Image* image, const Rect& frame, bool rotated)
    : _image(image), _imageFrame(frame), _isRotated(rotated)
{
}

NinePatchImageParser::~NinePatchImageParser() = default;

void NinePatchImageParser::setSpriteFrameInfo(Image* image, const Rect& frameRect, bool rotated)
{
    _image = image;
    _imageFrame = frameRect;
    _isRotated = rotated;
}

// Callers use -1 as the stop signal, which cannot be confused with an alpha of 0 to 255. The
// format must have alpha, which parseCapInset makes sure of.
int NinePatchImageParser::alphaAt(int x, int y) const
{
    const int width = _image->getWidth();
    const int height = _image->getHeight();
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return -1;
    }
    int alphaOffset = 0;
    const int bytesPerPixel = alphaLayout(_image->getRenderFormat(), &alphaOffset);
    const size_t index = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                             static_cast<size_t>(bytesPerPixel) + static_cast<size_t>(alphaOffset);
    // The dimensions alone do not prove that the pixel is there; the buffer may be shorter than
    // they imply.
    if (index >= static_cast<size_t>(_image->getDataLen())) {
        return -1;
    }
    return _image->getData()[index];
}

// Steps from (x0, y0) by (dx, dy) and reports the marker run as offsets from that start, with the
// end exclusive. Alphas 0, 0, 255, 255, 255, 0 give start 2 and end 5, a run of 3 pixels.
NinePatchImageParser::Margin NinePatchImageParser::walk(int x0, int y0, int dx, int dy, int length) const
{
    Margin margin{0, 0};
    if (length < 0) {
        return margin;
    }
    // Comparing with the first pixel means that a run beginning right there causes no change, and
    // its start stays 0.
    int previous = alphaAt(x0, y0);
    if (previous < 0) {
        return margin;
    }
    // The walk takes one pixel past the frame, where the marker run normally ends.
    for (int i = 0; i <= length; ++i) {
        const int alpha = alphaAt(x0 + i * dx, y0 + i * dy);
        if (alpha < 0) {
            break;
        }
        if (alpha != previous) {
            // A change to zero ends the run and the walk, so later runs on the line are ignored; a
            // change to any other alpha sets the start.
            if (alpha == 0) {
                margin.end = i;
                return margin;
            }
            margin.start = i;
        }
        previous = alpha;
    }
    return margin;
}

NinePatchImageParser::Margin NinePatchImageParser::parseHorizontalMargin() const
{
    // The walk goes along the lowest y of the clipped frame, which is its top row in the image.
    const ClippedFrame frame = clip(_imageFrame, _isRotated, _image->getWidth(), _image->getHeight());
    const int x0 = static_cast<int>(frame.left);
    const int length = static_cast<int>(frame.right) - x0;
    return walk(x0, static_cast<int>(frame.bottom), 1, 0, length);
}

NinePatchImageParser::Margin NinePatchImageParser::parseVerticalMargin() const
{
    const ClippedFrame frame = clip(_imageFrame, _isRotated, _image->getWidth(), _image->getHeight());
    int column = static_cast<int>(frame.left);
    if (_isRotated) {
        column = static_cast<int>(_imageFrame.origin.x + _imageFrame.size.width - 1);
        // The column comes from the unclipped frame, so it is clamped into the image separately.
        column = std::clamp(column, 0, std::max(_image->getWidth() - 1, 0));
    }
    const int y0 = static_cast<int>(frame.bottom);
    const int length = static_cast<int>(frame.top) - y0;
    return walk(column, y0, 0, 1, length);
}

Rect NinePatchImageParser::parseCapInset() const
{
    // The width, height and data tests must precede the margin calls, which read pixels straight
    // away.
    if (!_image || !_image->getData() || _image->getWidth() <= 0 || _image->getHeight() <= 0) {
        return Rect();
    }
    int alphaOffset = 0;
    const int bytesPerPixel = alphaLayout(_image->getRenderFormat(), &alphaOffset);
    // Compressed data has no byte per pixel to index, so it is refused along with the formats
    // lacking alpha.
    if (bytesPerPixel == 0 || _image->isCompressed()) {
        log("NinePatchImageParser: pixel format %d carries no marker pixels; no cap insets",
            static_cast<int>(_image->getRenderFormat()));
        return Rect();
    }
    if (clip(_imageFrame, _isRotated, _image->getWidth(), _image->getHeight()).empty) {
        return Rect();
    }

    const Margin horizontal = parseHorizontalMargin();
    const Margin vertical = parseVerticalMargin();
    Rect insets;
    // In a rotated frame the image's columns run along the sprite's width, so the vertical walk
    // supplies x and width and the horizontal one y and height.
    if (_isRotated) {
        insets = Rect(static_cast<float>(vertical.end), _imageFrame.size.height - static_cast<float>(horizontal.end),
                      static_cast<float>(vertical.end - vertical.start),
                      static_cast<float>(horizontal.end - horizontal.start));
    } else {
        insets = Rect(static_cast<float>(horizontal.start), static_cast<float>(vertical.start),
                      static_cast<float>(horizontal.end - horizontal.start),
                      static_cast<float>(vertical.end - vertical.start));
    }
    // Runs are measured in pixels: at a scale of 2, a run from 10 to 30 becomes an origin of 5 and
    // a size of 10.
    const float scale = hookedContentScaleFactor();
    return Rect(insets.origin.x / scale, insets.origin.y / scale, insets.size.width / scale,
                insets.size.height / scale);
}

} // namespace kite
