// The game started the way a player starts it (the shell, the simulated services, the device
// class and design size from the host screen), with the gameplay screen where the splash would
// be: the splash's loading step, the coins reloaded, then the puzzle at the stored position.
// Both random sources are seeded from GAMEPLAY_SEED (default 1). Each frame in which what the
// screen shows changes, a "gameplay.state" line goes into the host's record for the test that
// plays it through.
#include "app/AppController.h"
#include "app/AppDelegate.h"
#include "foundation/AutoreleasePool.h"
#include "foundation/StringUtils.h"
#include "game/Game.h"
#include "game/GameScene.h"
#include "game/LevelHelper.h"
#include "game/SplashScene.h"
#include "host/app/AppDiagnostics.h"
#include "host/main/AppMain.h"
#include "scene/actions/ActionManager.h"
#include "scene/director/Director.h"
#include "scene/nodes/LayerColor.h"
#include "scene/nodes/Scene.h"
#include "scene/nodes/TransitionScene.h"
#include "scene/particles/ParticleSystem.h"
#include "scene/text/Label.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The checks run in order of precedence and the first that holds names the mode, so a solved
// puzzle under the level-up layer reads "levelup", not "solved". A dialog carries its hint number:
// hint 2 gives "dialog2".
std::string modeOf(const GameScene& screen)
{
    const GameScene::Nodes& n = screen.nodes();
    if (n.levelUpLayer) {
        return "levelup";
    }
    if (n.dialogLayer) {
        return "dialog" + std::to_string(screen.getDialogHint());
    }
    if (n.spinner->isVisible()) {
        return "loading";
    }
    if (screen.isSolved()) {
        return "solved";
    }
    return screen.isInputLocked() ? "locked" : "open";
}

// A node of the level-up layer by name, at any depth.
kite::Node* levelUpNode(const GameScene& screen, const std::string& name)
{
    kite::Node* found = nullptr;
    if (kite::Node* layer = screen.nodes().levelUpLayer) {
        // The "//" prefix makes the search recursive, and returning true ends it at the first
        // match. Without a level-up layer or a match the result stays null, which callers have to
        // check.
        layer->enumerateChildren("//" + name, [&found](kite::Node* node) {
            found = node;
            return true;
        });
    }
    return found;
}

// Gathers the fields in a fixed order, because StateProbe compares them as one joined text. The
// level-up fields are added only while that layer exists.
Fields describe(const GameScene& screen)
{
    std::string keys;
    int red = 0;
    int grown = 0;
    // A key gives one character: "." when hidden, upper case when it sits in an answer slot, "?"
    // when it has no letter. A free "a", a placed "b" and a hidden key give "aB.".
    for (Key* key : screen.getKeys()) {
        // Slightly under 1, so float rounding at the end of a scale action does not hide a
        // full-size key.
        grown += key->getScale() > 0.999f ? 1 : 0;
        char c = key->getLetter().empty() ? '?' : key->getLetter()[0];
        if (!key->isVisible()) {
            c = '.';
        } else if (key->getSlotIndex() != -1) {
            // toupper is undefined for negative values, hence the step through unsigned char.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        keys.push_back(c);
        red += key->getLabel() && key->getLabel()->getColor() == kite::Color3B(255, 0, 0) ? 1 : 0;
    }
    std::string slots;
    for (AnswerKey* slot : screen.getSlots()) {
        slots += slot->isFilled() ? slot->getLetter() : "_";
    }
    const GameScene::Nodes& n = screen.nodes();
    // "animating" needs a visible picture as well as running actions, so actions left on a hidden
    // picture read "0".
    Fields fields = {
        {"scene", "game"},
        {"pos", std::to_string(LevelHelper::getInstance()->getPosition())},
        {"coins", std::to_string(Game::getInstance()->getCoins())},
        {"label", n.coinLabel->getString()},
        {"mode", modeOf(screen)},
        {"answer", screen.getAnswer()},
        {"keys", keys},
        {"slots", slots},
        {"red", std::to_string(red)},
        {"grown", std::to_string(grown)},
        {"animating", n.picture->isVisible() && n.picture->getActionManager()->getNumberOfRunningActionsInTarget(n.picture) > 0 ? "1" : "0"},
        {"watch", n.watchButton->isVisible() ? "1" : "0"},
        {"flying", std::to_string(screen.getCoinsInFlight())},
    };
    if (n.levelUpLayer) {
        kite::Node* level = levelUpNode(screen, "level");
        // A dynamic_cast of null gives null, so a missing node and one that is no label both end
        // up as an empty level.
        auto* label = dynamic_cast<kite::Label*>(level);
        fields.emplace_back("level", label && label->isVisible() ? label->getString() : "");
        fields.emplace_back("prize", std::to_string(screen.getWheelPrize()));
        int particles = 0;
        for (kite::Node* child : n.levelUpLayer->getChildren()) {
            particles += dynamic_cast<kite::ParticleSystem*>(child) && child->isVisible() ? 1 : 0;
        }
        fields.emplace_back("particles", std::to_string(particles));
        kite::Node* strip = levelUpNode(screen, "strip");
        kite::Node* selector = levelUpNode(screen, "selector");
        if (strip && selector) {
            // The strip is four cells wide and the selector stands at a cell's centre. With a
            // strip of 400, a cell is 100 and a selector at x 250 gives (250 - 50) / 100 = 2;
            // between cells the field is "-".
            const float cell = strip->getContentSize().width / 4;
            const float at = (selector->getPositionX() - cell / 2) / cell;
            fields.emplace_back("cell", std::abs(at - std::round(at)) < 0.01f ? std::to_string(std::lround(at)) : "-");
        }
        // A missing field means that the button is hidden or does not exist.
        for (const char* button : {"get_reward", "roll_again", "continue"}) {
            kite::Node* node = levelUpNode(screen, button);
            if (node && node->isVisible()) {
                fields.emplace_back(button, "1");
            }
        }
    }
    return fields;
}

// Writes a line whenever what the player sees changes.
class StateProbe {
public:
    // A transition is itself the running scene, so it is tested before the game layer is looked
    // up.
    void tick()
    {
        kite::Scene* running = kite::Director::getInstance()->getRunningScene();
        Fields fields;
        if (!running) {
            fields = {{"scene", "none"}};
        } else if (dynamic_cast<kite::TransitionScene*>(running)) {
            fields = {{"scene", "transition"}};
        } else if (auto* screen = dynamic_cast<GameScene*>(running->getChildByName("game_layer"))) {
            fields = describe(*screen);
        } else {
            fields = {{"scene", running->getName().empty() ? std::to_string(running->getTag()) : running->getName()}};
        }
        std::string text;
        for (const auto& [key, value] : fields) {
            text += key + "=" + value + " ";
        }
        // Each branch yields at least one field, so the first tick differs from the empty start
        // value and is recorded.
        if (text != _last) {
            _last = text;
            host::record("gameplay.state", fields);
        }
    }

private:
    std::string _last;
};

class PlaythroughApp : public AppDelegate {
protected:
    kite::Scene* firstScene() override
    {
        const char* setting = std::getenv("GAMEPLAY_SEED");
        // Unset or empty means 1; text that does not start with a number becomes 0 through
        // strtoul.
        const unsigned seed = setting && *setting ? static_cast<unsigned>(std::strtoul(setting, nullptr, 10)) : 1u;
        // Seeding comes before the loading step and the scene, so random draws made in either
        // repeat with the seed.
        std::srand(seed);
        kite::RandomHelper::getEngine().seed(seed);
        SplashScene::loadSharedResources();
        Game::getInstance()->reloadCoins();
        // Static because the scheduler keeps calling it, and keeps its address as the target,
        // after this function has returned.
        static StateProbe probe;
        // Lower priorities run first, so INT_MAX lets the probe see the frame after the other
        // per-frame callbacks have changed it.
        kite::Director::getInstance()->getScheduler()->schedulePerFrame([](float) { probe.tick(); }, &probe, INT_MAX,
                                                                         false);
        return GameScene::createScene();
    }
};

// Records itself as the application singleton, as the game's own object does.
PlaythroughApp s_application;

} // namespace

int main(int argc, char** argv)
{
    // The pool must outlive the host's main, which runs inside it, so it is deleted only after
    // that call returns.
    auto* scope = new kite::AutoreleasePool("main scope");
    const int result = host::app::main(argc, argv, [] { return new AppController; });
    delete scope;
    return result;
}
