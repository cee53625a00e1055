#pragma once

#include "foundation/Value.h"

#include <string>

// The fixed list of puzzles ("sounds/Wemble_Levels.mp3", a property-list array of dictionaries
// with "folder", "sheets", "frames", "category" and "answer") and the player's position in it,
// with one stored "shown_%d" flag per level-up position. Main thread only.
class LevelHelper {
public:
    static LevelHelper* getInstance();
    static void destroyInstance();
    virtual ~LevelHelper();

    // Loads the level list and the stored position.
    bool init();

    int getPosition() const { return _position; }
    // Moves on by one puzzle and stores the position.
    void advance();

    // The entry's value for key; "" or 0 (with a log line) when the entry or key is missing.
    std::string getString(int index, const char* key) const;
    int getInt(int index, const char* key) const;

    bool isShown(int position) const;
    void setShown(int position);

protected:
    LevelHelper() = default;

private:
    const kite::Value* find(int index, const char* key) const;

    kite::ValueVector _levels;
    int _position = 0;

    static LevelHelper* s_instance;
};
