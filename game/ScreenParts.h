#pragma once

// Pieces the game's screens (all but the gameplay screen) are built from: the red layer under
// the background, sprites and labels that a broken bundle may lack, the one tap listener each
// screen has, the back key and the slide transitions between screens. A screen changes scenes
// only while canLeave: its tap and back-key listeners ask it; the gameplay screen, the side
// menu and the privacy screen's buttons ask it themselves.

#include "foundation/Types.h"
#include "foundation/math/Vec2.h"
#include "platform/FontDefinition.h"

#include <functional>
#include <string>

namespace kite {
class EventListenerTouchOneByOne;
class Label;
class LayerColor;
class Node;
class Scene;
class Sprite;
namespace ui {
class ImageView;
}
} // namespace kite

namespace screen {

inline constexpr const char* kClickSound = "sounds/Wemble_ButtonClick.mp3";
inline constexpr const char* kForwardSound = "sounds/Qyx_PageChange_Forward.mp3";
inline constexpr float kSlideSeconds = 0.25f;

// The layer as a colour layer of (224, 12, 12, 255) with "game-bg.jpg" centred on the visible
// area, scaled by the visible height over its own; the scale goes to `backgroundScale` (1
// without a background). False only when the colour layer fails; a missing background is
// logged under the owner's name and left out.
bool initBackdrop(kite::LayerColor* layer, const char* owner, float* backgroundScale = nullptr);

// A sprite of a sheet frame, anchored at its centre; null, with one log line naming the frame,
// when the cache lacks it. Callers leave a null element out and hits() ignores it.
kite::Sprite* frameSprite(const char* owner, const std::string& frame);
// The same for an image file.
kite::Sprite* fileSprite(const char* owner, const std::string& file);
// Adds the frame sprite at the point with the scale (when it exists); returns it.
kite::Sprite* addFrameSprite(kite::Node* parent, const char* owner, const std::string& frame, const kite::Vec2& at,
                             float scale = 1.0f, int z = 0);

// A touch-enabled image view of a sheet frame, named, at the point; null, with one log line,
// when the cache lacks the frame (nothing then answers a tap there).
kite::ui::ImageView* addFrameButton(kite::Node* parent, const char* owner, const std::string& frame,
                                    const std::string& name, const kite::Vec2& at);

// A TrueType label anchored at its centre; null, with a log line, when the font is missing.
kite::Label* addLabel(kite::Node* parent, const char* owner, const std::string& text, const char* font, float size,
                      const kite::Vec2& at, const kite::Color3B& colour, const kite::Size& dimensions = kite::Size(),
                      kite::TextHAlignment hAlignment = kite::TextHAlignment::LEFT);

// Lowers the label's font, as its shrink overflow does, until its text is at most `width` wide
// about its position (in its parent, the label's scale counted); a text that fits again is shown
// at the label's own size. Null is ignored.
void fitWidth(kite::Label* label, float width);

// The point lies in the node's bounding box, edges included; false for a missing node.
bool hits(const kite::Node* node, const kite::Vec2& point);

// A swallowing one-by-one listener that claims every touch and reports where each one ended
// while the owner's screen canLeave; added with the fixed priority. The caller removes it.
kite::EventListenerTouchOneByOne* addTapListener(kite::Node* owner, int fixedPriority,
                                                 const std::function<void(const kite::Vec2&)>& onTap);
// The back key (code 6), released while the layer's screen canLeave, with the layer's
// scene-graph priority.
void addBackKeyListener(kite::Node* layer, const std::function<void()>& onBack);

// A new scene named after the screen (and tagged, when a tag is given) holding its layer; null
// when the scene cannot be made.
kite::Scene* sceneOf(kite::Node* layer, const char* name, int tag = -1);

// The screen's layer, just allocated (null when that failed), initialised and autoreleased in
// a new scene as above; null, the layer freed, when its init fails.
template <class Screen>
kite::Scene* madeScreen(Screen* layer, const char* name, int tag = -1)
{
    if (!layer || !layer->init()) {
        delete layer;
        return nullptr;
    }
    layer->autorelease();
    return sceneOf(layer, name, tag);
}

// Whether the layer's screen may change scenes now: its scene is the running one and no switch
// is on its way. Two fingers lifted in one frame are two taps, and a second pop would take the
// screen below too; a side-menu entry performed after its slide may find its screen gone.
bool canLeave(const kite::Node* layer);

// Scene changes with the 0.25 s slides; a null scene does nothing.
void pushForward(kite::Scene* scene);
void replaceForward(kite::Scene* scene);
void replaceBack(kite::Scene* scene);
// Back to a new home screen with the click, the banner hidden and the exit interstitial asked.
void backToHome();

// The width the coin total may take about its place, 10 right of the pill's centre: the coin
// glyph on the pill ends 54 left of that centre, and a gap of 6 stays beside it.
inline constexpr float kCoinTotalWidth = 2 * (10 + 54 - 6);

// The back button, coins button and coin label at the top of the download, shop and
// game-completed screens, `topOffset` below the top edge.
struct TopBar {
    kite::Sprite* back = nullptr;
    kite::Sprite* coins = nullptr;
    kite::Label* coinLabel = nullptr;
};
TopBar addTopBar(kite::Node* layer, const char* owner, float topOffset);
// The label shows the current coin total, within kCoinTotalWidth.
void showCoins(kite::Label* label);

} // namespace screen
