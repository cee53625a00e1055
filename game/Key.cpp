/*
 * Draws the letter tiles and their glyphs so that the tiles can go out together and the glyphs
 * after them. A key with a letters node attached draws its tile at once, keeps the transform and
 * flags of that visit and queues itself; the node, visited after the keys, replays the queue and
 * empties it. The choice to defer is made when the first key asks and holds until the node's own
 * visit. Keys and node point at each other without ownership, so neither may be visited after the
 * other is gone.
 */
#include "game/Key.h"

#include "game/GameSceneSupport.h"

#include "foundation/AffineTransform.h"
#include "renderer/Texture2D.h"
#include "scene/director/Director.h"
#include "scene/text/Label.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

const char* const kNormalFrames[4] = {"key-a.png", "key-b.png", "key-c.png", "key-d.png"};
const char* const kPressedFrames[4] = {"key-a-overstate.png", "key-b-overstate.png", "key-c-overstate.png",
                                       "key-d-overstate.png"};

bool overlaps(const kite::Rect& a, const kite::Rect& b)
{
    // An empty rectangle overlaps nothing, so the empty box of a hidden letter cannot stop
    // deferring. Edges that merely touch do not count.
    return a.size.width > 0 && a.size.height > 0 && b.size.width > 0 && b.size.height > 0 &&
           a.getMinX() < b.getMaxX() && b.getMinX() < a.getMaxX() && a.getMinY() < b.getMaxY() &&
           b.getMinY() < a.getMaxY();
}

int clampStyle(int style)
{
    // Out of range falls back to style 0 and not to the nearest one: 4 gives 0, not 3.
    return style < 0 || style > 3 ? 0 : style;
}

} // namespace

const char* Key::normalFrame(int style)
{
    return kNormalFrames[clampStyle(style)];
}

const char* Key::pressedFrame(int style)
{
    return kPressedFrames[clampStyle(style)];
}

Key* Key::create()
{
    auto* key = new (std::nothrow) Key();
    if (!key) {
        return nullptr;
    }
    // One draw serves both the frame and setupLabel, so a later press picks the pressed frame of
    // the same colour.
    const int style = std::rand() % 4;
    if (!key->initWithSpriteFrameName(normalFrame(style))) {
        delete key;
        return nullptr;
    }
    key->autorelease();
    key->setupLabel(style);
    return key;
}

void Key::setupLabel(int style)
{
    _style = clampStyle(style);
    // A second call changes only the stored style; the tile shows it at the next setPressed.
    if (_label) {
        return;
    }
    // At 44, its glyphs made at the pixels the screen shows them at.
    const float glyphs = gamescene::glyphScale();
    _label = kite::Label::createWithTTF("", "fonts/gooddog.ttf", 44 * glyphs);
    if (!_label) {
        return;
    }
    // Undoes the enlarged font size: with a glyph scale of 2 the font is made at 88 and shown at
    // half, so it still measures 44.
    _label->setScale(1 / glyphs);
    const kite::Size& size = getContentSize();
    _label->setPosition(kite::Vec2(size.width / 2, size.height / 2));
    _label->setAnchorPoint(kite::Vec2(0.5f, 0.5f));
    _label->setColor(kite::Color3B(0, 0, 0));
    addChild(_label);
}

void Key::setRandomLetter()
{
    const size_t count = std::strlen(kFillerAlphabet);
    setLetter(std::string(1, kFillerAlphabet[static_cast<size_t>(std::rand()) % count]));
}

void Key::setLetter(const std::string& letter)
{
    _letter = letter;
    std::string shown = letter;
    for (char& c : shown) {
        // The cast matters: toupper is undefined for negative values, which a plain char can hold.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (_label) {
        _label->setString(shown);
    }
}

void Key::reset()
{
    setRandomLetter();
    setPosition(_homePosition);
    _slotIndex = -1;
    setVisible(true);
    setScale(0);
}

void Key::setLetterColor(const kite::Color3B& color)
{
    if (_label) {
        _label->setColor(color);
    }
}

void Key::setPressed(bool pressed)
{
    setSpriteFrame(_tilePrefix + (pressed ? pressedFrame(_style) : normalFrame(_style)));
    if (!_tilePrefix.empty() && getSpriteFrame()) {
        // Must follow the frame change, because the size is taken from the frame now set.
        setContentSize(gamescene::ownPixelsSize(getSpriteFrame()));
    }
}

void Key::setTilePrefix(const std::string& prefix)
{
    _tilePrefix = prefix;
    setPressed(false);
}

void Key::visit(kite::Renderer* renderer, const kite::Mat4& parentTransform, uint32_t parentFlags)
{
    // Exactly one child is required because only the label is drawn later; another child would be
    // lost. defers() is asked last, so a key ruled out earlier does not trigger the decision.
    if (!_letters || !_label || getChildrenCount() != 1 || !_visible || !_letters->defers()) {
        Sprite::visit(renderer, parentTransform, parentFlags);
        return;
    }
    // The tile as Node::visit draws it; the letter waits for the letters node.
    _letterFlags = processParentFlags(parentTransform, parentFlags);
    if (isVisitableByVisitingCamera()) {
        draw(renderer, _modelViewTransform, _letterFlags);
    }
    _letters->pend(this);
}

void Key::drawLetter(kite::Renderer* renderer)
{
    kite::Director* director = kite::Director::getInstance();
    // The key's own visit has ended by now, so its matrix is put back on the stack for the label
    // and popped again afterwards.
    director->pushMatrix(kite::MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(kite::MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _modelViewTransform);
    _label->visit(renderer, _modelViewTransform, _letterFlags);
    director->popMatrix(kite::MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

kite::Rect Key::letterBox() const
{
    if (!_label || !_label->isVisible()) {
        return kite::Rect();
    }
    kite::Rect box = _label->getBoundingBox();
    // A quarter of the height on each side: a 20 by 40 label gives a 40 by 60 box.
    const float room = box.size.height / 4;
    box = kite::Rect(box.origin.x - room, box.origin.y - room, box.size.width + room * 2, box.size.height + room * 2);
    return kite::RectApplyAffineTransform(box, getNodeToParentAffineTransform());
}

KeyLetters* KeyLetters::create()
{
    auto* node = new (std::nothrow) KeyLetters();
    if (node && node->init()) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

bool KeyLetters::mayDefer() const
{
    // Starts at 1 because nothing is drawn before the first key. Only a later tile over an earlier
    // letter matters, so twenty keys need at most 190 comparisons.
    for (size_t j = 1; j < _keys.size(); ++j) {
        if (!_keys[j]->isVisible()) {
            continue;
        }
        const kite::Rect tile = _keys[j]->getBoundingBox();
        for (size_t i = 0; i < j; ++i) {
            if (_keys[i]->isVisible() && overlaps(tile, _keys[i]->letterBox())) {
                return false;
            }
        }
    }
    return true;
}

bool KeyLetters::defers()
{
    if (!_decided) {
        _defer = mayDefer();
        _decided = true;
    }
    return _defer;
}

// Tiles made for the screen show at their own pixels while the keys rest: sampled nearest then,
// as a hand-written program draws them, and linear while any key is scaled (the bounce-in).
void KeyLetters::sampleTiles() const
{
    kite::Texture2D* tiles = nullptr;
    bool resting = true;
    for (const Key* key : _keys) {
        if (key->getTilePrefix().empty() || (tiles && key->getTexture() != tiles)) {
            // The filter belongs to the shared texture, so a single key without a prefix or on
            // another texture leaves it unchanged.
            return;
        }
        tiles = key->getTexture();
        // Hidden keys count as resting at any scale; a visible one must be at exactly 1, so 0.999
        // still samples linearly.
        resting = resting && (!key->isVisible() || (key->getScaleX() == 1.0f && key->getScaleY() == 1.0f));
    }
    if (tiles) {
        resting ? tiles->setAliasTexParameters() : tiles->setAntiAliasTexParameters();
    }
}

void KeyLetters::visit(kite::Renderer* renderer, const kite::Mat4&, uint32_t)
{
    // Before the render that draws the tiles this visit queued.
    sampleTiles();
    for (Key* key : _pending) {
        key->drawLetter(renderer);
    }
    _pending.clear();
    // Keys may move before the next visit, so the answer is dropped here; otherwise the first one
    // would last for good.
    _decided = false;
}
