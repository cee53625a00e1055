#pragma once

#include "scene/sprites/Sprite.h"

#include <string>
#include <vector>

namespace kite {
class Label;
}

class KeyLetters;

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

    // Draws its tiles from the frames named with `prefix` in front ("class3/" gives
    // "class3/key-a.png"), made at the whole pixels this screen shows its own frames at: its
    // content is then those pixels, each texel on one, and it keeps its place and letter (within
    // half a pixel); an empty prefix goes back to its own frames.
    void setTilePrefix(const std::string& prefix);
    const std::string& getTilePrefix() const { return _tilePrefix; }

    // The frames of each style, normal and pressed.
    static const char* normalFrame(int style);
    static const char* pressedFrame(int style);

    // The node that draws this key's letter after the tiles of all keys when it may (not
    // retained; null: the key draws its letter itself).
    void setLetters(KeyLetters* letters) { _letters = letters; }
    KeyLetters* getLetters() const { return _letters; }
    using Sprite::visit;
    void visit(kite::Renderer* renderer, const kite::Mat4& parentTransform, uint32_t parentFlags) override;
    // The letter where this visit put the key.
    void drawLetter(kite::Renderer* renderer);
    // The letter's box in the key's parent, with room for glyphs reaching past the label.
    kite::Rect letterBox() const;

protected:
    Key() = default;

private:
    kite::Vec2 _homePosition;
    kite::Label* _label = nullptr;
    int _style = 0;
    int _slotIndex = -1;
    std::string _letter = "^";
    KeyLetters* _letters = nullptr;
    uint32_t _letterFlags = 0;
    std::string _tilePrefix;
};

// Visited right after the keys, it draws their letters, so that the key tiles are drawn in one
// call and the letters in a row: only while no key's tile overlaps the letter of a key drawn
// before it, where the letter would otherwise end up on top. Else each key draws its own.
class KeyLetters : public kite::Node {
public:
    static KeyLetters* create();

    // In the order the keys are visited; not retained.
    void addKey(Key* key) { _keys.push_back(key); }
    // Whether the letters wait for this node in the visit under way; decided at the first ask.
    bool defers();
    // Whether they may, for the keys as they stand.
    bool mayDefer() const;
    void pend(Key* key) { _pending.push_back(key); }

    using Node::visit;
    void visit(kite::Renderer* renderer, const kite::Mat4& parentTransform, uint32_t parentFlags) override;

private:
    KeyLetters() = default;
    void sampleTiles() const;

    std::vector<Key*> _keys;
    std::vector<Key*> _pending;
    bool _decided = false;
    bool _defer = false;
};
