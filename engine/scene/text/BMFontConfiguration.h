#pragma once

#include "foundation/Geometry.h"
#include "foundation/Ref.h"

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

namespace kite {

// One character of a bitmap-font description.
struct BMFontCharDef {
    unsigned int charID = 0;
    Rect rect; // pixels of the glyph image
    short xOffset = 0;
    short yOffset = 0;
    short xAdvance = 0;
};

struct BMFontPadding {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// A parsed BMFont description (text or binary), cached by file name.
class BMFontConfiguration : public Ref {
public:
    // The cached configuration of that file, else a newly parsed one (cached); null when the
    // file is missing, empty or not a description.
    static BMFontConfiguration* create(const std::string& fntFile);
    // Releases every cached configuration; the next create starts a new cache.
    static void purgeCachedConfigurations();

    BMFontConfiguration();
    ~BMFontConfiguration() override;

    virtual std::set<unsigned int>* parseConfigFile(const std::string& fntFile);
    virtual std::set<unsigned int>* parseBinaryConfigFile(const unsigned char* data, unsigned long size,
                                                          const std::string& fntFile);
    // The file's contents, as parseConfigFile reads them; null for what is not a description.
    std::set<unsigned int>* parseConfigContents(const std::string& contents, const std::string& fntFile);

    const std::unordered_map<int, BMFontCharDef>& getFontDefinitions() const { return _fontDefDictionary; }
    const std::unordered_map<uint64_t, int>& getKerningDictionary() const { return _kerningDictionary; }
    std::set<unsigned int>* getCharacterSet() const { return _characterSet; }
    int getCommonHeight() const { return _commonHeight; }
    const BMFontPadding& getPadding() const { return _padding; }
    const std::string& getAtlasName() const { return _atlasName; }
    int getFontSize() const { return _fontSize; }

    static uint64_t kerningKey(uint32_t first, uint32_t second) { return (uint64_t(first) << 32) | second; }

private:
    std::set<unsigned int>* parseTextConfig(const std::string& contents, const std::string& fntFile);
    void parseLine(const char* line, const std::string& fntFile, std::set<unsigned int>& chars);
    void parseInfoArguments(const char* line);
    void parseCommonArguments(const char* line);
    void parseImageFileName(const char* line, const std::string& fntFile);
    bool parseCharacterDefinition(const char* line, BMFontCharDef& def);
    void parseKerningEntry(const char* line);

    std::unordered_map<int, BMFontCharDef> _fontDefDictionary;
    int _commonHeight = 0;
    BMFontPadding _padding;
    std::string _atlasName;
    std::unordered_map<uint64_t, int> _kerningDictionary;
    std::set<unsigned int>* _characterSet = nullptr;
    int _fontSize = 0;
};

} // namespace kite
