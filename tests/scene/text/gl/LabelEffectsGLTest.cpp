// Label effects drawn on Mesa: shadow, outline, glow and a distance-field label scaled up,
// compared with pictures the test composes from the fonts' glyph images and the shaders'
// formulas.

#include "LabelGolden.h"

#include "scene/text/FontFreeType.h"
#include "scene/text/Label.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace kite;
using namespace labelgl;

namespace {

struct Glyph {
    std::vector<unsigned char> pixels; // one or two bytes a pixel
    int width = 0;
    int height = 0;
    int left = 0; // from the pen
    int top = 0;  // from the top of the line
};

// The glyphs of a text as the engine's font hands them to its atlas, placed on the pen.
class EngineText {
public:
    EngineText(float size, float outline, bool distanceField)
    {
        _font = FontFreeType::create(kDejaVu, size, GlyphCollection::DYNAMIC, nullptr, distanceField, outline);
        if (_font) {
            _font->retain();
        }
    }
    ~EngineText()
    {
        if (_font) {
            _font->release();
        }
    }
    bool ok() const { return _font != nullptr; }

    // Each glyph with its pen position; distance-field glyphs come as their fields.
    std::vector<std::pair<int, Glyph>> layout(const std::u32string& text)
    {
        std::vector<std::pair<int, Glyph>> out;
        int n = 0;
        std::unique_ptr<int[]> kerning(_font->getHorizontalKerningForTextUTF32(text, n));
        int pen = 0;
        const int bytes = _font->getOutlineSize() > 0 ? 2 : 1;
        for (size_t i = 0; i < text.size(); ++i) {
            Glyph g;
            long w = 0, h = 0;
            Rect rect;
            int advance = 0;
            unsigned char* bitmap = _font->getGlyphBitmap(text[i], w, h, rect, advance);
            g.left = int(rect.origin.x);
            g.top = _font->getFontAscender() + int(rect.origin.y);
            if (bitmap && w > 0 && h > 0) {
                if (_font->isDistanceFieldEnabled()) {
                    unsigned char* field = FontFreeType::buildDistanceField(bitmap, int(w), int(h));
                    g.width = int(w) + 6;
                    g.height = int(h) + 6;
                    g.left -= 3;
                    g.top -= 3;
                    g.pixels.assign(field, field + g.width * g.height);
                    free(field);
                } else {
                    g.width = int(w);
                    g.height = int(h);
                    g.pixels.assign(bitmap, bitmap + w * h * bytes);
                    if (bytes == 2) {
                        free(bitmap);
                    }
                }
            }
            out.emplace_back(pen, g);
            pen += advance + (kerning && i + 1 < text.size() ? kerning[i + 1] : 0);
        }
        return out;
    }
    int lineHeight() const { return _font->getFontMaxHeight() + 2 * int(_font->getOutlineSize()); }

private:
    FontFreeType* _font = nullptr;
};

void over(Rgba& d, Rgba c, float a)
{
    a = std::min(1.0f, std::max(0.0f, a));
    d.r = uint8_t(std::lround(d.r * (1 - a) + c.r * a));
    d.g = uint8_t(std::lround(d.g * (1 - a) + c.g * a));
    d.b = uint8_t(std::lround(d.b * (1 - a) + c.b * a));
}

float smoothstep(float e0, float e1, float x)
{
    const float t = std::min(1.0f, std::max(0.0f, (x - e0) / (e1 - e0)));
    return t * t * (3 - 2 * t);
}

class LabelEffectsGLTest : public LabelGoldenTest {
protected:
    Label* label(const std::string& text, float size)
    {
        Label* l = Label::createWithTTF(text, kDejaVu, size);
        EXPECT_NE(l, nullptr);
        l->setAnchorPoint(Vec2(0, 0));
        l->setPosition(20, 20);
        return l;
    }
};

} // namespace

TEST_F(LabelEffectsGLTest, ShadowIsTheTextInItsColourUnderTheText)
{
    ReferenceFace face(kDejaVu, 32);
    ASSERT_TRUE(face.ok());
    Label* l = label("Shade", 32);
    l->enableShadow(Color4B(255, 0, 0, 255), Size(3, -3));
    Picture expected = black();
    const int top = H - 20 - face.lineHeight();
    face.draw(expected, U"Shade", 23, top + 3, Rgba{255, 0, 0, 255});
    face.draw(expected, U"Shade", 20, top, Rgba{255, 255, 255, 255});
    // Tolerance 3: two blended passes, each rounded by the GL.
    EXPECT_TRUE(matches(draw(l), expected, 3, "shadow"));
}

TEST_F(LabelEffectsGLTest, OutlineIsDrawnAroundAndUnderTheText)
{
    EngineText text(32, 2, false);
    ASSERT_TRUE(text.ok());
    Label* l = label("Ring", 32);
    l->enableOutline(Color4B(0, 0, 255, 255), 2);
    const Size size = l->getContentSize();
    EXPECT_EQ(size.height, float(text.lineHeight()));

    Picture expected = black();
    const int top = H - 20 - text.lineHeight();
    const auto glyphs = text.layout(U"Ring");
    // The outline pass first, everywhere, then the text pass (outline in the first byte).
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [pen, g] : glyphs) {
            for (int y = 0; y < g.height; ++y) {
                for (int x = 0; x < g.width; ++x) {
                    const float outline = g.pixels[size_t(y * g.width + x) * 2] / 255.0f;
                    const float glyph = g.pixels[size_t(y * g.width + x) * 2 + 1] / 255.0f;
                    Rgba& d = expected.at(20 + pen + g.left + x, top + g.top + y);
                    if (pass == 0) {
                        over(d, Rgba{0, 0, 255, 255}, outline * (1 - glyph));
                    } else {
                        over(d, Rgba{255, 255, 255, 255}, glyph);
                    }
                }
            }
        }
    }
    EXPECT_TRUE(matches(draw(l), expected, 4, "outline"));
}

TEST_F(LabelEffectsGLTest, GlowSurroundsTheDistanceFieldText)
{
    EngineText text(32, 0, true);
    ASSERT_TRUE(text.ok());
    Label* l = label("Glow", 32);
    l->enableGlow(Color4B(255, 255, 0, 255));
    ASSERT_EQ(l->getLabelEffectType(), LabelEffect::GLOW);

    Picture expected = black();
    const int top = H - 20 - text.lineHeight();
    for (const auto& [pen, g] : text.layout(U"Glow")) {
        for (int y = 0; y < g.height; ++y) {
            for (int x = 0; x < g.width; ++x) {
                const float dist = g.pixels[size_t(y * g.width + x)] / 255.0f;
                const float alpha = smoothstep(0.46f, 0.54f, dist);
                const float mu = smoothstep(0.5f, 1.0f, std::sqrt(dist));
                const Rgba colour{255, 255, uint8_t(std::lround(255 * alpha)), 255};
                over(expected.at(20 + pen + g.left + x, top + g.top + y), colour, std::max(alpha, mu));
            }
        }
    }
    // Tolerance 6 and a few outliers: the field goes through an 8-bit texture and a steep
    // smoothstep.
    EXPECT_TRUE(matches(draw(l), expected, 6, "glow", 40));
}

TEST_F(LabelEffectsGLTest, DistanceFieldTextStaysSharpScaledUp)
{
    EngineText text(20, 0, true);
    ASSERT_TRUE(text.ok());
    Label* l = Label::create();
    TTFConfig config(kDejaVu, 20, GlyphCollection::DYNAMIC, nullptr, true);
    ASSERT_TRUE(l->setTTFConfig(config));
    l->setString("Tex");
    l->setAnchorPoint(Vec2(0, 0));
    l->setScale(3);
    l->setPosition(20, 20);
    const Picture actual = draw(l);

    // Each output pixel samples the field of its glyph's cell (the field one texel inside a
    // zero border) bilinearly, as the GL does three times magnified, and the shader's
    // smoothstep turns the distance into coverage.
    const float lineTop = float(H - 20) - 3 * l->getContentSize().height;
    Picture expected = black();
    for (const auto& [pen, g] : text.layout(U"Tex")) {
        const int cellW = g.width + 2;
        const int cellH = g.height + 2;
        auto texel = [&](int x, int y) {
            x -= 1;
            y -= 1;
            return (x < 0 || y < 0 || x >= g.width || y >= g.height) ? 0.0f : g.pixels[size_t(y * g.width + x)] / 255.0f;
        };
        const float cellLeft = 20 + 3.0f * float(pen + g.left - 1);
        const float cellTop = lineTop + 3.0f * float(g.top - 1);
        for (int py = int(cellTop); py < int(cellTop + 3.0f * float(cellH)); ++py) {
            for (int px = int(cellLeft); px < int(cellLeft + 3.0f * float(cellW)); ++px) {
                if (px < 0 || py < 0 || px >= W || py >= H) {
                    continue;
                }
                const float u = (float(px) + 0.5f - cellLeft) / 3 - 0.5f;
                const float v = (float(py) + 0.5f - cellTop) / 3 - 0.5f;
                const int x0 = int(std::floor(u));
                const int y0 = int(std::floor(v));
                const float fx = u - float(x0);
                const float fy = v - float(y0);
                auto clampX = [&](int x) { return std::min(std::max(x, 0), cellW - 1); };
                auto clampY = [&](int y) { return std::min(std::max(y, 0), cellH - 1); };
                const float d = (texel(clampX(x0), clampY(y0)) * (1 - fx) + texel(clampX(x0 + 1), clampY(y0)) * fx) * (1 - fy) +
                                (texel(clampX(x0), clampY(y0 + 1)) * (1 - fx) + texel(clampX(x0 + 1), clampY(y0 + 1)) * fx) * fy;
                over(expected.at(px, py), Rgba{255, 255, 255, 255}, smoothstep(0.46f, 0.54f, d));
            }
        }
    }
    EXPECT_GT(lit(actual, [](const Rgba& c) { return c.r > 200; }), 400);
    // Tolerance 40 with a few outliers: the GL's bilinear weights have a few bits only, and the
    // smoothstep makes a small error in the distance a large one in the colour; a scaled-up
    // bitmap instead of a field would miss along every edge.
    EXPECT_TRUE(matches(actual, expected, 40, "df-scaled", 60));
}
