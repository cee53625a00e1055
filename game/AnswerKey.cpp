/*
 * Builds an answer slot from its border frame and switches it between empty and filled: tryFill
 * takes a letter only while the slot is empty, and clear makes room for another.
 */
#include "game/AnswerKey.h"

#include <new>

AnswerKey* AnswerKey::create(const std::string& expectedLetter)
{
    auto* slot = new (std::nothrow) AnswerKey();
    if (!slot) {
        return nullptr;
    }
    if (!slot->initWithSpriteFrameName("key-border.png")) {
        delete slot;
        return nullptr;
    }
    slot->autorelease();
    slot->_expectedLetter = expectedLetter;
    return slot;
}

bool AnswerKey::tryFill(const std::string& letter)
{
    if (_filled) {
        return false;
    }
    _filled = true;
    _letter = letter;
    return true;
}

void AnswerKey::clear()
{
    _letter = "^";
    _filled = false;
}
