#pragma once

// The gameplay screen without a window: the class 3 phone (640 x 1136) on the sprite fixture.

#include "game/GameplayTestSupport.h"
#include "scene/SpriteTestSupport.h"

#include "foundation/AutoreleasePool.h"

namespace gameplay_test {

class GameplaySpriteTest : public kite_test::SpriteTest {
protected:
    void SetUp() override
    {
        SpriteTest::SetUp();
        driver.setUp(director, view, 3, 640, 1136, [this](int n) { frames(n); });
    }
    void TearDown() override
    {
        driver.tearDown();
        // Keys made outside a scene go before the restart purges the font atlases they use.
        kite::PoolManager::getInstance()->getCurrentPool()->clear();
        SpriteTest::TearDown();
        GameHomeEnvironment::closeGame();
    }

    GameplayDriver driver;
};

} // namespace gameplay_test
