// The gameplay screen on a screen of each device class and on the 3:4 window, with the banner
// strip of the height the shell reports there: no button of the screen meets the strip, the
// category keeps clear of the picture, and a frame drawn at the screen's full size leaves no
// row or column of it undrawn.
#include "game/gl/GameplayGL.h"

#include "foundation/AffineTransform.h"
#include "game/PlatformBridge.h"
#include "renderer/Renderer.h"

#include <algorithm>
#include <vector>

using namespace kite;
using gameplay_test::Start;

#ifdef KITE_RESOURCE_BUNDLE

namespace {

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new GameHomeEnvironment);

// What a gap must at least be to be seen, in design units.
constexpr float kVisibleGap = 4;

struct Window {
    const char* name;
    int widthPx, heightPx;
    int deviceClass; // as the launch picks it from the height-to-width ratio
    // The banner as the shell reports it: 50 pt high (90 on a pad) with the bottom safe area,
    // in pixels of the screen's scale.
    int bannerPx;
};

const Window kWindows[] = {
    {"3:4 window, 768 x 1024 at scale 2", 768, 1024, 0, 100},
    {"pad, 1536 x 2048 at 2", 1536, 2048, 0, 180},
    {"small pad, 1488 x 2266 at 2", 1488, 2266, 1, 180},
    {"16:10 phone, 800 x 1280 at 2", 800, 1280, 2, 100},
    {"phone, 750 x 1334 at 2", 750, 1334, 3, 100},
    {"notched phone, 1125 x 2436 at 3, 34 pt below the safe area", 1125, 2436, 4, 252},
};

Rect worldBox(const Node* node)
{
    const Size size = node->getContentSize();
    return RectApplyAffineTransform(Rect(0, 0, size.width, size.height), node->getNodeToWorldAffineTransform());
}

bool shown(const Node* node)
{
    for (; node; node = node->getParent()) {
        if (!node->isVisible() || node->getScaleX() == 0 || node->getScaleY() == 0) {
            return false;
        }
    }
    return true;
}

// The lowest point of the letters themselves, above the face's descent.
float lowestInk(Label* label)
{
    float lowest = worldBox(label).getMaxY();
    for (int i = 0; i < label->getStringLength(); ++i) {
        if (Sprite* letter = label->getLetter(i)) {
            lowest = std::min(lowest, worldBox(letter).getMinY());
        }
    }
    return lowest;
}

class GameplayWindowsGLTest : public gameplay_test::GameplayGLTest<180, 320, 3> {
protected:
    // Every shown button of the screen as it is now whose box reaches into the strip.
    std::vector<std::string> buttonsOver(const Rect& strip, const char* state) const
    {
        GameScene* screen = driver.screen;
        const GameScene::Nodes& n = screen->nodes();
        std::vector<std::pair<std::string, const Node*>> buttons = {
            {"back", n.backButton},         {"coin icon", n.coinIcon},         {"menu", n.menuButton},
            {"hint 1", n.hintButtons[0]},   {"hint 2", n.hintButtons[1]},      {"hint 3", n.hintButtons[2]},
            {"continue", n.continueButton}, {"watch", n.watchButton}};
        for (ssize_t i = 0; i < screen->getKeys().size(); ++i) {
            buttons.emplace_back("key " + std::to_string(i), screen->getKeys().at(i));
        }
        if (Node* dialog = n.dialogLayer ? n.dialogLayer->getChildByName("dialog") : nullptr) {
            for (const char* name : {"dialog_close", "dialog_coins", "dialog_video"}) {
                buttons.emplace_back(name, dialog->getChildByName(name));
            }
        }
        std::vector<std::string> over;
        for (const auto& [name, node] : buttons) {
            if (node && shown(node) && worldBox(node).getMinY() <= strip.getMaxY()) {
                over.push_back(std::string(state) + ": " + name + " down to y " +
                               std::to_string(worldBox(node).getMinY()));
            }
        }
        return over;
    }

    // Rows and columns of a frame drawn at the view's full size that kept the clear colour.
    std::vector<std::string> undrawnEdges(int width, int height)
    {
        kite_test::OffscreenTarget full;
        EXPECT_TRUE(full.create(width, height));
        const Color4F magenta(1, 0, 1, 1);
        director->getRenderer()->setClearColor(magenta);
        full.bind();
        director->mainLoop(1.0f / 60);
        const std::vector<unsigned char> rgba = kite_test::readPixels(width, height);
        full.destroy();
        director->getRenderer()->setClearColor(Color4F(0, 0, 0, 1));
        auto clear = [&rgba, width](int x, int y) {
            const unsigned char* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            return p[0] == 255 && p[1] == 0 && p[2] == 255;
        };
        std::vector<std::string> undrawn;
        for (int y = 0; y < height; ++y) {
            if (clear(width / 2, y)) {
                undrawn.push_back("row " + std::to_string(height - 1 - y) + " from the top");
            }
        }
        for (int x = 0; x < width; ++x) {
            if (clear(x, height / 2)) {
                undrawn.push_back("column " + std::to_string(x));
            }
        }
        return undrawn;
    }
};

} // namespace

TEST_F(GameplayWindowsGLTest, NoButtonUnderTheBannerAndEveryRowDrawn)
{
    for (const Window& w : kWindows) {
        SCOPED_TRACE(w.name);
        driver.useDeviceClass(w.deviceClass, static_cast<float>(w.widthPx), static_cast<float>(w.heightPx));
        GameScene* screen = driver.open(Start{});
        ASSERT_NE(screen, nullptr);
        PlatformBridge::updateBannerStrip(w.widthPx, w.bannerPx);
        Node* stripNode = director->getNotificationNode();
        ASSERT_NE(stripNode, nullptr);
        const Rect strip = stripNode->getBoundingBox();

        std::vector<std::string> over = buttonsOver(strip, "open");
        driver.tapHint(1);
        driver.run(0.6);
        for (const std::string& line : buttonsOver(strip, "hint dialog")) {
            over.push_back(line);
        }
        driver.tapDialog("dialog_close");
        driver.run(0.3);
        driver.solve();
        driver.run(1.0);
        ASSERT_TRUE(screen->isSolved());
        for (const std::string& line : buttonsOver(strip, "solved")) {
            over.push_back(line);
        }
        EXPECT_TRUE(over.empty()) << "the strip reaches y " << strip.getMaxY() << "; " << ::testing::PrintToString(over);

        const float category = lowestInk(screen->nodes().categoryLabel);
        EXPECT_GE(category - worldBox(screen->nodes().picture).getMaxY(), kVisibleGap)
            << "the category's letters from y " << category;

        // The banner leaves with the solved state of a bundled puzzle; the strip is put back.
        PlatformBridge::updateBannerStrip(w.widthPx, w.bannerPx);
        EXPECT_EQ(undrawnEdges(w.widthPx, w.heightPx), std::vector<std::string>{});
        PlatformBridge::updateBannerStrip(0, 0);
    }
}

#endif
