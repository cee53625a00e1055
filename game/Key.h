#pragma once

#include "scene/sprites/Sprite.h"

#include <string>

namespace kite {
class Label;
}

// One of the twenty letter keys: a coloured key sprite with its letter on a label. It keeps its
// home in the grid and the index of the answer slot it sits in (-1 when it is home).
class Key : public kite::Sprite {
public:
    // The filler letters: a to z without i and o.
    static constexpr const char* kFillerAlphabet = "abcdefghjklmnpqrstuvwxyz";

    // A key of a random style (rand() modulo 4); null when its frame is missing.
    static Key* create();

    virtual const kite::Vec2& getHomePosition() const { return _homePosition; }
    virtual void setHomePosition(const kite::Vec2& position) { _homePosition = position; }

    void setupLabel(int style);
    // A filler letter (rand() modulo 24); it may repeat and may equal an answer letter.
    void setRandomLetter();
    // Stores the letter as given and shows it upper-cased.
    void setLetter(const std::string& letter);
    const std::string& getLetter() const { return _letter; }
    // A new filler letter, home, unplaced, visible and at scale 0, ready to bounce in.
    void reset();

    int getSlotIndex() const { return _slotIndex; }
    void setSlotIndex(int index) { _slotIndex = index; }
    int getStyle() const { return _style; }
    kite::Label* getLabel() const { return _label; }

    void setLetterColor(const kite::Color3B& color);
    void setPressed(bool pressed);

    // The frames of each style, normal and pressed.
    static const char* normalFrame(int style);
    static const char* pressedFrame(int style);

protected:
    Key() = default;

private:
    kite::Vec2 _homePosition;
    kite::Label* _label = nullptr;
    int _style = 0;
    int _slotIndex = -1;
    std::string _letter = "^";
};
