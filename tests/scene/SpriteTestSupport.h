/*
 * Runs sprite tests against the director set up by the base fixture, with a texture limit assumed
 * before any texture is made. Tests build flat grey textures from raw pixels, then check the
 * resulting texture coordinates and vertex positions by exact float comparison, so expected values
 * must be computed without rounding.
 */
#pragma once

// A restarted director (no GL context) whose configuration accepts textures, and textures of
// known pixel sizes made from raw pixels.

#include "SceneTestSupport.h"

#include "foundation/Configuration.h"
#include "renderer/Texture2D.h"

#include <gtest/gtest.h>

#include <vector>

namespace kite_test {

class SpriteTest : public DirectorTest {
protected:
    void SetUp() override
    {
        DirectorTest::SetUp();
        assumeGPUTextureLimit();
    }
    void TearDown() override
    {
        // A test may change the scale factor; it is put back while the base fixture still has its
        // director.
        director->setContentScaleFactor(1.0f);
        DirectorTest::TearDown();
    }

    // Autoreleased; RGBA8888 pixels of one grey.
    static kite::Texture2D* texture(int width, int height, bool premultiplied = false)
    {
        // Four bytes per pixel, alpha included, so a 2 by 3 texture takes 24 bytes.
        std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 4, 0x80);
        auto* t = new kite::Texture2D();
        t->initWithData(pixels.data(), ssize_t(pixels.size()), kite::Texture2D::PixelFormat::RGBA8888, width, height,
                        kite::Size(float(width), float(height)), premultiplied);
        t->autorelease();
        return t;
    }
};

inline ::testing::AssertionResult texCoordsAre(const kite::Tex2F& t, float u, float v)
{
    if (t.u == u && t.v == v) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << t.u << ", " << t.v << ") is not (" << u << ", " << v << ")";
}

inline ::testing::AssertionResult positionIs(const kite::V3F_C4B_T2F& vertex, float x, float y)
{
    if (vertex.vertices.x == x && vertex.vertices.y == y) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << vertex.vertices.x << ", " << vertex.vertices.y << ") is not (" << x
                                         << ", " << y << ")";
}

} // namespace kite_test
