// Single letters of atlas labels as sprites whose transform and colour go into the letter's
// quad in the page atlas.

#include "scene/text/LabelLetter.h"

#include "renderer/TextureAtlas.h"
#include "scene/text/Label.h"
#include "scene/LabelTestSupport.h"

#include <cmath>

using namespace kite;
using labeltest::LabelProbe;

namespace {

// Checks the sprites a label hands out for single letters by reading the letters' quads from the
// atlas of the label's first page. The tests share a small font file that SetUp writes for A, B
// and the space. A label is made and laid out, a letter is fetched and changed, and its quad is
// read back. Changes of transform reach the quad only once the child's updateTransform has run, so
// drawPrepare has to come between such a change and the reading.
class LabelLetterTest : public labeltest::FontCacheTest {
protected:
    void SetUp() override
    {
        FontCacheTest::SetUp();
        font = files.write("box.ttf", labeltest::boxFontBytes(U"AB "));
    }
    LabelProbe* make(const std::string& text)
    {
        LabelProbe* label = LabelProbe::createWithTTF(text, font, labeltest::kBoxSize);
        EXPECT_NE(label, nullptr);
        // The size query runs the pending layout, so the quads exist before a test reads them.
        label->getContentSize();
        return label;
    }
    static const V3F_C4B_T2F_Quad& quadOf(LabelProbe* label, int letter)
    {
        // The reference points into the live quad array, so later updates show through it; copy
        // the quad to keep a state.
        return label->pages().at(0)->getTextureAtlas()->getQuads()[label->letterQuad(letter)];
    }
    // The letters write their quads when the label draws.
    static void drawPrepare(Label* label)
    {
        for (Node* child : label->getChildren()) {
            child->updateTransform();
        }
    }

    std::string font;
};

} // namespace

TEST_F(LabelLetterTest, LettersAreMadeOnceForGlyphsWithAQuad)
{
    // Index 0 is A, 1 the space and 2 B, so 3 is the first index past the end.
    LabelProbe* label = make("A B");
    Sprite* a = label->getLetter(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(label->getLetter(0), a);
    EXPECT_EQ(a->getParent(), label);
    EXPECT_EQ(label->getLetter(1), nullptr) << "the space has no quad";
    EXPECT_EQ(label->getLetter(3), nullptr) << "past the text";
    EXPECT_EQ(label->getLetter(-1), nullptr);
    EXPECT_EQ(a->getAnchorPoint(), Vec2(0.5f, 0.5f));

    Label* system = Label::create();
    system->setString("A");
    EXPECT_EQ(system->getLetter(0), nullptr);
}

TEST_F(LabelLetterTest, HiddenLettersAreTransparentQuads)
{
    LabelProbe* label = make("AB");
    Sprite* b = label->getLetter(1);
    ASSERT_NE(b, nullptr);
    // The qualified call reads the Node's flag, which stays false, while the unqualified one
    // reports what setVisible was given.
    EXPECT_FALSE(b->Node::isVisible()) << "the scene graph never draws the letter itself";
    EXPECT_TRUE(b->isVisible());
    b->setVisible(false);
    EXPECT_FALSE(b->isVisible());
    EXPECT_FALSE(b->Node::isVisible());
    // No drawPrepare is needed here: setVisible changes the quad's alpha at once.
    EXPECT_EQ(quadOf(label, 1).tl.colors.a, 0);
    EXPECT_EQ(quadOf(label, 0).tl.colors.a, 255) << "the other letters still draw";
    b->setVisible(true);
    EXPECT_EQ(quadOf(label, 1).tl.colors.a, 255);
}

TEST_F(LabelLetterTest, TransformsMoveTheQuadAroundTheGlyphCentre)
{
    LabelProbe* label = make("AB");
    // Taken by value, because a reference would follow the updates and be compared with itself.
    const V3F_C4B_T2F_Quad laidOut = quadOf(label, 1);
    Sprite* b = label->getLetter(1);
    ASSERT_NE(b, nullptr);
    drawPrepare(label);
    const V3F_C4B_T2F_Quad same = quadOf(label, 1);
    EXPECT_NEAR(same.bl.vertices.x, laidOut.bl.vertices.x, 1e-4) << "an untouched letter keeps the layout's quad";
    EXPECT_NEAR(same.bl.vertices.y, laidOut.bl.vertices.y, 1e-4);
    EXPECT_NEAR(same.tr.vertices.x, laidOut.tr.vertices.x, 1e-4);
    EXPECT_NEAR(same.tr.vertices.y, laidOut.tr.vertices.y, 1e-4);

    // A half turn about the centre puts the bottom left corner where the top right one was.
    b->setRotation(180);
    drawPrepare(label);
    const V3F_C4B_T2F_Quad turned = quadOf(label, 1);
    EXPECT_NEAR(turned.bl.vertices.x, laidOut.tr.vertices.x, 1e-3);
    EXPECT_NEAR(turned.bl.vertices.y, laidOut.tr.vertices.y, 1e-3);
    EXPECT_NEAR(turned.tr.vertices.x, laidOut.bl.vertices.x, 1e-3);

    b->setRotation(0);
    b->setPosition(b->getPosition().x + 5, b->getPosition().y);
    drawPrepare(label);
    EXPECT_NEAR(quadOf(label, 1).bl.vertices.x, laidOut.bl.vertices.x + 5, 1e-3);
}

TEST_F(LabelLetterTest, NewTextsRemoveOrDetachTheLetters)
{
    // In "A " index 2 no longer exists and index 1 turns from B into a space, which gives the two
    // outcomes checked below.
    LabelProbe* label = make("ABA");
    Sprite* last = label->getLetter(2);
    Sprite* second = label->getLetter(1);
    ASSERT_NE(last, nullptr);
    ASSERT_NE(second, nullptr);
    // The extra references keep both sprites readable after the label lets go of them.
    last->retain();
    second->retain();
    label->setString("A ");
    label->getContentSize();
    EXPECT_EQ(last->getParent(), nullptr) << "past the new text";
    EXPECT_EQ(second->getParent(), label);
    EXPECT_EQ(second->getTextureAtlas(), nullptr) << "a space has no quad to write into";
    last->release();
    second->release();
}
