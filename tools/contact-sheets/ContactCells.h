#pragma once

#include "foundation/Types.h"

#include <string>

namespace kite {
class Label;
class Node;
class Sprite;
} // namespace kite

// What every contact sheet shares: the game's font and background, and the two things a cell
// holds, positioned from the cell's top-left corner with y growing downwards.
namespace contact {

inline const char* const FONT = "fonts/Roboto-Bold.ttf";
inline constexpr kite::Color4F BACKGROUND{1.0f, 0xf1 / 255.0f, 0xd0 / 255.0f, 1.0f};
inline constexpr kite::Color4B INK{0x30, 0x20, 0x10, 0xff};
inline constexpr kite::Color4B ACCENT{0xc0, 0x30, 0x10, 0xff};
inline constexpr kite::Color4B FAINT{0x80, 0x60, 0x40, 0xff};
// Behind whole images, so that pale art and transparent margins show.
inline constexpr kite::Color4B BACKDROP{0x6a, 0x5c, 0x50, 0xff};

// A label with its top-left corner at (x, down) in the game's font, narrowed to maxWidth when
// wider. Null, logged, when the font does not load.
kite::Label* addText(kite::Node* cell, const std::string& text, float size, const kite::Color4B& colour, float x,
                     float down, float maxWidth);

// The sprite centred in the box (x, down, width, height), scaled by at most maxScale and no
// more than the box allows; with a backdrop, that colour fills the sprite's rectangle.
void addFitted(kite::Node* cell, kite::Sprite* sprite, float x, float down, float width, float height,
               float maxScale, const kite::Color4B* backdrop = nullptr);

// A cell's note that what it should show is missing; always false, for the cell to return.
bool markMissing(kite::Node* cell, const std::string& what, float x, float down, float maxWidth);

} // namespace contact
