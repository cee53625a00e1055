/*
 * Looks up puzzle data in a list held in memory and keeps the player's progress in the user store.
 * Both getters go through one checked lookup, which turns a bad index or key into null and then
 * into a default value. Each change of progress is flushed at once, so it outlives a sudden end of
 * the game.
 */
#include "game/LevelHelper.h"

#include "foundation/Log.h"
#include "foundation/UserDefault.h"
#include "platform/FileUtils.h"

#include <climits>
#include <cstdio>
#include <new>

using kite::FileUtils;
using kite::UserDefault;

LevelHelper* LevelHelper::s_instance = nullptr;

namespace {
constexpr const char* kLevelList = "sounds/Wemble_Levels.mp3";

std::string shownKey(int position)
{
    // Large enough for any int: six characters of prefix, at most eleven of number and the
    // terminator make 18.
    char key[32];
    std::snprintf(key, sizeof key, "shown_%d", position);
    return key;
}
} // namespace

LevelHelper* LevelHelper::getInstance()
{
    if (!s_instance) {
        s_instance = new (std::nothrow) LevelHelper();
        if (s_instance) {
            s_instance->init();
        }
    }
    return s_instance;
}

void LevelHelper::destroyInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

LevelHelper::~LevelHelper()
{
    // Also covers an instance deleted directly, so getInstance would make a new one instead of
    // returning a dead pointer.
    if (s_instance == this) {
        s_instance = nullptr;
    }
}

bool LevelHelper::init()
{
    FileUtils* files = FileUtils::getInstance();
    _levels = files->getValueVectorFromFile(files->fullPathFromRelativeFile(kLevelList, ""));
    _position = UserDefault::getInstance()->getIntegerForKey("pos", 0);
    return true;
}

void LevelHelper::advance()
{
    // Stops at INT_MAX, as signed overflow is undefined. The list's end is no limit: a position
    // past it makes the lookups return defaults.
    if (_position < INT_MAX) {
        ++_position;
    }
    UserDefault* store = UserDefault::getInstance();
    store->setIntegerForKey("pos", _position);
    store->flush();
}

// The result points into the loaded list, so it must not be kept across another init or the end of
// this object.
const kite::Value* LevelHelper::find(int index, const char* key) const
{
    if (index < 0 || static_cast<size_t>(index) >= _levels.size()) {
        kite::log("LevelHelper: no level %d (the list holds %d)", index,
                  static_cast<int>(_levels.size()));
        return nullptr;
    }
    const kite::Value& entry = _levels[static_cast<size_t>(index)];
    if (entry.getType() != kite::Value::Type::MAP || !key) {
        kite::log("LevelHelper: level %d is not a dictionary", index);
        return nullptr;
    }
    const kite::ValueMap& map = entry.asValueMap();
    auto it = map.find(key);
    if (it == map.end()) {
        kite::log("LevelHelper: level %d has no \"%s\"", index, key);
        return nullptr;
    }
    return &it->second;
}

std::string LevelHelper::getString(int index, const char* key) const
{
    const kite::Value* value = find(index, key);
    return value ? value->asString() : std::string();
}

int LevelHelper::getInt(int index, const char* key) const
{
    const kite::Value* value = find(index, key);
    return value ? value->asInt() : 0;
}

bool LevelHelper::isShown(int position) const
{
    return UserDefault::getInstance()->getBoolForKey(shownKey(position).c_str(), false);
}

void LevelHelper::setShown(int position)
{
    UserDefault* store = UserDefault::getInstance();
    store->setBoolForKey(shownKey(position).c_str(), true);
    store->flush();
}
