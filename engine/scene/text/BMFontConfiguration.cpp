/*
 * Parses bitmap-font descriptions into glyph, kerning and metric members and keeps the results in
 * one static map keyed by file name. create looks in the map first; otherwise parseConfigFile
 * loads the file and parseConfigContents picks the binary walker or the text line parser. Both
 * routes fill the same members and return the set of character ids, which parseConfigContents
 * stores as the object's own. A null set means failure and makes create discard the object, while
 * a damaged line or block is skipped.
 */
#include "scene/text/BMFontConfiguration.h"

#include "foundation/Map.h"
#include "platform/FileUtils.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kite {

namespace {

// Null until the first create and again after a purge.
Map<std::string, BMFontConfiguration*>* s_configurations = nullptr;

// Includes the terminator, so a text line keeps at most 511 characters.
constexpr size_t kLineBuffer = 512;
constexpr size_t kMaxPageName = 254;

// The number right after a key, searched from `from`; false (nothing read) when the key or the
// number is missing. `end` is left behind the key for the next search.
bool findKey(const char* from, const char* key, const char*& value)
{
    // A plain substring search, which also matches inside longer words. Callers that need several
    // keys therefore continue from the previous value instead of from the line start.
    const char* at = std::strstr(from, key);
    if (!at) {
        return false;
    }
    value = at + std::strlen(key);
    return true;
}

bool readLong(const char* text, long& out)
{
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    return end != text;
}

// `out` is written only when a number was found, so callers may ignore the result and keep the
// earlier value. Numbers beyond int are clamped: 99999999999 becomes 2147483647.
bool readInt(const char* text, int& out)
{
    long v = 0;
    if (!readLong(text, v)) {
        return false;
    }
    out = static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
    return true;
}

// Clamps instead of wrapping: 40000 becomes 32767, where a bare cast would usually give a negative
// offset.
bool readShort(const char* text, short& out)
{
    long v = 0;
    if (!readLong(text, v)) {
        return false;
    }
    out = static_cast<short>(std::clamp<long>(v, SHRT_MIN, SHRT_MAX));
    return true;
}

// Unlike readInt, this writes `out` even without digits, as 0, so the result has to be checked.
bool readUnsigned(const char* text, unsigned int& out)
{
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    out = static_cast<unsigned int>(std::min<unsigned long>(v, UINT_MAX));
    return end != text;
}

bool readFloat(const char* text, float& out)
{
    char* end = nullptr;
    out = std::strtof(text, &end);
    return end != text;
}

// Assembled byte by byte, so neither the alignment of the data nor the byte order of the host
// matters: the bytes 34 12 (hex) give 0x1234.
uint16_t le16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const unsigned char* p)
{
    // Each byte is widened before shifting; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool startsWith(const char* line, const char* prefix)
{
    return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

} // namespace

BMFontConfiguration* BMFontConfiguration::create(const std::string& fntFile)
{
    if (!s_configurations) {
        s_configurations = new Map<std::string, BMFontConfiguration*>();
    }
    // Relies on the map giving null for a name it does not hold.
    if (BMFontConfiguration* cached = s_configurations->at(fntFile)) {
        return cached;
    }
    auto* config = new (std::nothrow) BMFontConfiguration();
    if (!config) {
        return nullptr;
    }
    if (!config->parseConfigFile(fntFile)) {
        // Deleted directly, which is possible because autorelease is called only after parsing has
        // succeeded.
        delete config;
        return nullptr;
    }
    config->autorelease();
    s_configurations->insert(fntFile, config);
    return config;
}

void BMFontConfiguration::purgeCachedConfigurations()
{
    if (s_configurations) {
        s_configurations->clear();
        delete s_configurations;
        s_configurations = nullptr;
    }
}

BMFontConfiguration::BMFontConfiguration()
{
    _fontDefDictionary.max_load_factor(1.0f);
    _kerningDictionary.max_load_factor(1.0f);
}

BMFontConfiguration::~BMFontConfiguration()
{
    _fontDefDictionary.clear();
    _kerningDictionary.clear();
    _atlasName.clear();
    delete _characterSet;
}

std::set<unsigned int>* BMFontConfiguration::parseConfigFile(const std::string& fntFile)
{
    return parseConfigContents(FileUtils::getInstance()->getStringFromFile(fntFile), fntFile);
}

// The returned set belongs to this object and callers must not delete it. parseBinaryConfigFile
// and parseTextConfig, in contrast, hand a new set to their caller.
std::set<unsigned int>* BMFontConfiguration::parseConfigContents(const std::string& contents,
                                                                 const std::string& fntFile)
{
    std::set<unsigned int>* chars = nullptr;
    if (contents.empty()) {
        return nullptr;
    }
    if (contents.size() >= 3 && contents.compare(0, 3, "BMF") == 0) {
        chars = parseBinaryConfigFile(reinterpret_cast<const unsigned char*>(contents.data()), contents.size(),
                                      fntFile);
    } else if (contents[0] == '\0') {
        return nullptr;
    } else {
        chars = parseTextConfig(contents, fntFile);
    }
    if (chars) {
        // Parsing again replaces the set, so a pointer from an earlier getCharacterSet becomes
        // invalid. The glyph and kerning dictionaries are not cleared and gain or overwrite
        // entries.
        delete _characterSet;
        _characterSet = chars;
    }
    return chars;
}

std::set<unsigned int>* BMFontConfiguration::parseTextConfig(const std::string& contents,
                                                             const std::string& fntFile)
{
    auto* chars = new (std::nothrow) std::set<unsigned int>();
    if (!chars) {
        return nullptr;
    }
    // Only lines ending in a line feed count; longer lines are cut to the buffer.
    char line[kLineBuffer];
    size_t start = 0;
    for (size_t lf = contents.find('\n'); lf != std::string::npos; lf = contents.find('\n', start)) {
        // A 600-character line keeps its first 511, but `start` still moves past the real line
        // feed, so the cut part is not taken for a new line.
        const size_t length = std::min(lf - start, kLineBuffer - 1);
        std::memcpy(line, contents.data() + start, length);
        line[length] = '\0';
        parseLine(line, fntFile, *chars);
        start = lf + 1;
    }
    return chars;
}

void BMFontConfiguration::parseLine(const char* line, const std::string& fntFile, std::set<unsigned int>& chars)
{
    // The order of the tests matters: "char" is also a prefix of the "chars c" line, which must be
    // caught before it.
    if (startsWith(line, "info face")) {
        parseInfoArguments(line);
    } else if (startsWith(line, "common lineHeight")) {
        parseCommonArguments(line);
    } else if (startsWith(line, "page id")) {
        parseImageFileName(line, fntFile);
    } else if (startsWith(line, "chars c")) {
        // the character count: nothing to keep
    } else if (startsWith(line, "char")) {
        BMFontCharDef def;
        // A glyph is stored only when all its fields were read; otherwise the partly filled `def`
        // is dropped. A repeated id replaces the earlier glyph.
        if (parseCharacterDefinition(line, def)) {
            _fontDefDictionary[static_cast<int>(def.charID)] = def;
            chars.insert(def.charID);
        }
    } else if (startsWith(line, "kerning first")) {
        parseKerningEntry(line);
    }
}

void BMFontConfiguration::parseInfoArguments(const char* line)
{
    const char* value = nullptr;
    if (findKey(line, "size=", value)) {
        readInt(value, _fontSize);
    }
    if (findKey(line, "padding=", value)) {
        // top, right, bottom, left; the values read before a missing one are kept
        int* order[4] = {&_padding.top, &_padding.right, &_padding.bottom, &_padding.left};
        // "1,2,3,4" sets top 1, right 2, bottom 3 and left 4. "5,6" sets top and right, then stops
        // because no comma follows, leaving bottom and left as they were.
        for (int i = 0; i < 4; ++i) {
            char* end = nullptr;
            const long v = std::strtol(value, &end, 10);
            if (end == value) {
                break;
            }
            *order[i] = static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
            if (i < 3) {
                if (*end != ',') {
                    break;
                }
                value = end + 1;
            }
        }
    }
}

void BMFontConfiguration::parseCommonArguments(const char* line)
{
    const char* value = nullptr;
    if (findKey(line, "lineHeight=", value)) {
        readInt(value, _commonHeight);
    }
}

void BMFontConfiguration::parseImageFileName(const char* line, const std::string& fntFile)
{
    const char* value = nullptr;
    // The quote must follow the equals sign directly; otherwise the atlas name is left unchanged.
    if (!findKey(line, "file=", value) || *value != '"') {
        return;
    }
    ++value;
    const char* close = std::strchr(value, '"');
    // Without a closing quote the rest of the line is taken as the name.
    const size_t length = std::min(close ? static_cast<size_t>(close - value) : std::strlen(value), kMaxPageName);
    _atlasName = FileUtils::getInstance()->fullPathFromRelativeFile(std::string(value, length), fntFile);
}

bool BMFontConfiguration::parseCharacterDefinition(const char* line, BMFontCharDef& def)
{
    const char* at = line;
    const char* value = nullptr;
    // Moves `at` behind each key found, so the keys must appear in the order tested below: id, x,
    // y, width, height, xoffset, yoffset, xadvance. A missing or misplaced one makes the whole
    // line fail.
    auto next = [&](const char* key) {
        if (!findKey(at, key, value)) {
            return false;
        }
        at = value;
        return true;
    };
    return next("id=") && readUnsigned(value, def.charID) && next("x=") && readFloat(value, def.rect.origin.x) &&
           next("y=") && readFloat(value, def.rect.origin.y) && next("width=") &&
           readFloat(value, def.rect.size.width) && next("height=") && readFloat(value, def.rect.size.height) &&
           next("xoffset=") && readShort(value, def.xOffset) && next("yoffset=") && readShort(value, def.yOffset) &&
           next("xadvance=") && readShort(value, def.xAdvance);
}

void BMFontConfiguration::parseKerningEntry(const char* line)
{
    const char* at = line;
    const char* value = nullptr;
    int first = 0;
    int second = 0;
    int amount = 0;
    if (findKey(at, "first=", value) && readInt(value, first) && findKey(value, "second=", value) &&
        readInt(value, second) && findKey(value, "amount=", value) && readInt(value, amount)) {
        // Stored only when all three numbers were read. The first id fills the upper 32 bits and
        // the second the lower: 65 and 86 give 65 * 2^32 + 86 = 279172874326.
        _kerningDictionary[kerningKey(static_cast<uint32_t>(first), static_cast<uint32_t>(second))] = amount;
    }
}

// Returns a new set owned by the caller, while glyphs, kerning and metrics go straight into the
// members. Null only for missing data, fewer than 4 bytes or a failed allocation.
std::set<unsigned int>* BMFontConfiguration::parseBinaryConfigFile(const unsigned char* data, unsigned long size,
                                                                   const std::string& fntFile)
{
    if (!data || size < 4) {
        return nullptr;
    }
    auto* chars = new (std::nothrow) std::set<unsigned int>();
    if (!chars) {
        return nullptr;
    }
    // The blocks start behind the first four bytes.
    unsigned long pos = 4;
    // Each block: type, 32-bit size, data; a block that claims more than is left ends the walk.
    while (size - pos >= 5) {
        const unsigned char type = data[pos];
        const uint32_t blockSize = le32(data + pos + 1);
        pos += 5;
        // Compared with the bytes left instead of adding to `pos`, so a huge size cannot overflow
        // the sum. It also keeps `pos` at or below `size`, without which the unsigned subtraction
        // in the loop condition would wrap.
        if (blockSize > size - pos) {
            break;
        }
        const unsigned char* block = data + pos;
        switch (type) {
        case 1:
            // Byte 10 is the last one read, so 11 are needed; a shorter block leaves the font size
            // and padding as they were.
            if (blockSize >= 11) {
                _fontSize = le16(block);
                _padding.top = block[7];
                _padding.right = block[8];
                _padding.bottom = block[9];
                _padding.left = block[10];
            }
            break;
        case 2:
            if (blockSize >= 2) {
                _commonHeight = le16(block);
            }
            break;
        case 3:
            if (blockSize >= 1) {
                // The search is limited to the block because a terminator is not guaranteed. When
                // several names follow each other, only the first is kept.
                const auto* nul = static_cast<const unsigned char*>(std::memchr(block, 0, blockSize));
                const size_t length = nul ? static_cast<size_t>(nul - block) : blockSize;
                _atlasName = FileUtils::getInstance()->fullPathFromRelativeFile(
                    std::string(reinterpret_cast<const char*>(block), length), fntFile);
            }
            break;
        case 4:
            // Glyph records take 20 bytes. A block of 50 gives two records and the last 10 bytes
            // are ignored.
            for (uint32_t i = 0; i + 20 <= blockSize; i += 20) {
                const unsigned char* r = block + i;
                BMFontCharDef def;
                def.charID = le32(r);
                def.rect = Rect(le16(r + 4), le16(r + 6), le16(r + 8), le16(r + 10));
                // The cast brings back the sign: 0xFFFE is read as 65534 and becomes -2.
                def.xOffset = static_cast<short>(le16(r + 12));
                def.yOffset = static_cast<short>(le16(r + 14));
                def.xAdvance = static_cast<short>(le16(r + 16));
                _fontDefDictionary[static_cast<int>(def.charID)] = def;
                chars->insert(def.charID);
            }
            break;
        case 5:
            // Kerning records take 10 bytes: two 32-bit ids and a signed 16-bit amount.
            for (uint32_t i = 0; i + 10 <= blockSize; i += 10) {
                const unsigned char* r = block + i;
                _kerningDictionary[kerningKey(le32(r), le32(r + 4))] = static_cast<short>(le16(r + 8));
            }
            break;
        default: break;
        }
        // Advances by the declared size whatever the case above used, so unknown types and
        // undersized blocks do not put the walk out of step.
        pos += blockSize;
    }
    return chars;
}

} // namespace kite
