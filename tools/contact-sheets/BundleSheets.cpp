/*
 * Describes three contact sheets: the puzzles' first frames, the interface's sprite frames and
 * some single images. Each grid function sets the title, cell size and count on a ContactGrid and
 * leaves behind a fill callback that draws one cell by index. A callback returns false when
 * something in its cell was missing, but still draws what it can. The callbacks run after the grid
 * function has returned, so the lists they need are held in shared pointers. Sprites come from the
 * engine's global caches, so a sheet has to be added there before its frames are looked up.
 */
#include "BundleSheets.h"

#include "ContactCells.h"

#include "foundation/Log.h"
#include "foundation/Value.h"
#include "platform/FileUtils.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "scene/director/Director.h"
#include "scene/sprites/Sprite.h"
#include "scene/sprites/SpriteFrame.h"
#include "scene/sprites/SpriteFrameCache.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// How many entries of the level list are shown; a longer list is cut off here, a shorter one is
// refused.
constexpr int BUNDLED_PUZZLES = 100;
// Art is made at 2.5 pixels per point; interface frames are shown at their point size.
constexpr float POINT_SCALE = 1.0f / 2.5f;

// Read as a value vector, so it holds a property list in spite of its extension.
const char* const LEVEL_LIST = "sounds/Wemble_Levels.mp3";
// Base names: the .plist and .png are added on loading. The order here is the order of the cells.
const char* const INTERFACE_SHEETS[] = {"splash-screen", "game-0", "game-1", "game-2", "consent"};
const char* const NAMED_IMAGES[] = {"game-bg.jpg",        "dialog.png",           "rate-bg.png",
                                    "roll_rect.png",      "sidemenu.png",         "sidemenu1.png",
                                    "animations/temp.png", "particles/confetti.png", "particles/sparkle.png"};

struct Puzzle {
    std::string folder;
    std::string category;
    std::string answer;
};

// Changes the letters a to z only; other bytes, those of accented UTF-8 letters among them, stay
// as they are.
std::string upper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = char(c - 'a' + 'A');
        }
    }
    return text;
}

std::string sizeText(int width, int height)
{
    return std::to_string(width) + "x" + std::to_string(height) + " px";
}

// A missing key gives an empty string, so an incomplete entry still makes a puzzle.
std::string entryString(const kite::ValueMap& entry, const char* key)
{
    const auto found = entry.find(key);
    return found == entry.end() ? std::string() : found->second.asString();
}

// The frame's sheet must already be in the sprite frame cache, which the fill callback of
// puzzleGrid sees to. The 288 wide contents leave 6 on either side of the 300 wide cell.
bool drawPuzzle(const Puzzle& puzzle, int position, kite::Node* cell)
{
    bool complete = true;
    const std::string frameName = puzzle.folder + "/0000";
    kite::Sprite* frame = kite::Sprite::createWithSpriteFrameName(frameName);
    if (frame) {
        // The limit of 1 lets a large frame shrink into the box but never enlarges a small one.
        contact::addFitted(cell, frame, 6, 6, 288, 162, 1.0f);
    } else {
        complete = contact::markMissing(cell, frameName, 6, 80, 288);
    }
    // The call stands before "complete" so that the text is drawn even when the frame was missing;
    // the other way round, && would skip it. The same holds for the answer below.
    complete = contact::addText(cell, std::to_string(position) + "  " + puzzle.category, 18, contact::INK, 6, 172, 288)
               && complete;
    return contact::addText(cell, upper(puzzle.answer), 22, contact::ACCENT, 6, 196, 288) && complete;
}

// Reads the names from the keys of the plist's "frames" map without loading the texture. The
// result is empty when the file gives no such map, which frameGrid takes as a failure.
std::vector<std::string> sheetFrameNames(const std::string& sheet)
{
    std::vector<std::string> names;
    const kite::ValueMap dictionary = kite::FileUtils::getInstance()->getValueMapFromFile(sheet + ".plist");
    const auto frames = dictionary.find("frames");
    if (frames != dictionary.end() && frames->second.getType() == kite::Value::Type::MAP) {
        for (const auto& entry : frames->second.asValueMap()) {
            names.push_back(entry.first);
        }
    }
    // Sorted so that the cells keep their order from run to run, whatever order the map gives.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Returns false before it has touched the grid when the list is too short.
bool puzzleGrid(ContactGrid* grid)
{
    const kite::ValueVector levels = kite::FileUtils::getInstance()->getValueVectorFromFile(LEVEL_LIST);
    if (levels.size() < size_t(BUNDLED_PUZZLES)) {
        kite::log("kite-contact-sheets: %s lists %zu puzzles, not the %d bundled ones", LEVEL_LIST, levels.size(),
                  BUNDLED_PUZZLES);
        return false;
    }
    auto puzzles = std::make_shared<std::vector<Puzzle>>();
    for (int i = 0; i < BUNDLED_PUZZLES; ++i) {
        const kite::ValueMap empty;
        // An entry that is not a map is read as an empty one, not skipped, so every puzzle keeps
        // the position it has in the list.
        const kite::ValueMap& entry =
            levels[size_t(i)].getType() == kite::Value::Type::MAP ? levels[size_t(i)].asValueMap() : empty;
        puzzles->push_back({entryString(entry, "folder"), entryString(entry, "category"), entryString(entry, "answer")});
    }

    grid->title = "Bundled puzzles 0-99: first frame, category, answer";
    grid->columns = 10;
    grid->cellWidth = 300;
    grid->cellHeight = 230;
    grid->count = BUNDLED_PUZZLES;
    grid->fill = [puzzles](int index, kite::Node* cell) {
        const Puzzle& puzzle = (*puzzles)[size_t(index)];
        const std::string sheet = "animations/" + puzzle.folder + "/sheet0";
        // Loaded cell by cell, not all at once; drop lets the sheets go again.
        kite::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(sheet + ".plist", sheet + ".png");
        return drawPuzzle(puzzle, index, cell);
    };
    // As the gameplay screen does when it moves on: the puzzle's frames and texture go.
    grid->drop = [puzzles](int first, int end) {
        // The range is half open: drop(0, 10) releases puzzles 0 to 9. The names have to be built
        // exactly as in fill, because the caches find their entries by them.
        for (int i = first; i < end; ++i) {
            const std::string sheet = "animations/" + (*puzzles)[size_t(i)].folder + "/sheet0";
            kite::SpriteFrameCache::getInstance()->removeSpriteFramesFromFile(sheet + ".plist");
            kite::Director::getInstance()->getTextureCache()->removeTextureForKey(sheet + ".png");
        }
    };
    return true;
}

// Loads all the sheets up front, since the count of cells is known only after their names are
// read, and sets no drop. Returns false at the first sheet without names; the sheets before it
// stay in the cache.
bool frameGrid(ContactGrid* grid)
{
    // (sheet, frame name), sheet by sheet in the order the splash screen loads them.
    auto frames = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
    for (const char* sheet : INTERFACE_SHEETS) {
        const std::vector<std::string> names = sheetFrameNames(sheet);
        if (names.empty()) {
            kite::log("kite-contact-sheets: sheet %s.plist names no frames", sheet);
            return false;
        }
        kite::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(std::string(sheet) + ".plist",
                                                                      std::string(sheet) + ".png");
        for (const std::string& name : names) {
            frames->emplace_back(sheet, name);
        }
    }

    grid->title = "Interface sprite frames at point size (px / 2.5)";
    grid->columns = 8;
    grid->cellWidth = 290;
    grid->cellHeight = 255;
    grid->count = int(frames->size());
    grid->fill = [frames](int index, kite::Node* cell) {
        const auto& [sheet, name] = (*frames)[size_t(index)];
        bool complete = true;
        std::string detail = sheet;
        if (kite::SpriteFrame* frame = kite::SpriteFrameCache::getInstance()->getSpriteFrameByName(name)) {
            const kite::Size& pixels = frame->getOriginalSizeInPixels();
            detail += "  " + sizeText(int(pixels.width), int(pixels.height));
            // POINT_SCALE is the upper limit: a sprite 500 wide is shown 200 wide, while one 1000
            // wide would take 400 and is shrunk to the 272 of the box.
            contact::addFitted(cell, kite::Sprite::createWithSpriteFrame(frame), 8, 6, 272, 196, POINT_SCALE);
        } else {
            complete = contact::markMissing(cell, name, 8, 90, 272);
        }
        complete = contact::addText(cell, name, 17, contact::INK, 8, 206, 272) && complete;
        return contact::addText(cell, detail, 14, contact::FAINT, 8, 228, 272) && complete;
    };
    return true;
}

// Needs no list from the tree, so it always succeeds; a file that does not load shows up only when
// its cell is filled.
bool imageGrid(ContactGrid* grid)
{
    grid->title = "Image files loaded by name";
    grid->columns = 4;
    grid->cellWidth = 440;
    grid->cellHeight = 470;
    grid->count = int(std::size(NAMED_IMAGES));
    grid->fill = [](int index, kite::Node* cell) {
        const std::string name = NAMED_IMAGES[index];
        kite::Sprite* image = kite::Sprite::create(name);
        if (!image) {
            return contact::markMissing(cell, name, 10, 200, 420);
        }
        const kite::Texture2D* texture = image->getTexture();
        // Small images (the particles) are enlarged to be judged.
        contact::addFitted(cell, image, 10, 6, 420, 420, 4.0f, &contact::BACKDROP);
        // The size comes from the texture, so it gives the file's pixels and not the scaled size
        // on the sheet.
        return contact::addText(cell, name + "  " + sizeText(texture->getPixelsWide(), texture->getPixelsHigh()), 18,
                                contact::INK, 10, 432, 420)
               != nullptr;
    };
    return true;
}
