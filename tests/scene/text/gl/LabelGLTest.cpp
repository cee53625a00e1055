// TrueType labels drawn on Mesa, compared with pictures the test draws from FreeType's own
// glyph bitmaps: each alignment in a box, wrapped, clipped to the box and shrunk to it.

#include "LabelGolden.h"

#include "scene/text/Label.h"

#include <string>
#include <vector>

using namespace kite;
using namespace labelgl;

namespace {

class LabelGLTest : public LabelGoldenTest {
protected:
    // The label with its box's bottom-left corner at (left, bottom) in GL coordinates.
    Label* label(const std::string& text, float size, Size box = Size(), TextHAlignment h = TextHAlignment::LEFT,
                 TextVAlignment v = TextVAlignment::TOP, const char* font = kDejaVu)
    {
        Label* l = Label::createWithTTF(text, font, size, box, h, v);
        EXPECT_NE(l, nullptr);
        l->setAnchorPoint(Vec2(0, 0));
        l->setPosition(left, bottom);
        return l;
    }

    int left = 20;
    int bottom = 20;
};

} // namespace

TEST_F(LabelGLTest, EachAlignmentPlacesTheTextInItsBox)
{
    ReferenceFace face(kDejaVu, 24);
    ASSERT_TRUE(face.ok());
    const std::u32string text = U"Hi, Aj";
    const int textWidth = face.width(text);
    // Even margins keep the centred text on whole pixels.
    const int boxW = textWidth + 40;
    const int boxH = face.lineHeight() + 40;
    for (TextHAlignment h : {TextHAlignment::LEFT, TextHAlignment::CENTER, TextHAlignment::RIGHT}) {
        for (TextVAlignment v : {TextVAlignment::TOP, TextVAlignment::CENTER, TextVAlignment::BOTTOM}) {
            const std::string name = "align-" + std::to_string(int(h)) + std::to_string(int(v));
            SCOPED_TRACE(name);
            const int dx = h == TextHAlignment::LEFT ? 0 : h == TextHAlignment::CENTER ? 20 : 40;
            const int dy = v == TextVAlignment::TOP ? 0 : v == TextVAlignment::CENTER ? 20 : 40;
            Picture expected = black();
            face.draw(expected, text, left + dx, H - bottom - boxH + dy, Rgba{255, 255, 255, 255});
            // Tolerance 3: the GL turns coverage into colour in its own precision.
            EXPECT_TRUE(matches(draw(label("Hi, Aj", 24, Size(float(boxW), float(boxH)), h, v)), expected, 3, name));
        }
    }
}

TEST_F(LabelGLTest, WrappedTextBreaksBetweenWordsAndIsClippedToItsBox)
{
    ReferenceFace face(kLiberation, 20);
    ASSERT_TRUE(face.ok());
    bottom = 4;
    const int line = face.lineHeight();
    const int boxW = 100;
    // Greedy lines, each clearly inside the box and clearly too long with its next word.
    std::vector<std::u32string> lines(1);
    for (const std::u32string word : {U"Sphinx", U"of", U"black", U"quartz,", U"judge", U"my", U"vow"}) {
        const std::u32string longer = lines.back().empty() ? word : lines.back() + U" " + word;
        if (face.width(longer) <= boxW - 6) {
            lines.back() = longer;
        } else {
            ASSERT_GT(face.width(longer), boxW + 6);
            lines.push_back(word);
        }
    }
    ASSERT_GE(lines.size(), 3u);

    Picture wrapped = black();
    const int count = int(lines.size());
    for (int i = 0; i < count; ++i) {
        face.draw(wrapped, lines[size_t(i)], left, H - bottom - count * line + i * line, Rgba{255, 255, 255, 255});
    }
    const std::string text = "Sphinx of black quartz, judge my vow";
    Label* l = label(text, 20, Size(float(boxW), 0), TextHAlignment::LEFT, TextVAlignment::TOP, kLiberation);
    EXPECT_TRUE(matches(draw(l), wrapped, 3, "wrapped"));
    EXPECT_EQ(l->getStringNumLines(), count);

    // A box one and a half lines high: the second line loses what falls below the box.
    const int boxH = line + line / 2;
    Picture clipped = black();
    const int boxTop = H - bottom - boxH;
    face.draw(clipped, lines[0], left, boxTop, Rgba{255, 255, 255, 255}, boxTop, H - bottom);
    face.draw(clipped, lines[1], left, boxTop + line, Rgba{255, 255, 255, 255}, boxTop, H - bottom);
    EXPECT_TRUE(matches(draw(label(text, 20, Size(float(boxW), float(boxH)), TextHAlignment::LEFT,
                                   TextVAlignment::TOP, kLiberation)),
                        clipped, 3, "clipped"));
}

TEST_F(LabelGLTest, ShrinkingDrawsTheTextAtTheSizeThatFits)
{
    Label* shrunk = label("Shrink\nto fit", 40, Size(200, 60));
    shrunk->setOverflow(Label::Overflow::SHRINK);
    const Size box = shrunk->getContentSize();
    EXPECT_EQ(box, Size(200, 60));
    const float size = shrunk->getTTFConfig().fontSize;
    ASSERT_LT(size, 40);
    ReferenceFace face(kDejaVu, int(size));
    ASSERT_TRUE(face.ok());
    ASSERT_LE(2 * face.lineHeight(), 60) << "both lines fit the box";
    Picture expected = black();
    face.draw(expected, U"Shrink", left, H - bottom - 60, Rgba{255, 255, 255, 255});
    face.draw(expected, U"to fit", left, H - bottom - 60 + face.lineHeight(), Rgba{255, 255, 255, 255});
    EXPECT_TRUE(matches(draw(shrunk), expected, 3, "shrunk"));
}
