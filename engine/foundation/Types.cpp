/*
 * Defines the shared colours in three forms (bytes, bytes with alpha 255, floats), the stock blend
 * modes and one empty string. The float colours are written out separately, so orange and gray are
 * not exact quotients of their bytes.
 */
#include "foundation/Types.h"

namespace kite {

// All constant-initialised: usable from any other static constructor.
const Color3B Color3B::WHITE(255, 255, 255);
const Color3B Color3B::YELLOW(255, 255, 0);
const Color3B Color3B::GREEN(0, 255, 0);
const Color3B Color3B::BLUE(0, 0, 255);
const Color3B Color3B::RED(255, 0, 0);
const Color3B Color3B::MAGENTA(255, 0, 255);
const Color3B Color3B::BLACK(0, 0, 0);
const Color3B Color3B::ORANGE(255, 127, 0);
const Color3B Color3B::GRAY(166, 166, 166);

const Color4B Color4B::WHITE(255, 255, 255, 255);
const Color4B Color4B::YELLOW(255, 255, 0, 255);
const Color4B Color4B::GREEN(0, 255, 0, 255);
const Color4B Color4B::BLUE(0, 0, 255, 255);
const Color4B Color4B::RED(255, 0, 0, 255);
const Color4B Color4B::MAGENTA(255, 0, 255, 255);
const Color4B Color4B::BLACK(0, 0, 0, 255);
const Color4B Color4B::ORANGE(255, 127, 0, 255);
const Color4B Color4B::GRAY(166, 166, 166, 255);

const Color4F Color4F::WHITE(1.0f, 1.0f, 1.0f, 1.0f);
const Color4F Color4F::YELLOW(1.0f, 1.0f, 0.0f, 1.0f);
const Color4F Color4F::GREEN(0.0f, 1.0f, 0.0f, 1.0f);
const Color4F Color4F::BLUE(0.0f, 0.0f, 1.0f, 1.0f);
const Color4F Color4F::RED(1.0f, 0.0f, 0.0f, 1.0f);
const Color4F Color4F::MAGENTA(1.0f, 0.0f, 1.0f, 1.0f);
const Color4F Color4F::BLACK(0.0f, 0.0f, 0.0f, 1.0f);
// Converts to Color4B::ORANGE, since 0.5 * 255 = 127.5 truncates to 127.
const Color4F Color4F::ORANGE(1.0f, 0.5f, 0.0f, 1.0f);
// Converts to 165, not the 166 of the byte grays: 0.65 * 255 = 165.75, truncated.
const Color4F Color4F::GRAY(0.65f, 0.65f, 0.65f, 1.0f);

namespace {
constexpr uint32_t GL_ZERO_FACTOR = 0;
constexpr uint32_t GL_ONE_FACTOR = 1;
constexpr uint32_t GL_SRC_ALPHA_FACTOR = 0x0302;
constexpr uint32_t GL_ONE_MINUS_SRC_ALPHA_FACTOR = 0x0303;
} // namespace

// Source times one plus destination times zero, so the new pixel replaces the old.
const BlendFunc BlendFunc::DISABLE = {GL_ONE_FACTOR, GL_ZERO_FACTOR};
// The source colour already carries its alpha, so only the destination is scaled here.
const BlendFunc BlendFunc::ALPHA_PREMULTIPLIED = {GL_ONE_FACTOR, GL_ONE_MINUS_SRC_ALPHA_FACTOR};
const BlendFunc BlendFunc::ALPHA_NON_PREMULTIPLIED = {GL_SRC_ALPHA_FACTOR,
                                                      GL_ONE_MINUS_SRC_ALPHA_FACTOR};
// The destination keeps its full weight, so overlapping draws brighten.
const BlendFunc BlendFunc::ADDITIVE = {GL_SRC_ALPHA_FACTOR, GL_ONE_FACTOR};

const std::string EMPTY_STRING;

} // namespace kite
