#include "game/Key.h"

#include "scene/text/Label.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

const char* const kNormalFrames[4] = {"key-a.png", "key-b.png", "key-c.png", "key-d.png"};
const char* const kPressedFrames[4] = {"key-a-overstate.png", "key-b-overstate.png", "key-c-overstate.png",
                                       "key-d-overstate.png"};

int clampStyle(int style)
{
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
    if (_label) {
        return;
    }
    _label = kite::Label::createWithTTF("", "fonts/gooddog.ttf", 44);
    if (!_label) {
        return;
    }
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
    setSpriteFrame(std::string(pressed ? pressedFrame(_style) : normalFrame(_style)));
}
