#pragma once

// Widgets on the context-free director: a running scene on a 640 x 960 design area shown
// unscaled, touches handed to the GL view in design units (origin bottom left), pictures
// written by the test, and a probe that records the press-state hooks.

#include "scene/SceneTestSupport.h"
#include "scene/SheetFixtures.h"

#include "foundation/AutoreleasePool.h"
#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventListenerTouch.h"
#include "renderer/TextureCache.h"
#include "scene/nodes/Scene.h"
#include "scene/sprites/SpriteFrameCache.h"
#include "ui/ImageView.h"
#include "ui/Layout.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace kite_test {

// Records its press-state hooks as "normal", "pressed" and "disabled".
template <class Base>
class LookProbe : public Base {
public:
    static LookProbe* create()
    {
        auto* probe = new (std::nothrow) LookProbe();
        if (probe && probe->init()) {
            probe->autorelease();
            return probe;
        }
        delete probe;
        return nullptr;
    }

    std::vector<std::string> looks;

protected:
    void onPressStateChangedToNormal() override { looks.push_back("normal"); }
    void onPressStateChangedToPressed() override { looks.push_back("pressed"); }
    void onPressStateChangedToDisabled() override { looks.push_back("disabled"); }
};

class WidgetTest : public DirectorTest {
protected:
    void SetUp() override
    {
        DirectorTest::SetUp();
        assumeGPUTextureLimit();
        // A restart keeps the view but empties the matrix stacks, and touch locations are
        // converted through the projection.
        director->setProjection(kite::Director::Projection::_3D);
        scene = kite::Scene::create();
        director->runWithScene(scene);
        frames(1);
    }
    // Touches in design units, bottom-left origin (the view is 960 high).
    void touch(int phase, float x, float y, intptr_t id = 1)
    {
        float vx = x;
        float vy = view->getFrameSize().height - y;
        switch (phase) {
        case 0:
            view->handleTouchesBegin(1, &id, &vx, &vy);
            break;
        case 1:
            view->handleTouchesMove(1, &id, &vx, &vy);
            break;
        case 2:
            view->handleTouchesEnd(1, &id, &vx, &vy);
            break;
        default:
            view->handleTouchesCancel(1, &id, &vx, &vy);
            break;
        }
    }
    void down(float x, float y) { touch(0, x, y); }
    void move(float x, float y) { touch(1, x, y); }
    void up(float x, float y) { touch(2, x, y); }
    void tapAt(float x, float y)
    {
        down(x, y);
        up(x, y);
    }

    // A listener of fixed priority 30 that claims every touch, as the game's screens have.
    int& addScreenListener()
    {
        auto* listener = kite::EventListenerTouchOneByOne::create();
        listener->setSwallowTouches(true);
        int* seen = &screenTouches;
        listener->onTouchBegan = [seen](kite::Touch*, kite::Event*) {
            ++*seen;
            return true;
        };
        director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 30);
        return screenTouches;
    }

    // Writes the picture into the scratch folder; the path.
    std::string picture(const std::string& name, const Picture& p) const
    {
        const std::string path = dir.file(name);
        writePng(path, p);
        return path;
    }

    // A picture of w x h in one colour.
    std::string plainPicture(const std::string& name, int w, int h, Rgba colour = {200, 100, 50, 255}) const
    {
        return picture(name, Picture(w, h, colour));
    }

    kite::Scene* scene = nullptr;
    int screenTouches = 0;
    ScratchDir dir;
};

} // namespace kite_test
