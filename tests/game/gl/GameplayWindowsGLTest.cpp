// The gameplay screen on a screen of each device class and on the 3:4 window, with the banner
// strip of the height the shell reports there: no button of the screen meets the strip, the
// solved state's buttons, watch caption, reward and answer slots keep apart, the category keeps
// clear of the picture, and a frame drawn at the screen's full size leaves no row or column of it
// undrawn.
#include "game/gl/GameplayGL.h"

#include "foundation/AffineTransform.h"
#include "game/PlatformBridge.h"
#include "renderer/Renderer.h"

#include <algorithm>
#include <vector>

using namespace kite;
using gameplay_test::FixtureLevels;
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
    {"phone, 640 x 960 at 2", 640, 960, 1, 100},
    {"16:10 phone, 800 x 1280 at 2", 800, 1280, 2, 100},
    {"phone, 640 x 1136 at 2", 640, 1136, 3, 100},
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

// The box of the letters themselves, without the face's line spacing.
Rect inkBox(Label* label)
{
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (int i = 0; i < label->getStringLength(); ++i) {
        Sprite* letter = label->getLetter(i);
        const Rect box = letter ? worldBox(letter) : Rect();
        if (box.size.width > 0 && box.size.height > 0) {
            x0 = std::min(x0, box.getMinX());
            y0 = std::min(y0, box.getMinY());
            x1 = std::max(x1, box.getMaxX());
            y1 = std::max(y1, box.getMaxY());
        }
    }
    return x0 < x1 ? Rect(x0, y0, x1 - x0, y1 - y0) : worldBox(label);
}

bool meet(const Rect& a, const Rect& b)
{
    return a.getMinX() < b.getMaxX() && b.getMinX() < a.getMaxX() && a.getMinY() < b.getMaxY()
        && b.getMinY() < a.getMaxY();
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

    // The pairs of the solved state's buttons, watch caption, reward and answer slots that meet.
    std::vector<std::string> solvedPartsMeeting() const
    {
        const GameScene::Nodes& n = driver.screen->nodes();
        std::vector<std::pair<std::string, Rect>> parts;
        auto add = [&parts](const std::string& name, Node* node, Rect box) {
            if (node && shown(node)) {
                parts.emplace_back(name, box);
            }
        };
        add("continue", n.continueButton, worldBox(n.continueButton));
        add("watch", n.watchButton, worldBox(n.watchButton));
        for (Node* child : n.watchButton->getChildren()) {
            if (auto* caption = dynamic_cast<Label*>(child)) {
                add("watch caption", caption, inkBox(caption));
            }
        }
        add("reward coin", n.rewardCoin, worldBox(n.rewardCoin));
        add("reward label", n.rewardLabel, inkBox(n.rewardLabel));
        for (ssize_t i = 0; i < driver.screen->getSlots().size(); ++i) {
            AnswerKey* slot = driver.screen->getSlots().at(i);
            add("slot " + std::to_string(i), slot, worldBox(slot));
        }
        auto describe = [](const std::pair<std::string, Rect>& part) {
            return part.first + " (y " + std::to_string(part.second.getMinY()) + " to "
                 + std::to_string(part.second.getMaxY()) + ")";
        };
        std::vector<std::string> meeting;
        for (size_t i = 0; i < parts.size(); ++i) {
            for (size_t j = i + 1; j < parts.size(); ++j) {
                if (meet(parts[i].second, parts[j].second)) {
                    meeting.push_back(describe(parts[i]) + " and " + describe(parts[j]));
                }
            }
        }
        return meeting;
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
    // The first bundled puzzle with a two-word answer, whose second row is the lowest the slots go.
    FixtureLevels levels({{"q0000", 2, 10, "Mammals", "water buffalo"}});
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
        // Once the reward coin's beats have ended.
        driver.run(1.0);
        EXPECT_EQ(solvedPartsMeeting(), std::vector<std::string>{});

        const float category = inkBox(screen->nodes().categoryLabel).getMinY();
        EXPECT_GE(category - worldBox(screen->nodes().picture).getMaxY(), kVisibleGap)
            << "the category's letters from y " << category;

        // The banner leaves with the solved state of a bundled puzzle; the strip is put back.
        PlatformBridge::updateBannerStrip(w.widthPx, w.bannerPx);
        EXPECT_EQ(undrawnEdges(w.widthPx, w.heightPx), std::vector<std::string>{});
        PlatformBridge::updateBannerStrip(0, 0);
    }
}

#endif
