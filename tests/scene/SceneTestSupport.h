#pragma once

// Headless pieces for driving the director: a GL view without a GL context (GL calls made
// without a current context do nothing), nodes and scenes that write what happens to them into
// a journal, and a fixture that gives each test a freshly restarted director.

#include "foundation/AutoreleasePool.h"
#include "foundation/Configuration.h"
#include "foundation/events/EventCustom.h"
#include "foundation/events/EventDispatcher.h"
#include "platform/GLView.h"
#include "renderer/CustomCommand.h"
#include "renderer/Renderer.h"
#include "scene/nodes/Camera.h"
#include "scene/director/Director.h"
#include "scene/nodes/Node.h"
#include "scene/nodes/Scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace kite_test {

using Journal = std::vector<std::string>;

inline Journal& journal()
{
    static Journal entries;
    return entries;
}

inline int& liveProbes()
{
    static int count = 0;
    return count;
}

// Textures are refused above the GPU's limit, which no context reports here: one that takes
// the tests' textures.
inline void assumeGPUTextureLimit(int size = 4096)
{
    kite::Configuration::GPUInfo gpu;
    gpu.maxTextureSize = size;
    kite::Configuration::getInstance()->gatherGPUInfo(gpu);
}

// A GL view with a design size and no surface; it counts swaps.
class FakeGLView : public kite::GLView {
public:
    static FakeGLView* create(float width, float height)
    {
        auto* view = new (std::nothrow) FakeGLView();
        view->setFrameSize(width, height);
        view->setDesignResolutionSize(width, height, kite::ResolutionPolicy::STRETCH);
        view->autorelease();
        return view;
    }
    void end() override { release(); }
    bool isOpenGLReady() override { return true; }
    void swapBuffers() override
    {
        ++swaps;
        if (journalSwaps) {
            journal().push_back("swap");
        }
    }
    void setIMEKeyboardState(bool) override {}

    int swaps = 0;
    bool journalSwaps = false;
};

// Writes "<name>:<what>" for each lifecycle step and each draw; counts live instances.
template <class Base>
class Probe : public Base {
public:
    static Probe* create(const std::string& name)
    {
        auto* probe = new (std::nothrow) Probe();
        if (probe && probe->init()) {
            probe->setName(name);
            probe->autorelease();
            return probe;
        }
        delete probe;
        return nullptr;
    }

    ~Probe() override
    {
        --liveProbes();
        if (recordDestruction) {
            journal().push_back(this->getName() + ":freed");
        }
    }

    void onEnter() override
    {
        journal().push_back(this->getName() + ":enter");
        Base::onEnter();
    }
    void onEnterTransitionDidFinish() override
    {
        journal().push_back(this->getName() + ":enterDone");
        Base::onEnterTransitionDidFinish();
    }
    void onExitTransitionDidStart() override
    {
        journal().push_back(this->getName() + ":exitStart");
        Base::onExitTransitionDidStart();
    }
    void onExit() override
    {
        journal().push_back(this->getName() + ":exit");
        Base::onExit();
    }
    void cleanup() override
    {
        journal().push_back(this->getName() + ":cleanup");
        Base::cleanup();
    }
    void update(float dt) override
    {
        updates.push_back(dt);
        Base::update(dt);
    }
    // Records the visit and queues a command that records its execution.
    void draw(kite::Renderer* renderer, const kite::Mat4& transform, uint32_t flags) override
    {
        if (!recordDraws) {
            return;
        }
        const std::string tag = this->getName() + cameraSuffix();
        journal().push_back("draw:" + tag);
        _command.init(this->getGlobalZOrder(), transform, flags);
        _command.func = [tag] { journal().push_back("cmd:" + tag); };
        renderer->addCommand(&_command);
    }

    bool recordDraws = false;
    bool recordDestruction = false;
    std::vector<float> updates;

protected:
    Probe() { ++liveProbes(); }

private:
    static std::string cameraSuffix()
    {
        const kite::Camera* camera = kite::Camera::getVisitingCamera();
        return camera ? "@" + std::to_string(static_cast<int>(camera->getDepth())) : std::string();
    }

    kite::CustomCommand _command;
};

using ProbeNode = Probe<kite::Node>;
using ProbeScene = Probe<kite::Scene>;

// A node that runs a hook once, the next time something moves it while it is on stage: a
// component that brings it to its physics body or crowd agent, say.
class HookedNode : public kite::Node {
public:
    static HookedNode* create()
    {
        auto* node = new (std::nothrow) HookedNode();
        if (node && node->init()) {
            node->autorelease();
            return node;
        }
        delete node;
        return nullptr;
    }
    void setPosition3D(const kite::Vec3& position) override
    {
        kite::Node::setPosition3D(position);
        if (onMoved && isRunning()) {
            const std::function<void()> hook = std::move(onMoved);
            onMoved = nullptr;
            hook();
        }
    }
    std::function<void()> onMoved;
};

// A director restarted before each test: no scenes, no listeners, the animation running, and a
// context-free GL view of 640 x 960 unless a test sets another.
class DirectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        director = kite::Director::getInstance();
        director->restart();
        director->mainLoop(0.0f);
        if (!director->getOpenGLView()) {
            view = FakeGLView::create(640, 960);
            director->setOpenGLView(view);
        } else {
            view = static_cast<FakeGLView*>(director->getOpenGLView());
        }
        director->getEventDispatcher()->setEnabled(true);
        journal().clear();
    }
    void TearDown() override
    {
        view->journalSwaps = false;
        director->restart();
        director->mainLoop(0.0f);
        kite::PoolManager::getInstance()->getCurrentPool()->clear();
        journal().clear();
    }

    void frames(int count, float step = 1.0f / 60)
    {
        for (int i = 0; i < count; ++i) {
            director->mainLoop(step);
        }
    }

    // One finger down and up again at (x, y) in the view's frame.
    void tap(float x, float y)
    {
        intptr_t id = 1;
        view->handleTouchesBegin(1, &id, &x, &y);
        view->handleTouchesEnd(1, &id, &x, &y);
    }

    // A window of that size showing the design area unscaled.
    void useWindow(float width, float height)
    {
        view->setFrameSize(width, height);
        view->setDesignResolutionSize(width, height, kite::ResolutionPolicy::STRETCH);
    }

    // Records each listed director event into the journal under its own name.
    void listen(const std::vector<std::string>& names)
    {
        for (const std::string& name : names) {
            director->getEventDispatcher()->addCustomEventListener(
                name, [name](kite::EventCustom*) { journal().push_back(name); });
        }
    }

    kite::Director* director = nullptr;
    FakeGLView* view = nullptr;
};

} // namespace kite_test
