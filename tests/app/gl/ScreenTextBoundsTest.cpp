// Every text of every screen, at each of the five device classes, on the real shell in process:
// its box lies inside the visible screen, and across the width of the button, row or dialog it
// sits on. The screens' type sizes are set for a narrow hand-lettered face; a wider one runs
// titles off the screen and texts out of their dialogs and rows.
#include "app/AppDelegate.h"
#include "foundation/AffineTransform.h"
#include "foundation/StringUtils.h"
#include "game/DataSettingsScene.h"
#include "game/DownloadLevelsScene.h"
#include "game/GameCompletedScene.h"
#include "game/GameScene.h"
#include "game/HomeScene.h"
#include "game/PrivacyScene.h"
#include "game/ShopScene.h"
#include "platform/FileUtils.h"
#include "scene/sprites/Sprite.h"
#include "scene/sprites/SpriteFrameCache.h"
#include "scene/text/Label.h"
#include "ui/ImageView.h"

#include "app/ScreenSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <sstream>

#ifdef KITE_RESOURCE_BUNDLE

using namespace kite;
using namespace screens_test;

namespace {

AppDelegate s_application;

class TextBoundsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        launchShell("180x360@0.5", {{"HOST_ADS", "interstitial=none"},
                                  {"HOST_CONTENT_SERVER_1", "https://127.0.0.1:1"},
                                  {"HOST_CONTENT_SERVER_2", "https://127.0.0.1:1/Plovix"},
                                  {"HOST_PRIVACY_HOST", "https://127.0.0.1:1"}});
    }
};
const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new TextBoundsEnvironment);

constexpr float kDesignHeights[5] = {854, 960, 1048, 1136, 1280};
// Rounding of the boxes.
constexpr float kSlack = 0.5f;

// Frames whose text goes on part of them only, as fractions of the frame: the coin on the top
// bar's pill takes x 9..141 of its 550 pixels.
struct TextArea {
    const char* frame;
    Rect area;
    const char* part;
};
const TextArea kTextAreas[] = {{"coins.png", Rect(141.0f / 550, 0, 409.0f / 550, 1), "right of its coin"}};

Rect worldBox(const Node* node, const Rect& local)
{
    return RectApplyAffineTransform(local, node->getNodeToWorldAffineTransform());
}

Rect worldBox(const Node* node)
{
    const Size size = node->getContentSize();
    return worldBox(node, Rect(0, 0, size.width, size.height));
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

bool inside(const Rect& inner, const Rect& outer)
{
    return inner.getMinX() >= outer.getMinX() - kSlack && inner.getMaxX() <= outer.getMaxX() + kSlack
        && inner.getMinY() >= outer.getMinY() - kSlack && inner.getMaxY() <= outer.getMaxY() + kSlack;
}

std::string describe(const Rect& r)
{
    std::ostringstream out;
    out << "x " << r.getMinX() << ".." << r.getMaxX() << ", y " << r.getMinY() << ".." << r.getMaxY();
    return out.str();
}

std::string frameName(Node* node)
{
    auto* sprite = dynamic_cast<Sprite*>(node);
    if (!sprite) {
        return "";
    }
    for (const TextArea& t : kTextAreas) {
        if (sprite->getSpriteFrame() == SpriteFrameCache::getInstance()->getSpriteFrameByName(t.frame)) {
            return t.frame;
        }
    }
    return "";
}

// Buttons that sit on a place beside its texts; a text keeps a gap the eye sees from each.
const char* const kButtonsBesideTexts[] = {"dialog_close"};
constexpr float kGapBesideButtons = 8;

// Whether the boxes come closer than the gap.
bool within(const Rect& a, const Rect& b, float gap)
{
    return a.getMinX() < b.getMaxX() + gap && b.getMinX() < a.getMaxX() + gap && a.getMinY() < b.getMaxY() + gap
        && b.getMinY() < a.getMaxY() + gap;
}

// What a text sits on: the smallest shown, unturned sprite or image view under its centre
// among its parent's children and its own ancestors (a button, a row, a dialog, a key), but
// not a backdrop; its box is the part of it that takes text. False when there is none.
bool placeOf(Label* label, const Size& visible, std::string* name, Rect* place)
{
    const Rect box = worldBox(label);
    const Vec2 centre(box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2);
    std::vector<Node*> candidates(label->getParent()->getChildren().begin(), label->getParent()->getChildren().end());
    for (Node* up = label->getParent(); up; up = up->getParent()) {
        candidates.push_back(up);
    }
    bool found = false;
    for (Node* node : candidates) {
        const bool surface = dynamic_cast<Sprite*>(node) || dynamic_cast<ui::ImageView*>(node);
        if (!surface || !shown(node) || node->getRotation() != 0) {
            continue;
        }
        Rect area = worldBox(node);
        if ((area.size.width >= visible.width && area.size.height >= visible.height) || !area.containsPoint(centre)
            || (found && area.size.width * area.size.height >= place->size.width * place->size.height)) {
            continue;
        }
        *name = node->getName().empty() ? node->getDescription() : node->getName();
        const std::string frame = frameName(node);
        for (const TextArea& t : kTextAreas) {
            if (frame == t.frame) {
                const Size size = node->getContentSize();
                area = worldBox(node, Rect(t.area.origin.x * size.width, t.area.origin.y * size.height,
                                           t.area.size.width * size.width, t.area.size.height * size.height));
                *name = std::string(t.frame) + " " + t.part;
            }
        }
        *place = area;
        found = true;
    }
    return found;
}

bool showsFrame(Node* node, const std::string& frame)
{
    auto* sprite = dynamic_cast<Sprite*>(node);
    return sprite && sprite->getSpriteFrame()
        && sprite->getSpriteFrame() == SpriteFrameCache::getInstance()->getSpriteFrameByName(frame);
}

// The part of the sprite its frame draws (a sheet trims the frame's empty margins), in the world.
Rect drawnBox(Sprite* sprite)
{
    const auto& triangles = sprite->getPolygonInfo().triangles;
    float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
    for (int i = 0; i < triangles.vertCount; ++i) {
        const Vec3& v = triangles.verts[i].vertices;
        x0 = std::min(x0, v.x);
        y0 = std::min(y0, v.y);
        x1 = std::max(x1, v.x);
        y1 = std::max(y1, v.y);
    }
    return worldBox(sprite, Rect(x0, y0, x1 - x0, y1 - y0));
}

// The shop's pack art, its amount and all, keeps a gap from its row's price, the text the shop
// writes on the row; one line per pack that comes closer.
std::vector<std::string> packsOverPrices(Scene* scene)
{
    std::vector<Node*> rows;
    std::vector<std::pair<std::string, Sprite*>> packs;
    scene->enumerateChildren("//.*", [&](Node* node) {
        if (!shown(node)) {
            return false;
        }
        if (showsFrame(node, "iap.png")) {
            rows.push_back(node);
        }
        for (int n = 1; n <= 5; ++n) {
            for (const char* art : {"coins-sku", "sale-sku"}) {
                const std::string frame = art + std::to_string(n) + ".png";
                if (showsFrame(node, frame)) {
                    packs.emplace_back(frame, static_cast<Sprite*>(node));
                }
            }
        }
        return false;
    });
    std::vector<std::string> out;
    for (const auto& [frame, pack] : packs) {
        const Rect drawn = drawnBox(pack);
        const float middle = drawn.getMinY() + drawn.size.height / 2;
        for (Node* row : rows) {
            const Rect box = worldBox(row);
            if (middle < box.getMinY() || middle > box.getMaxY()) {
                continue;
            }
            int prices = 0;
            for (Node* child : row->getChildren()) {
                auto* price = dynamic_cast<Label*>(child);
                if (!price || !shown(price)) {
                    continue;
                }
                ++prices;
                const Rect text = worldBox(price);
                if (drawn.getMaxX() + kGapBesideButtons > text.getMinX()) {
                    out.push_back(frame + " (" + describe(drawn) + ") comes within "
                                  + std::to_string(int(kGapBesideButtons)) + " of its row's price \""
                                  + price->getString() + "\" (" + describe(text) + ")");
                }
            }
            if (prices != 1) {
                out.push_back(frame + "'s row shows " + std::to_string(prices) + " prices");
            }
        }
    }
    return out;
}

// Every shown, non-empty label of the running scene against the screen and its place; one line
// per text that does not fit. A label's box holds the face's ascent and descent above and
// below the letters, so on its place only its width is compared.
std::vector<std::string> misfits(int* labels)
{
    std::vector<std::string> out;
    Scene* scene = director()->getRunningScene();
    if (!scene) {
        return {"no running scene"};
    }
    const Size visible = director()->getVisibleSize();
    const Rect screen(director()->getVisibleOrigin(), visible);
    std::vector<Node*> buttons;
    for (const char* name : kButtonsBesideTexts) {
        scene->enumerateChildren("//" + std::string(name), [&](Node* node) {
            if (shown(node)) {
                buttons.push_back(node);
            }
            return false;
        });
    }
    scene->enumerateChildren("//.*", [&](Node* node) {
        auto* label = dynamic_cast<Label*>(node);
        if (!label || label->getString().empty() || !shown(label)) {
            return false;
        }
        ++*labels;
        const Rect box = worldBox(label);
        const std::string text = "\"" + label->getString() + "\" (" + describe(box) + ")";
        if (!inside(box, screen)) {
            out.push_back(text + " is not inside the visible screen (" + describe(screen) + ")");
        }
        std::string name;
        Rect place;
        if (placeOf(label, visible, &name, &place)
            && (box.getMinX() < place.getMinX() - kSlack || box.getMaxX() > place.getMaxX() + kSlack)) {
            out.push_back(text + " runs out of " + name + " (" + describe(place) + ")");
        }
        for (Node* button : buttons) {
            if (within(box, worldBox(button), kGapBesideButtons)) {
                out.push_back(text + " comes within " + std::to_string(int(kGapBesideButtons)) + " of " +
                              button->getName() + " (" + describe(worldBox(button)) + ")");
            }
        }
        return false;
    });
    return out;
}

// The player at the position in the device class, as a launch on such a screen sets them.
void player(int deviceClass, int position, int coins = 50)
{
    setPlayer(position, coins);
    director()->getOpenGLView()->setDesignResolutionSize(640, kDesignHeights[deviceClass], ResolutionPolicy::STRETCH);
    Game::getInstance()->setDeviceClass(deviceClass);
    UserDefault::getInstance()->setBoolForKey(("shown_" + std::to_string(position)).c_str(), false);
    UserDefault::getInstance()->setDoubleForKey("sale-end-time", 0);
    UserDefault::getInstance()->flush();
}

GameScene* openPuzzle(int deviceClass, int position, int coins = 50)
{
    player(deviceClass, position, coins);
    std::srand(1);
    RandomHelper::getEngine().seed(1);
    show(GameScene::createScene());
    run(1.3);
    return screenLayer<GameScene>();
}

void solve(GameScene* game)
{
    for (char letter : game->getAnswer()) {
        for (Key* key : game->getKeys()) {
            if (key->getSlotIndex() == -1 && key->isVisible() && key->getLetter() == std::string(1, letter)) {
                tapNode(key);
                run(0.25);
                break;
            }
        }
    }
}

Node* dialogChild(GameScene* game, const char* name)
{
    Node* layer = game->nodes().dialogLayer;
    Node* dialog = layer ? layer->getChildByName("dialog") : nullptr;
    return dialog ? dialog->getChildByName(name) : nullptr;
}

Node* levelUpChild(GameScene* game, const std::string& name)
{
    Node* found = nullptr;
    if (Node* layer = game->nodes().levelUpLayer) {
        layer->enumerateChildren("//" + name, [&found](Node* node) {
            found = node;
            return true;
        });
    }
    return found;
}

constexpr int kRich = 1234567;

// A screen in a state, reached from a fresh player in the device class; checked as it then shows.
struct Stop {
    const char* name;
    std::function<void(int deviceClass)> reach;
    bool texts = true; // the home screen has none
};

// The hint's dialog over puzzle zero.
Stop hintDialog(const char* name, int hint)
{
    return {name, [hint](int c) {
                GameScene* game = openPuzzle(c, 0);
                ASSERT_NE(game, nullptr);
                tapNode(game->nodes().hintButtons[hint - 1]);
                run(0.6);
                ASSERT_NE(dialogChild(game, "dialog_close"), nullptr);
            }};
}

const Stop kStops[] = {
    {"home",
     [](int c) {
         player(c, 0);
         show(HomeScene::createScene());
     },
     false},
    {"gameplay, open",
     [](int c) { ASSERT_NE(openPuzzle(c, 0), nullptr); }},
    {"gameplay, solved",
     [](int c) {
         GameScene* game = openPuzzle(c, 0);
         ASSERT_NE(game, nullptr);
         solve(game);
         run(1.0);
         ASSERT_TRUE(game->isSolved());
     }},
    hintDialog("hint dialog 1", 1),
    hintDialog("hint dialog 2", 2),
    hintDialog("hint dialog 3", 3),
    {"level-up",
     [](int c) {
         GameScene* game = openPuzzle(c, 10);
         ASSERT_NE(game, nullptr);
         ASSERT_NE(levelUpChild(game, "get_reward"), nullptr);
     }},
    {"level-up, the wheel stopped",
     [](int c) {
         GameScene* game = openPuzzle(c, 10);
         ASSERT_NE(game, nullptr);
         tapNode(levelUpChild(game, "get_reward"));
         run(6.2);
         ASSERT_NE(levelUpChild(game, "roll_again"), nullptr);
     }},
    {"shop", [](int c) {
         player(c, 0);
         show(ShopScene::createScene());
     }},
    {"shop, on sale",
     [](int c) {
         player(c, 0);
         UserDefault::getInstance()->setDoubleForKey("sale-end-time", static_cast<double>(std::time(nullptr) + 3600));
         show(ShopScene::createScene());
         ShopScene* shop = screenLayer<ShopScene>();
         ASSERT_TRUE(shop && shop->isSaleModeShown());
     }},
    {"side menu",
     [](int c) {
         GameScene* game = openPuzzle(c, 0);
         ASSERT_NE(game, nullptr);
         tapNode(game->nodes().menuButton);
         run(0.5);
     }},
    {"download",
     [](int c) {
         player(c, 100);
         std::error_code ignored;
         std::filesystem::remove_all(
             FileUtils::getInstance()->getWritablePath() + LevelHelper::getInstance()->getString(100, "folder"), ignored);
         show(DownloadLevelsScene::createScene());
     }},
    {"game completed", [](int c) {
         player(c, 800);
         show(GameCompletedScene::createScene());
     }},
    {"data settings", [](int c) {
         player(c, 0);
         show(DataSettingsScene::createScene());
     }},
    {"privacy, terms", [](int c) {
         player(c, 0);
         show(PrivacyScene::createScene(0));
     }},
    {"privacy, ad consent", [](int c) {
         player(c, 0);
         show(PrivacyScene::createScene(1));
     }},
    // A seven-digit total on every top bar.
    {"gameplay, 1,234,567 coins", [](int c) { ASSERT_NE(openPuzzle(c, 0, kRich), nullptr); }},
    {"shop, 1,234,567 coins", [](int c) {
         player(c, 0, kRich);
         show(ShopScene::createScene());
     }},
    {"download, 1,234,567 coins",
     [](int c) {
         player(c, 100, kRich);
         std::error_code ignored;
         std::filesystem::remove_all(
             FileUtils::getInstance()->getWritablePath() + LevelHelper::getInstance()->getString(100, "folder"), ignored);
         show(DownloadLevelsScene::createScene());
     }},
    {"game completed, 1,234,567 coins", [](int c) {
         player(c, 800, kRich);
         show(GameCompletedScene::createScene());
     }},
};

} // namespace

TEST(ScreenTextBounds, EveryTextLiesInsideTheScreenAndItsPlaceAtEveryDeviceClass)
{
    for (int deviceClass = 0; deviceClass < 5; ++deviceClass) {
        for (const Stop& stop : kStops) {
            SCOPED_TRACE(testing::Message() << "class " << deviceClass << ", " << stop.name);
            stop.reach(deviceClass);
            if (HasFatalFailure()) {
                return;
            }
            run(0.1);
            int labels = 0;
            for (const std::string& misfit : misfits(&labels)) {
                ADD_FAILURE() << misfit;
            }
            for (const std::string& misfit : packsOverPrices(director()->getRunningScene())) {
                ADD_FAILURE() << misfit;
            }
            EXPECT_EQ(labels > 0, stop.texts) << labels << " texts shown";
        }
    }
    setPlayer(0);
    director()->getOpenGLView()->setDesignResolutionSize(640, 1280, ResolutionPolicy::STRETCH);
}

#endif
