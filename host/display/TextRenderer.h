#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The platform's fonts and text drawing, over fontconfig and FreeType: what the phone's font,
// attributed-string and bitmap-context services give the engine's system-font labels. Latin
// text only: no shaping, no bidirectional runs. Main thread only.
namespace host::text {

// A face at a size in pixels (callers scale points to pixels themselves).
class Font {
public:
    // The installed font whose family or PostScript name is `name` (case-insensitive); the
    // standard names also accept their metric-compatible families (Helvetica: Nimbus Sans,
    // Liberation Sans, ...). Null when there is none: fontconfig always answers something, so
    // its answer is checked.
    static std::shared_ptr<Font> named(const std::string& name, double size);
    // HOST_SYSTEM_FONT (a fontconfig pattern), "sans-serif" by default. Null without fonts.
    static std::shared_ptr<Font> system(double size);
    // The system face in bold when one is installed under the usual PostScript name, else the
    // regular one.
    static std::shared_ptr<Font> boldSystem(double size);

    double pointSize() const { return _size; }
    std::shared_ptr<Font> withSize(double size) const;
    const std::string& family() const { return _family; }
    const std::string& file() const { return _file; }

    struct Face;
    Font(std::shared_ptr<Face> face, std::string family, std::string file, double size);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    struct Sized;
    Sized& sized() const { return *_sized; }

private:
    std::shared_ptr<Face> _face;
    std::string _family;
    std::string _file;
    double _size;
    std::unique_ptr<Sized> _sized;
};

struct Attributes {
    std::shared_ptr<Font> font;
    float color[4] = {0, 0, 0, 1}; // straight RGBA, 0 to 1
    int alignment = 0;             // 0 left, 1 centre, 2 right
    double lineSpacing = 0;        // pixels added between lines
    double strokeWidth = 0;        // percent of the font size; above 0 the text is stroked, not filled
    float strokeColor[4] = {0, 0, 0, 1};
};

// Other fontconfig users (GTK) still hold its caches at exit: fontconfig is then left alone.
void keepFontconfigAtExit();

// UTF-8 to code points; a broken sequence stands for one replacement character and costs one
// byte.
std::u32string utf32(const std::string& utf8);

struct Extent {
    double width = 0;
    double height = 0;
};

// The laid-out size of the text: lines break at line feeds, at spaces and after hyphens so as
// to stay within the constraint's width (a word wider than it breaks between characters); the
// height is that of the lines, at most the constraint's height.
Extent boundingRect(const std::u32string& text, const Attributes& attributes, Extent constraint);
// The size without wrapping: lines only at line feeds.
Extent suggestFrameSize(const std::u32string& text, const Attributes& attributes, Extent constraint);

// A drawing target over W x H pixels of premultiplied RGBA (R, G, B, A in memory), rows top
// to bottom; coordinates have their origin at the top left.
class BitmapContext {
public:
    static constexpr int kMaxSide = 16384;
    // Null for sizes of 0 or beyond kMaxSide pixels a side.
    static std::unique_ptr<BitmapContext> create(uint8_t* pixels, int width, int height);

    // Lays the text out within the rectangle's width and draws the lines that start inside it.
    void drawText(const std::u32string& text, const Attributes& attributes, double x, double y, double width,
                  double height);

private:
    BitmapContext(uint8_t* pixels, int width, int height) : _pixels(pixels), _width(width), _height(height) {}
    void blend(const uint8_t* coverage, int pitch, int w, int h, int left, int top, const float color[4]);

    uint8_t* _pixels;
    int _width;
    int _height;
};

} // namespace host::text
