#pragma once

// Platform-backed widgets on the whole host stack, headless: 1080 x 2160 drawable pixels at
// scale 3 (360 x 720 points), the design area 640 x 1280 stretched over it, the director
// drawing a scene of one colour layer, frames driven by the display link on the virtual clock.
// The engine and the web engine start once per test program.

#include "scene/gl/HostStack.h"

#include "host/RecordLines.h"
#include "host/app/AppDiagnostics.h"
#include "host/app/AppSettings.h"
#include "host/app/RunLoop.h"
#include "host/display/GLContext.h"
#include "host/main/AppScript.h"
#include "platform/Application.h"
#include "platform/ios/KTDirectorCaller.h"
#include "scene/director/Director.h"
#include "scene/nodes/LayerColor.h"
#include "scene/nodes/Scene.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>

namespace kite_test {

constexpr double kUnit = 1080.0 / 640.0; // drawable pixels per design unit

// A program whose checks need no full-size screen calls this before its first scene: 360 x 720
// pixels at scale 1 (the same points), a ninth of the pixels to draw each frame.
inline bool& smallWidgetStack()
{
    static bool small = false;
    return small;
}
inline double unit()
{
    return smallWidgetStack() ? 360.0 / 640.0 : kUnit;
}

// Starts the stack once; each call gives a fresh scene with a grey layer (GL colour 90, 90, 90).
inline kite::Scene* freshWidgetScene()
{
    static bool started = false;
    if (!started) {
        started = true;
        setenv("HOST_ENGINE_WAIT", "30", 0); // a bound against a hung web engine, not a pace
        startHostHeadless(smallWidgetStack() ? "360x720@1" : "1080x2160@3");
        runEngineOn(openGLSurfaceWindow(360, 720), 640, 1280);
    }
    kite::Scene* scene = kite::Scene::create();
    scene->addChild(kite::LayerColor::create(kite::Color4B(90, 90, 90, 255)));
    kite::Director* director = kite::Director::getInstance();
    if (director->getRunningScene()) {
        director->replaceScene(scene);
    } else {
        director->runWithScene(scene);
    }
    host::test::advance(0.05);
    return scene;
}

// Turns the loop on the virtual clock until `done` holds; a bound against hangs of `seconds`
// of real time, after which the test fails with the record so far.
inline bool runUntil(const std::function<bool()>& done, const RecordFile& record, double seconds = 60)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::ostringstream lines;
            for (const RecordLine& line : record.lines()) {
                lines << "  " << line.t << " " << line.event;
                for (const auto& [key, value] : line.fields) {
                    lines << " " << key << "=" << value;
                }
                lines << "\n";
            }
            ADD_FAILURE() << "gave up waiting; the record:\n" << lines.str();
            return false;
        }
        host::test::advance(1.0 / 60);
    }
    return true;
}

// A scripted tap at a design point (given to the script in drawable pixels).
inline void tapAt(double x, double y)
{
    std::ostringstream script;
    script << "at " << host::secondsSinceLaunch() + 0.02 << " tap " << x * unit() << " " << (1280 - y) * unit()
           << "\n";
    ASSERT_TRUE(host::test::runScriptText(script.str()));
    host::test::advance(0.1);
}

// A screenshot of the next frame; the pixel reader is framePixel().
inline void screenshot()
{
    host::test::captureFrame();
    host::test::advance(1.0 / 30);
}

struct Colour {
    int r, g, b;
};

// The captured pixel at design point (x, y) is the colour within the tolerance.
inline ::testing::AssertionResult colourAt(double x, double y, Colour c, int tolerance = 12)
{
    const int px = static_cast<int>(x * unit());
    const int py = static_cast<int>((1280 - y) * unit());
    const uint8_t* p = framePixel(px, py);
    if (std::abs(p[0] - c.r) <= tolerance && std::abs(p[1] - c.g) <= tolerance && std::abs(p[2] - c.b) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "at (" << x << ", " << y << ") the frame has " << int(p[0]) << ", "
                                         << int(p[1]) << ", " << int(p[2]) << ", not " << c.r << ", " << c.g << ", "
                                         << c.b;
}

} // namespace kite_test
