#pragma once

#include "scene/sprites/Sprite.h"

#include <string>

// One answer slot: a bordered empty sprite that knows the letter it expects and the letter of
// the key placed in it. The placed key shows the letter; the slot draws only its border.
class AnswerKey : public kite::Sprite {
public:
    // Null when the border frame is missing.
    static AnswerKey* create(const std::string& expectedLetter);

    virtual int getSlotIndex() const { return _slotIndex; }
    virtual void setSlotIndex(int index) { _slotIndex = index; }
    virtual const std::string& getExpectedLetter() const { return _expectedLetter; }
    virtual void setExpectedLetter(const std::string& letter) { _expectedLetter = letter; }
    virtual const std::string& getLetter() const { return _letter; }
    // Leaves the filled flag as it is.
    virtual void setLetter(const std::string& letter) { _letter = letter; }

    // Takes the letter when empty; a filled slot keeps the letter it has.
    bool tryFill(const std::string& letter);
    void clear();
    bool isFilled() const { return _filled; }
    // Byte for byte: e matches e, not E.
    bool isCorrect() const { return _letter == _expectedLetter; }

protected:
    AnswerKey() = default;

private:
    int _slotIndex = 0;
    std::string _expectedLetter = "^";
    std::string _letter = "^";
    bool _filled = false;
};
