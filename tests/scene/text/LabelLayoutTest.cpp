// Label layout numbers without pixels, on a font of box glyphs whose metrics are exact (see
// LabelTestSupport.h: advance 12, cell 12 x 22, offsetX -1, offsetY 27, line height 64).

#include "scene/text/Label.h"

#include "scene/LabelTestSupport.h"
#include "renderer/TextureAtlas.h"
#include "scene/sprites/Sprite.h"

#include <string>
#include <vector>

using namespace kite;
using labeltest::LabelProbe;

namespace {

class LabelLayoutTest : public labeltest::FontCacheTest {
protected:
    void SetUp() override
    {
        FontCacheTest::SetUp();
        font = files.write("box.ttf", labeltest::boxFontBytes(U"ABCW \u00A0\u4E00\u4E8C\u4E09"));
    }

    LabelProbe* make(const std::string& text, Size box = Size(), TextHAlignment h = TextHAlignment::LEFT,
                     TextVAlignment v = TextVAlignment::TOP)
    {
        LabelProbe* label = LabelProbe::createWithTTF(text, font, labeltest::kBoxSize, box, h, v);
        EXPECT_NE(label, nullptr);
        if (label) {
            label->getContentSize(); // the layout runs here
        }
        return label;
    }

    std::string font;
};

} // namespace

TEST_F(LabelLayoutTest, SingleLineTakesTheAdvancesAndTheLineHeight)
{
    LabelProbe* label = make("AB");
    EXPECT_EQ(label->getContentSize(), Size(24, 64));
    EXPECT_EQ(label->getStringNumLines(), 1);
    EXPECT_EQ(label->letterCorner(0), Vec2(-1, 64 - 27));
    EXPECT_EQ(label->letterCorner(1), Vec2(11, 64 - 27));
    // A letter sprite stands at the glyph's centre.
    Sprite* b = label->getLetter(1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getPosition(), Vec2(11 + 6, 37 - 11));

    LabelProbe* empty = make("");
    EXPECT_EQ(empty->getContentSize(), Size());
    EXPECT_TRUE(empty->lineWidths().empty());
}

TEST_F(LabelLayoutTest, WordsWrapAtTheBoxAndTrailingSpacesDoNotCount)
{
    struct Case {
        const char* text;
        float width;
        std::vector<float> lines;
    };
    const std::vector<Case> cases = {
        {"A B", 20, {12, 12}},           // the space stays on the first line, uncounted
        {"AAAAA", 30, {24, 24, 12}},     // an over-wide word is cut into pieces
        {"W", 5, {12}},                  // a glyph wider than the box still gets its line
        {"AB AB AB", 70, {54, 24}},      // two words and the space between them fit
        {"\u4E00\u4E8C\u4E09", 30, {24, 12}}, // CJK breaks between any two characters
    };
    for (const Case& c : cases) {
        LabelProbe* label = make(c.text, Size(c.width, 0));
        EXPECT_EQ(label->lineWidths(), c.lines) << c.text;
        EXPECT_EQ(label->getStringNumLines(), int(c.lines.size())) << c.text;
        EXPECT_EQ(label->getContentSize(), Size(c.width, 64 * float(c.lines.size()))) << c.text;
    }
}

TEST_F(LabelLayoutTest, NewlinesBackspacesAndNoBreakSpaces)
{
    LabelProbe* newline = make("\n");
    EXPECT_EQ(newline->getStringNumLines(), 2);
    EXPECT_EQ(newline->lineWidths(), (std::vector<float>{0, 0}));
    EXPECT_EQ(newline->desiredHeight(), 128);

    LabelProbe* trailing = make("A\n");
    EXPECT_EQ(trailing->getStringNumLines(), 2) << "one more line than the visible ones";

    // The letter after a backspace does not advance: the next one stands on it.
    LabelProbe* back = make("A\bBC");
    EXPECT_FALSE(back->letterValid(1));
    EXPECT_EQ(back->letterCorner(2).x, 11);
    EXPECT_EQ(back->letterCorner(3).x, 11);

    // "A B" leaves A on the first line; with a no-break space A goes down with its word.
    LabelProbe* spaced = make("AB A B", Size(44, 0));
    LabelProbe* joined = make("AB A\u00A0B", Size(44, 0));
    EXPECT_EQ(spaced->letterLine(3), 0);
    EXPECT_EQ(spaced->letterLine(5), 1);
    EXPECT_EQ(joined->letterLine(3), 1);
    EXPECT_EQ(joined->letterLine(5), 1);
}

TEST_F(LabelLayoutTest, AlignmentOffsetsLinesAndTheTextBlock)
{
    // Lines of 60 and 36 in a label as wide as its longest line.
    LabelProbe* centred = make("AAAAA\nAAA", Size(), TextHAlignment::CENTER);
    EXPECT_EQ(centred->getContentSize().width, 60);
    EXPECT_EQ(centred->lineOffsets(), (std::vector<float>{0, 12}));
    LabelProbe* right = make("AAAAA\nAAA", Size(), TextHAlignment::RIGHT);
    EXPECT_EQ(right->lineOffsets(), (std::vector<float>{0, 24}));
    EXPECT_EQ(right->letterCorner(6), Vec2(24 - 1, 128 - 64 - 27));

    struct Case {
        TextVAlignment v;
        float top;
    };
    for (const Case& c : {Case{TextVAlignment::TOP, 100}, Case{TextVAlignment::CENTER, 82},
                          Case{TextVAlignment::BOTTOM, 64}}) {
        LabelProbe* label = make("A", Size(100, 100), TextHAlignment::LEFT, c.v);
        EXPECT_EQ(label->getContentSize(), Size(100, 100)) << "a box is the content size";
        EXPECT_EQ(label->letterOffsetY(), c.top);
    }
}

TEST_F(LabelLayoutTest, LettersOutsideTheBoxGetNoQuad)
{
    // Three lines in a box one line high: the lower lines are cut away.
    LabelProbe* label = make("A\nB\nC", Size(50, 64));
    EXPECT_GE(label->letterQuad(0), 0);
    EXPECT_EQ(label->letterQuad(2), -1);
    EXPECT_EQ(label->letterQuad(4), -1);
    EXPECT_EQ(label->getLetter(2), nullptr);
    EXPECT_EQ(label->pages().at(0)->getTextureAtlas()->getTotalQuads(), 1);

    // A clamping label drops a letter whose centre (5) leaves the box on a line wider than it.
    LabelProbe* kept = make("W", Size(4, 0));
    EXPECT_GE(kept->letterQuad(0), 0);
    LabelProbe* clamped = make("W", Size(4, 0));
    clamped->setOverflow(Label::Overflow::CLAMP);
    clamped->getContentSize();
    EXPECT_EQ(clamped->letterQuad(0), -1);
}

TEST_F(LabelLayoutTest, ShrinkingStepsTheFontDownUntilTheTextFits)
{
    LabelProbe* label = make("A\nB\nC", Size(100, 64));
    label->setOverflow(Label::Overflow::SHRINK);
    label->getContentSize();
    const float size = label->getTTFConfig().fontSize;
    EXPECT_LT(size, 64);
    EXPECT_GE(size, 15);
    EXPECT_LE(label->desiredHeight(), 64);
    EXPECT_EQ(label->getContentSize(), Size(100, 64));

    label->setDimensions(400, 400);
    EXPECT_EQ(label->getTTFConfig().fontSize, 64) << "a new box starts from the size asked for";
}

TEST_F(LabelLayoutTest, ShorterTextsLeaveOldRecordsUnused)
{
    LabelProbe* label = make("ABCAB");
    ASSERT_NE(label->getLetter(4), nullptr);
    label->setString("AB");
    EXPECT_EQ(label->getContentSize(), Size(24, 64));
    EXPECT_EQ(label->lettersLaidOut(), 2);
    EXPECT_EQ(label->getLetter(4), nullptr);
    EXPECT_EQ(label->getChildrenCount(), 0) << "the letter sprite past the text went";
}
