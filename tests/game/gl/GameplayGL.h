#pragma once

// The gameplay screen on the shared headless context: the director drawing into a small
// off-screen target every frame, the screen driven on the virtual clock.

#include "game/GameplayTestSupport.h"
#include "scene/gl/GoldenImage.h"

namespace gameplay_test {

template <int Width, int Height, int DeviceClass>
class GameplayGLTest : public kite_test::GoldenFixture<Width, Height> {
protected:
    using Base = kite_test::GoldenFixture<Width, Height>;

    void SetUp() override
    {
        Base::SetUp();
        if (this->HasFatalFailure()) {
            return;
        }
        driver.setUp(this->director, this->view, DeviceClass, Width, Height, [this](int n) { this->frames(n); });
    }
    void TearDown() override
    {
        driver.tearDown();
        Base::TearDown();
        GameHomeEnvironment::closeGame();
    }

    GameplayDriver driver;
};

} // namespace gameplay_test
