/*
 * Finds installed fonts through fontconfig, opens them with FreeType, and lays out, measures and
 * draws text into RGBA pixels. A font name or the system pattern becomes a Match, openFace() turns
 * that into a Face shared by the Fonts on the same file, and each Font adds its own FT_Size and
 * glyph advances in Sized. Measuring and drawing both go through layout() and breakParagraph(), so
 * for the same width they agree on the lines. Because several Fonts can share one FT_Face, a size
 * has to be activated before FreeType loads glyphs or kerning from it. The caches are plain
 * statics and maps without locks.
 */
#include "host/display/TextRenderer.h"

#include "host/app/AppSettings.h"
#include "host/app/Log.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_SIZES_H
#include FT_STROKER_H

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cmath>
#include <map>
#include <unordered_map>

namespace host::text {

namespace {

// Upper bound for a Font's size in pixels; in 26.6 units it is 4096 * 64 = 262144, well inside
// FreeType's range.
constexpr double kMaxFontSize = 4096;

// FreeType starts on the first call. A failure is kept as null and not retried, so callers test
// the result before use.
FT_Library library()
{
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l)) {
            log("host: FreeType does not start");
            return static_cast<FT_Library>(nullptr);
        }
        return l;
    }();
    return lib;
}

// Read inside the exit handler rather than when it is registered, so setting it still works after
// fontconfig has started.
bool s_keepFontconfig = false;

// Gate for the font lookups: the static runs FcInit once, remembers the outcome and registers the
// exit handler a single time.
bool fontconfigReady()
{
    static const bool ready = [] {
        if (FcInit() != FcTrue) {
            log("host: fontconfig does not start");
            return false;
        }
        // What fontconfig holds goes at exit, so leak checks see only ours.
        std::atexit([] {
            if (!s_keepFontconfig) {
                FcFini();
            }
        });
        return true;
    }();
    return ready;
}

std::string lower(std::string s)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // UTF-8 bytes would be where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// fontconfig's metric aliases of the standard phone font names.
const std::map<std::string, std::vector<std::string>>& metricAliases()
{
    // Keys are the names asked for, values the families accepted in their place. All are lower
    // case because they are compared with the output of lower().
    static const std::map<std::string, std::vector<std::string>> aliases = {
        {"helvetica", {"nimbus sans", "nimbus sans l", "tex gyre heros", "arial", "liberation sans", "arimo", "albany"}},
        {"arial", {"liberation sans", "arimo", "albany", "helvetica", "nimbus sans", "nimbus sans l"}},
        {"times", {"nimbus roman", "nimbus roman no9 l", "tex gyre termes", "times new roman", "liberation serif",
                   "tinos", "thorndale"}},
        {"times new roman", {"liberation serif", "tinos", "thorndale", "times", "nimbus roman"}},
        {"courier", {"nimbus mono ps", "nimbus mono", "tex gyre cursor", "courier new", "liberation mono",
                     "cousine", "cumberland"}},
        {"courier new", {"liberation mono", "cousine", "cumberland", "courier", "nimbus mono ps"}},
    };
    return aliases;
}

// Collects every value a pattern holds for one property, in lower case. A font can carry several
// family names, so the index runs until fontconfig reports no further match.
std::vector<std::string> strings(FcPattern* pattern, const char* object)
{
    std::vector<std::string> out;
    FcChar8* value = nullptr;
    for (int i = 0; FcPatternGetString(pattern, object, i, &value) == FcResultMatch; ++i) {
        out.push_back(lower(reinterpret_cast<const char*>(value)));
    }
    return out;
}

struct Match {
    std::string file;
    int index = 0;
    std::string family;
};

// Copies the strings out, since they belong to the pattern and bestMatch() destroys it straight
// afterwards. Only a missing file name is a failure; a missing index means face 0 and a missing
// family an empty name.
bool matchOf(FcPattern* found, Match& out)
{
    FcChar8* file = nullptr;
    if (FcPatternGetString(found, FC_FILE, 0, &file) != FcResultMatch) {
        return false;
    }
    out.file = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(found, FC_INDEX, 0, &out.index) != FcResultMatch) {
        out.index = 0;
    }
    FcChar8* family = nullptr;
    out.family = FcPatternGetString(found, FC_FAMILY, 0, &family) == FcResultMatch
                     ? reinterpret_cast<const char*>(family)
                     : std::string();
    return true;
}

// fontconfig's best match for a pattern; accept() decides whether it is the font asked for.
template <typename Accept>
bool bestMatch(FcPattern* pattern, Match& out, Accept accept)
{
    // Both substitutions must come before FcFontMatch, which expects a pattern completed by the
    // configuration and the defaults. This function takes over `pattern` and destroys it on every
    // path, so callers must not use it again.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, pattern, &result);
    bool ok = false;
    if (found) {
        // accept() goes first, so a refused font leaves `out` untouched for the next attempt.
        ok = accept(found) && matchOf(found, out);
        FcPatternDestroy(found);
    }
    FcPatternDestroy(pattern);
    return ok;
}

bool findNamed(const std::string& name, Match& out)
{
    if (!fontconfigReady() || name.empty()) {
        return false;
    }
    const std::string wanted = lower(name);
    FcPattern* byFamily = FcPatternCreate();
    FcPatternAddString(byFamily, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    // The font found counts when the wanted name is one of its families or PostScript names, or
    // when one of those is a listed alias. Asking for "Arial" thus accepts "Liberation Sans", but
    // not an unrelated fallback family.
    const bool family = bestMatch(byFamily, out, [&](FcPattern* found) {
        std::vector<std::string> names = strings(found, FC_FAMILY);
        const std::vector<std::string> postscript = strings(found, FC_POSTSCRIPT_NAME);
        names.insert(names.end(), postscript.begin(), postscript.end());
        if (std::find(names.begin(), names.end(), wanted) != names.end()) {
            return true;
        }
        auto aliases = metricAliases().find(wanted);
        if (aliases == metricAliases().end()) {
            return false;
        }
        for (const std::string& n : names) {
            if (std::find(aliases->second.begin(), aliases->second.end(), n) != aliases->second.end()) {
                return true;
            }
        }
        return false;
    });
    if (family) {
        return true;
    }
    // Second attempt for names such as "LiberationSans-Bold", which a family search may answer
    // with some other font. Aliases do not count here: the PostScript name itself must be equal,
    // apart from case.
    FcPattern* byPostScript = FcPatternCreate();
    FcPatternAddString(byPostScript, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(name.c_str()));
    return bestMatch(byPostScript, out, [&](FcPattern* found) {
        const std::vector<std::string> postscript = strings(found, FC_POSTSCRIPT_NAME);
        return std::find(postscript.begin(), postscript.end(), wanted) != postscript.end();
    });
}

bool findSystem(Match& out)
{
    if (!fontconfigReady()) {
        return false;
    }
    const std::string systemFont = setting("HOST_SYSTEM_FONT", "sans-serif");
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(systemFont.c_str()));
    if (!pattern) {
        return false;
    }
    // Any answer will do, as the setting is a pattern such as "sans-serif" and not the name of one
    // font.
    return bestMatch(pattern, out, [](FcPattern*) { return true; });
}

constexpr size_t npos = std::u32string::npos;

} // namespace

// Owns the FT_Face. Fonts hold it through shared_ptr, so the file stays open until the last Font
// on it is gone.
struct Font::Face {
    FT_Face face = nullptr;
    ~Face()
    {
        if (face) {
            FT_Done_Face(face);
        }
    }
};

// One Font's state on a shared face. `face` is borrowed from Font::Face, `size` is released by
// ~Font, and while `valid` is false layout() returns no lines.
struct Font::Sized {
    FT_Face face = nullptr;
    FT_Size size = nullptr;
    bool valid = false;
    double ascender = 0;
    double lineHeight = 0; // ascender - descender + line gap
    struct GlyphInfo {
        FT_UInt index;
        FT_Pos advance; // 26.6
    };
    std::unordered_map<char32_t, GlyphInfo> glyphs;

    // Makes this size the face's current one. Another Font on the same face may have activated its
    // own since, and FreeType would then give glyphs of the wrong size.
    void activate() const { FT_Activate_Size(size); }

    // Looks up index and advance once per character and caches them. The reference stays good
    // while more glyphs are added, because unordered_map does not move its elements on a rehash.
    const GlyphInfo& glyph(char32_t c)
    {
        auto it = glyphs.find(c);
        if (it != glyphs.end()) {
            return it->second;
        }
        activate();
        // A character the font lacks gets index 0, the missing-glyph shape, and takes up that
        // glyph's advance. If loading fails, the advance stays 0 and is cached as such.
        GlyphInfo info{FT_Get_Char_Index(face, c), 0};
        if (FT_Load_Glyph(face, info.index, FT_LOAD_DEFAULT) == 0) {
            info.advance = face->glyph->advance.x;
        }
        return glyphs.emplace(c, info).first->second;
    }

    FT_Pos kerning(FT_UInt left, FT_UInt right) const
    {
        // Index 0 as `left` is how callers mark the start of a line, so the first glyph gets no
        // kerning; missing glyphs get none either.
        if (!left || !right || !FT_HAS_KERNING(face)) {
            return 0;
        }
        FT_Vector delta{0, 0};
        activate();
        return FT_Get_Kerning(face, left, right, FT_KERNING_DEFAULT, &delta) ? 0 : delta.x;
    }
};

namespace {

std::shared_ptr<Font::Face> openFace(const Match& match)
{
    // Weak pointers let a face close when no Font uses it, while Fonts made in the meantime share
    // the open one. The key includes the index because one file can hold several faces.
    static std::map<std::pair<std::string, int>, std::weak_ptr<Font::Face>> faces;
    auto key = std::make_pair(match.file, match.index);
    if (auto existing = faces[key].lock()) {
        return existing;
    }
    if (!library()) {
        return nullptr;
    }
    auto face = std::make_shared<Font::Face>();
    if (FT_New_Face(library(), match.file.c_str(), match.index, &face->face)) {
        face->face = nullptr;
        log("host: cannot open the font file %s", match.file.c_str());
        return nullptr;
    }
    // glyph() looks characters up by code point, which needs the Unicode character map.
    FT_Select_Charmap(face->face, FT_ENCODING_UNICODE);
    faces[key] = face;
    return face;
}

std::shared_ptr<Font> fontFor(const Match& match, double size)
{
    std::shared_ptr<Font::Face> face = openFace(match);
    if (!face) {
        return nullptr;
    }
    return std::make_shared<Font>(face, match.family, match.file, size);
}

// A line is the half-open range [begin, end) of indices into the text, without the spaces or line
// feed at which it was broken.
struct Line {
    size_t begin;
    size_t end;
    double width; // pixels, trailing spaces left out
};

// Greedy breaking of one paragraph [begin, end) at maxWidth (0: no limit).
void breakParagraph(const std::u32string& text, size_t begin, size_t end, Font::Sized& f, double maxWidth,
                    std::vector<Line>& lines)
{
    // Each turn of the outer loop lays out one line from `start`. Positions are summed in
    // FreeType's 26.6 units and divided by 64 only for comparing and storing, so rounding does not
    // build up.
    size_t start = begin;
    while (true) {
        FT_Pos pen = 0;
        FT_Pos inked = 0; // pen at the last character that is not a space
        FT_UInt previous = 0;
        // The latest place to break: the line would end at breakEnd with width breakWidth, and the
        // next one would begin at breakNext. npos means there is none yet.
        size_t breakEnd = npos;
        size_t breakNext = npos;
        FT_Pos breakWidth = 0;
        size_t i = start;
        bool broke = false;
        for (; i < end; ++i) {
            const char32_t c = text[i];
            const auto& g = f.glyph(c);
            const FT_Pos step = g.advance + f.kerning(previous, g.index);
            if (c == U' ') {
                // Only the first space of a run sets the line's end; later ones just move
                // breakNext. In "ab  cd" breakEnd stays 2 while breakNext goes to 4, so neither
                // line keeps the spaces. Spaces are not tested against maxWidth and may hang over
                // the edge.
                if (breakEnd == npos || breakNext != i) {
                    breakEnd = i;
                    breakWidth = inked;
                }
                breakNext = i + 1;
            } else if (maxWidth > 0 && i > start && (pen + step) / 64.0 > maxWidth + 1e-6) {
                if (breakEnd != npos) {
                    lines.push_back(Line{start, breakEnd, breakWidth / 64.0});
                    start = breakNext;
                } else {
                    // A word with no place to break is cut before the character that does not fit.
                    // The `i > start` test above keeps at least one character on the line, so the
                    // loop advances even when maxWidth is narrower than a glyph.
                    lines.push_back(Line{start, i, inked / 64.0});
                    start = i;
                }
                broke = true;
                break;
            }
            pen += step;
            previous = g.index;
            if (c != U' ') {
                inked = pen;
            }
            // The hyphen stays on its line, so its own advance is part of breakWidth. It is
            // recorded only after it has passed the width test.
            if (c == U'-') {
                breakEnd = i + 1;
                breakNext = i + 1;
                breakWidth = pen;
            }
        }
        // The rest fits and ends the paragraph. An empty paragraph also arrives here and gives a
        // line of width 0, which keeps blank lines in the height.
        if (!broke) {
            lines.push_back(Line{start, end, inked / 64.0});
            return;
        }
        while (start < end && text[start] == U' ') {
            ++start;
        }
        if (start >= end) {
            return;
        }
    }
}

std::vector<Line> layout(const std::u32string& text, Font::Sized& f, double maxWidth)
{
    std::vector<Line> lines;
    if (text.empty() || !f.valid) {
        return lines;
    }
    // Each line feed ends a paragraph, and what follows is laid out even when empty: "a\n" gives
    // two lines, the second blank.
    size_t begin = 0;
    while (true) {
        const size_t lf = text.find(U'\n', begin);
        const size_t end = lf == npos ? text.size() : lf;
        breakParagraph(text, begin, end, f, maxWidth, lines);
        if (lf == npos) {
            break;
        }
        begin = lf + 1;
    }
    return lines;
}

Extent measure(const std::vector<Line>& lines, const Font::Sized& f, double lineSpacing, double maxHeight)
{
    Extent e;
    for (const Line& l : lines) {
        e.width = std::max(e.width, l.width);
    }
    // Spacing goes between lines only: three lines of height 20 with spacing 4 give 3 * 20 + 2 * 4
    // = 68. A maxHeight of 0 means no limit.
    if (!lines.empty()) {
        e.height = static_cast<double>(lines.size()) * f.lineHeight +
                   static_cast<double>(lines.size() - 1) * lineSpacing;
    }
    if (maxHeight > 0) {
        e.height = std::min(e.height, maxHeight);
    }
    return e;
}

} // namespace

Font::Font(std::shared_ptr<Face> face, std::string family, std::string file, double size)
    : _face(std::move(face)), _family(std::move(family)), _file(std::move(file)), _size(size),
      _sized(std::make_unique<Sized>())
{
    _sized->face = _face->face;
    // The range test is written in the positive so that NaN fails it too. On failure the Font
    // still exists, but `valid` stays false and it measures as empty and draws nothing.
    if (!(size >= 1 && size <= kMaxFontSize) || FT_New_Size(_face->face, &_sized->size)) {
        _sized->size = nullptr;
        return;
    }
    // FT_Set_Char_Size changes the face's active size, so without this call it would resize
    // another Font sharing the face.
    FT_Activate_Size(_sized->size);
    // At 72 dpi a point is a pixel, so the size is in pixels: 17 becomes 17 * 64 = 1088 in 26.6
    // units.
    if (FT_Set_Char_Size(_face->face, 0, static_cast<FT_F26Dot6>(std::lround(size * 64)), 72, 72) == 0) {
        const FT_Size_Metrics& m = _face->face->size->metrics;
        _sized->ascender = m.ascender / 64.0;
        _sized->lineHeight = m.height / 64.0;
        _sized->valid = true;
    }
}

Font::~Font()
{
    // The size belongs to the face and must go first. The destructor body runs before `_face` is
    // released, which may close the face.
    if (_sized->size) {
        FT_Done_Size(_sized->size);
    }
}

std::shared_ptr<Font> Font::named(const std::string& name, double size)
{
    Match match;
    return findNamed(name, match) ? fontFor(match, size) : nullptr;
}

std::shared_ptr<Font> Font::system(double size)
{
    Match match;
    return findSystem(match) ? fontFor(match, size) : nullptr;
}

std::shared_ptr<Font> Font::boldSystem(double size)
{
    std::shared_ptr<Font> regular = system(size);
    if (!regular) {
        return nullptr;
    }
    // Builds the PostScript name from the family by dropping spaces: "Liberation Sans" becomes
    // "LiberationSans-Bold".
    std::string postscript = regular->family();
    postscript.erase(std::remove(postscript.begin(), postscript.end(), ' '), postscript.end());
    std::shared_ptr<Font> bold = named(postscript + "-Bold", size);
    return bold ? bold : regular;
}

void keepFontconfigAtExit()
{
    s_keepFontconfig = true;
}

std::u32string utf32(const std::string& utf8)
{
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        // The lead byte gives the number of continuation bytes and the top bits of the code point;
        // each continuation byte adds six more. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
        const auto lead = static_cast<unsigned char>(utf8[i]);
        size_t extra = 0;
        char32_t c = lead;
        if (lead >= 0xF0 && lead < 0xF8) {
            extra = 3;
            c = lead & 0x07;
        } else if (lead >= 0xE0) {
            extra = 2;
            c = lead & 0x0F;
        } else if (lead >= 0xC0) {
            extra = 1;
            c = lead & 0x1F;
        }
        // Refuses stray continuation bytes, leads from 0xF8 up, and sequences cut off by the end
        // of the string; this length test also keeps the loop below within bounds.
        bool valid = lead < 0x80 || (lead >= 0xC0 && lead < 0xF8 && i + extra < utf8.size());
        for (size_t k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        out.push_back(valid ? c : U'\uFFFD');
        i += valid ? extra + 1 : 1;
    }
    return out;
}

std::shared_ptr<Font> Font::withSize(double size) const
{
    // Reuses the open face and needs no new fontconfig lookup; only the FT_Size and the glyph
    // cache are new.
    return std::make_shared<Font>(_face, _family, _file, size);
}

Extent boundingRect(const std::u32string& text, const Attributes& attributes, Extent constraint)
{
    if (!attributes.font) {
        return Extent{};
    }
    Font::Sized& f = attributes.font->sized();
    // A constraint of 0 in either direction means no limit there.
    return measure(layout(text, f, constraint.width), f, attributes.lineSpacing, constraint.height);
}

Extent suggestFrameSize(const std::u32string& text, const Attributes& attributes, Extent constraint)
{
    if (!attributes.font) {
        return Extent{};
    }
    Font::Sized& f = attributes.font->sized();
    // Lays out with no width limit, then cuts only the reported width; the line count, and so the
    // height, does not depend on constraint.width.
    Extent e = measure(layout(text, f, 0), f, attributes.lineSpacing, constraint.height);
    e.width = std::min(e.width, constraint.width);
    return e;
}

std::unique_ptr<BitmapContext> BitmapContext::create(uint8_t* pixels, int width, int height)
{
    // The context borrows `pixels`: the caller keeps at least width * height * 4 bytes alive for
    // as long as it draws.
    if (!pixels || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        return nullptr;
    }
    return std::unique_ptr<BitmapContext>(new BitmapContext(pixels, width, height));
}

// Source-over of one colour through a coverage mask, into premultiplied pixels.
void BitmapContext::blend(const uint8_t* coverage, int pitch, int w, int h, int left, int top, const float color[4])
{
    // Clips pixel by pixel, so glyphs may lie partly or wholly outside the target, with negative
    // `left` or `top`.
    for (int y = 0; y < h; ++y) {
        const int py = top + y;
        if (py < 0 || py >= _height) {
            continue;
        }
        for (int x = 0; x < w; ++x) {
            const int px = left + x;
            if (px < 0 || px >= _width) {
                continue;
            }
            const float a = color[3] * coverage[y * pitch + x] / 255.0f;
            if (a <= 0) {
                continue;
            }
            uint8_t* d = _pixels + (static_cast<size_t>(py) * _width + px) * 4;
            for (int c = 0; c < 3; ++c) {
                // `color` is straight, so it is multiplied by `a` here, while the stored pixel is
                // already premultiplied. White at coverage 128 over opaque black gives a = 0.502,
                // colour 128 and alpha 255.
                d[c] = static_cast<uint8_t>(std::lround(color[c] * a * 255.0f + d[c] * (1.0f - a)));
            }
            d[3] = static_cast<uint8_t>(std::lround(a * 255.0f + d[3] * (1.0f - a)));
        }
    }
}

void BitmapContext::drawText(const std::u32string& text, const Attributes& attributes, double x, double y,
                             double width, double height)
{
    if (!attributes.font || !library()) {
        return;
    }
    Font::Sized& f = attributes.font->sized();
    const std::vector<Line> lines = layout(text, f, width);
    FT_Stroker stroker = nullptr;
    const bool stroke = attributes.strokeWidth > 0;
    if (stroke) {
        // strokeWidth is a percentage and the stroker wants a radius, hence 100 * 2. A 20 pixel
        // font at 5 percent has a 1 pixel stroke and a radius of 0.5, or 32 in 26.6 units.
        const double radius = attributes.strokeWidth * attributes.font->pointSize() / 200.0;
        if (FT_Stroker_New(library(), &stroker)) {
            return;
        }
        FT_Stroker_Set(stroker, static_cast<FT_Fixed>(radius * 64), FT_STROKER_LINECAP_ROUND,
                       FT_STROKER_LINEJOIN_ROUND, 0);
    }
    for (size_t n = 0; n < lines.size(); ++n) {
        const double lineTop = y + static_cast<double>(n) * (f.lineHeight + attributes.lineSpacing);
        // Lines run downwards, so the first one starting below the rectangle ends the drawing. A
        // line that starts inside is drawn whole, even where it reaches past the bottom.
        if (lineTop >= y + height) {
            break;
        }
        const Line& line = lines[n];
        double startX = x;
        // Uses the width without trailing spaces, so they do not shift the text. A line of 40 in a
        // width of 100 starts 30 in when centred and 60 in when right-aligned.
        if (attributes.alignment == 1) {
            startX += (width - line.width) / 2;
        } else if (attributes.alignment == 2) {
            startX += width - line.width;
        }
        const int baseline = static_cast<int>(std::lround(lineTop + f.ascender));
        FT_Pos pen = 0;
        FT_UInt previous = 0;
        for (size_t i = line.begin; i < line.end; ++i) {
            const auto g = f.glyph(text[i]);
            pen += f.kerning(previous, g.index);
            previous = g.index;
            // Only the drawing position is rounded to a whole pixel; the pen keeps its fractions,
            // so the glyphs follow the measured width.
            const int originX = static_cast<int>(std::lround(startX + pen / 64.0));
            pen += g.advance;
            // Needed even right after glyph(), which does not activate the size when it answers
            // from its cache.
            f.activate();
            if (FT_Load_Glyph(f.face, g.index, FT_LOAD_DEFAULT)) {
                continue;
            }
            FT_Glyph glyph = nullptr;
            // Takes a copy out of the face's glyph slot, which the next load overwrites. Each path
            // below has to release it.
            if (FT_Get_Glyph(f.face->glyph, &glyph)) {
                continue;
            }
            // With the last argument 1, success replaces the glyph by its stroked form and frees
            // the old one; on failure the old one is still ours to free. Glyphs without an outline
            // skip stroking and are drawn as they are, in strokeColor.
            if (stroke && glyph->format == FT_GLYPH_FORMAT_OUTLINE && FT_Glyph_Stroke(&glyph, stroker, 1)) {
                FT_Done_Glyph(glyph);
                continue;
            }
            if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0) {
                auto* bitmapGlyph = reinterpret_cast<FT_BitmapGlyph>(glyph);
                const FT_Bitmap& b = bitmapGlyph->bitmap;
                // blend() reads one coverage byte per pixel, so bitmaps in other pixel modes are
                // not drawn.
                if (b.pixel_mode == FT_PIXEL_MODE_GRAY && b.buffer) {
                    blend(b.buffer, b.pitch, static_cast<int>(b.width), static_cast<int>(b.rows),
                          originX + bitmapGlyph->left, baseline - bitmapGlyph->top,
                          stroke ? attributes.strokeColor : attributes.color);
                }
            }
            // Frees the bitmap glyph after a successful conversion, or the unconverted glyph after
            // a failed one.
            FT_Done_Glyph(glyph);
        }
    }
    if (stroker) {
        FT_Stroker_Done(stroker);
    }
}

} // namespace host::text
