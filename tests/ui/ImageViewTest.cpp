// Image views without GL: pictures from files and sheet frames, names that do not load, the
// scale-9 switch and cap insets, colour reaching the picture, clones and the factory entries.

#include "ui/UITestSupport.h"

#include "foundation/ObjectFactory.h"
#include "ui/ImageView.h"
#include "ui/Layout.h"
#include "ui/Scale9Sprite.h"

using namespace kite;
using namespace kite_test;
using kite::ui::ImageView;
using kite::ui::Layout;
using kite::ui::Scale9Sprite;
using kite::ui::Widget;

namespace {

class ImageViewTest : public WidgetTest {
protected:
    // The cast is unchecked and relies on an image view's renderer being a Scale9Sprite, with or
    // without scale-9 switched on.
    Scale9Sprite* rendererOf(ImageView* view) { return static_cast<Scale9Sprite*>(view->getVirtualRenderer()); }
};

} // namespace

TEST_F(ImageViewTest, TheFactoryMakesEachWidgetByItsName)
{
    for (const char* name : {"ImageView", "Layout", "ScrollView", "ListView", "PageView"}) {
        // The cast gives null both for a name that makes no object and for an object that is no
        // widget, so one assertion covers both.
        auto* widget = dynamic_cast<Widget*>(ObjectFactory::getInstance()->createObject(name));
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_EQ(widget->getDescription(), name);
    }
}

TEST_F(ImageViewTest, AViewFromATrimmedSheetFrameHasTheUntrimmedSizeAndTakesTouchesOverIt)
{
    // 40 x 24 with a transparent margin the packer trims away.
    Picture p(40, 24);
    p.fill(4, 3, 30, 16, Rgba{0, 200, 0, 255});
    const std::string file = picture("framed.png", p);
    ASSERT_TRUE(packSheet(dir.file("sheet"), {file}, "--format 3 --trim"));
    // A PLIST view looks its name up among the loaded frames, so the sheet has to be in the cache
    // before the view is created.
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile(dir.file("sheet.plist"), dir.file("sheet.png"));

    ImageView* view = ImageView::create("framed.png", Widget::TextureResType::PLIST);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getContentSize(), Size(40, 24));
    view->setPosition(Vec2(320, 480));
    view->setTouchEnabled(true);
    int claimed = 0;
    // Only BEGAN counts, so the later events of the same tap do not raise the number.
    view->addTouchEventListener([&](Ref*, Widget::TouchEventType t) { claimed += t == Widget::TouchEventType::BEGAN; });
    scene->addChild(view);
    frames(1);
    EXPECT_EQ(rendererOf(view)->getPosition(), Vec2(20, 12)) << "the picture sits in the middle";
    // Inside the untrimmed size but on the trimmed-away margin.
    tapAt(320 - 19, 480 + 11);
    // Centred on (320, 480), the view spans x 300 to 340 and y 468 to 492. The tap at (301, 491)
    // is one unit in from the left and top edges, where a test against the trimmed picture alone
    // would miss.
    EXPECT_EQ(claimed, 1);
}

TEST_F(ImageViewTest, ANameThatDoesNotLoadLeavesAFreshViewEmptyAndAShownPictureInPlace)
{
    const std::string shown = plainPicture("shown.png", 30, 20);
    struct Row {
        const char* name;
        std::string file;
        Widget::TextureResType type;
    };
    // Both ways of loading are tried, each with an unknown name and an empty one.
    const Row rows[] = {
        {"missing file", dir.file("missing.png"), Widget::TextureResType::LOCAL},
        {"unknown frame", "no-such-frame.png", Widget::TextureResType::PLIST},
        {"empty file name", "", Widget::TextureResType::LOCAL},
        {"empty frame name", "", Widget::TextureResType::PLIST},
    };
    addScreenListener();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ImageView* fresh = ImageView::create(row.file, row.type);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(fresh->getContentSize(), Size());
        // Touch is switched on so that the view could claim the tap; otherwise passing it on would
        // show nothing about its empty size.
        fresh->setTouchEnabled(true);
        fresh->setPosition(Vec2(100, 100));
        scene->addChild(fresh);
        frames(1);
        // The counter runs on from row to row, so it starts again just before the tap.
        screenTouches = 0;
        tapAt(100, 100);
        EXPECT_EQ(screenTouches, 1) << "an empty view claims nothing";

        ImageView* view = ImageView::create(shown);
        // The pointer is kept to show that the very same texture stays in use, which equal sizes
        // alone would not prove.
        Texture2D* texture = rendererOf(view)->getTexture();
        view->loadTexture(row.file, row.type);
        EXPECT_EQ(view->getContentSize(), Size(30, 20));
        EXPECT_EQ(rendererOf(view)->getTexture(), texture);
        EXPECT_EQ(rendererOf(view)->getContentSize(), Size(30, 20));
        // The next row puts its own view at the same point, so this one has to leave first.
        fresh->removeFromParentAndCleanup(true);
    }
}

TEST_F(ImageViewTest, ANewPictureResizesTheViewAndColourReachesIt)
{
    ImageView* view = ImageView::create(plainPicture("a.png", 30, 20));
    view->loadTexture(plainPicture("b.png", 50, 70));
    EXPECT_EQ(view->getContentSize(), Size(50, 70));
    EXPECT_EQ(view->getTextureFile(), dir.file("b.png"));
    view->setColor(Color3B(255, 0, 128));
    view->setOpacity(64);
    // The values are read from the renderer, not the view, to show that the view passes its colour
    // and opacity down.
    EXPECT_EQ(rendererOf(view)->getDisplayedColor(), Color3B(255, 0, 128));
    EXPECT_EQ(rendererOf(view)->getDisplayedOpacity(), 64);
}

TEST_F(ImageViewTest, CapInsetsAreRestrictedToThePictureAndReachTheRendererOnlyWithScale9)
{
    ImageView* view = ImageView::create(plainPicture("a.png", 90, 60));
    view->setCapInsets(Rect(10, 10, 300, 20));
    // A width of 300 exceeds the picture's 90, so x moves to the middle, 90 / 2 = 45, and the
    // width becomes 1. The height of 20 fits into 60, so y and height stay.
    EXPECT_EQ(view->getCapInsets(), Rect(45, 10, 1, 20));
    EXPECT_EQ(rendererOf(view)->getCenterRectNormalized(), Rect(0, 0, 1, 1)) << "plain until scale-9";
    view->setScale9Enabled(true);
    // The insets were set before scale-9 was on: the view kept them and hands them over when it is
    // enabled.
    EXPECT_EQ(rendererOf(view)->getCapInsets(), Rect(45, 10, 1, 20));
    EXPECT_EQ(rendererOf(view)->getRenderingType(), Scale9Sprite::RenderingType::SLICE);

    ImageView* empty = ImageView::create();
    empty->setCapInsets(Rect(1, 2, 3, 4));
    // Both insets are larger than a side of 0, so each offset becomes 0 / 2 = 0 and each length 0,
    // not 1.
    EXPECT_EQ(empty->getCapInsets(), Rect(0, 0, 0, 0)) << "a picture of no size";
}

TEST_F(ImageViewTest, ACloneShowsTheSamePictureWithTheSameSlicing)
{
    ImageView* model = ImageView::create(plainPicture("a.png", 90, 60));
    model->setScale9Enabled(true);
    model->setCapInsets(Rect(10, 10, 20, 20));
    // A size other than the picture's 90 x 60 shows that the clone copies the size instead of
    // taking it from the picture.
    model->setContentSize(Size(200, 100));
    auto* copy = dynamic_cast<ImageView*>(model->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isScale9Enabled());
    EXPECT_EQ(copy->getCapInsets(), Rect(10, 10, 20, 20));
    EXPECT_EQ(copy->getContentSize(), Size(200, 100));
    EXPECT_EQ(rendererOf(copy)->getTexture(), rendererOf(model)->getTexture());
}
