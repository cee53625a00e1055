#pragma once

#include "foundation/Ref.h"
#include "foundation/Value.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace kite {

class Image;
class SpriteFrame;
class Texture2D;

// Sprite frames by name, loaded from sprite-sheet property lists (formats 0 to 3). The first
// sheet that defines a name wins. Frames are retained while cached, and each frame retains
// its texture. Main thread only.
class SpriteFrameCache : public Ref {
public:
    static SpriteFrameCache* getInstance();
    // The director's reset calls this.
    static void destroyInstance();

    ~SpriteFrameCache() override;

    // Reads the sheet (resolved through the file utilities) and adds its frames over the named
    // texture; the sheet name as given is what removeSpriteFramesFromFile matches later.
    void addSpriteFramesWithFile(const std::string& sheetFile, const std::string& textureFile);
    // The frame, else the frame an alias names, else null. No reference is added.
    SpriteFrame* getSpriteFrameByName(const std::string& name) const;
    // Every frame the sheet names goes, whichever sheet added it; aliases stay.
    void removeSpriteFramesFromFile(const std::string& sheetFile);

    SpriteFrameCache(const SpriteFrameCache&) = delete;
    SpriteFrameCache& operator=(const SpriteFrameCache&) = delete;

private:
    SpriteFrameCache() = default;
    bool init();

    void addSpriteFramesWithDictionary(const ValueMap& dictionary, Texture2D* texture, const std::string& sheetFile);
    void insertFrame(const std::string& sheetFile, const std::string& name, SpriteFrame* frame);
    void eraseFrame(const std::string& name);
    // The cap insets of a frame whose name marks a nine-patch image, onto its texture.
    void addNinePatchInsets(SpriteFrame* frame, Texture2D* texture, Image** decoded, bool* tried);

    ValueMap _spriteFramesAliases;
    std::unordered_map<std::string, SpriteFrame*> _spriteFrames;
    std::unordered_map<std::string, std::unordered_set<std::string>> _indexPlist2Frames;
    std::unordered_map<std::string, std::string> _indexFrame2Plist;
};

} // namespace kite
