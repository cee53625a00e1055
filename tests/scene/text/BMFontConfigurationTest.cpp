/*
 * Checks that BMFont descriptions, in text and in binary form, are read into the right sizes,
 * characters, kerning pairs and atlas name. Each test writes scratch files, mostly through the
 * fixture's load(), and inspects what create() makes of them; the binary files are put together
 * byte by byte with block(), le() and charRecord(). Configurations are cached by file name and
 * shared between tests, so a test gives each content a name of its own and TearDown empties the
 * cache.
 */
#include "scene/text/BMFontConfiguration.h"

#include "foundation/AutoreleasePool.h"
#include "scene/TrueTypeFixture.h"

#include <gtest/gtest.h>

using namespace kite;
using fixture::Bytes;

namespace {

class BMFontConfigurationTest : public ::testing::Test {
protected:
    // Purging gives back the cache's references and clearing the pool gives back those left by
    // create(), so neither carries a configuration into the next test.
    void TearDown() override
    {
        BMFontConfiguration::purgeCachedConfigurations();
        PoolManager::getInstance()->getCurrentPool()->clear();
    }

    BMFontConfiguration* load(const std::string& name, const std::string& contents)
    {
        return BMFontConfiguration::create(files.write(name, contents));
    }
    BMFontConfiguration* load(const std::string& name, const Bytes& contents)
    {
        return BMFontConfiguration::create(files.write(name, contents));
    }

    fixture::ScratchFiles files;
};

const char* const kText =
    "info face=\"Arial\" size=32 bold=0 italic=0 charset=\"\" unicode=1 padding=1,2,3,4 spacing=1,1\n"
    "common lineHeight=37 base=29 scaleW=256 scaleH=256 pages=1 packed=0\n"
    "page id=0 file=\"first.png\"\n"
    "page id=1 file=\"glyphs/second.png\"\n"
    "chars count=3\n"
    "char id=65   x=10    y=20    width=8     height=12    xoffset=-1    yoffset=4     xadvance=9     page=0\n"
    "char id=66 x=1.5 y=2 width=3 height=4 xoffset=0 yoffset=0 xadvance=5\n"
    "kerning first=65  second=66  amount=-2\n"
    "kerning first=-1 second=65 amount=3\n"
    "char id=67 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1";

// Little-endian block: type, 32-bit size, data.
void block(Bytes& out, uint8_t type, const Bytes& data)
{
    // The size counts the data alone, without the five bytes of type and size: 20 bytes of data
    // give 20, 0, 0, 0 after the type.
    out.push_back(type);
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(data.size() >> (8 * i)));
    }
    out.insert(out.end(), data.begin(), data.end());
}

// Appends the low bytes of v, lowest first. Signed values come in through uint16_t, which keeps
// their bit pattern: -5 becomes 0xFFFB and is written as FB FF.
void le(Bytes& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(uint8_t(v >> (8 * i)));
    }
}

// One record is 20 bytes: the id in 4, seven 16-bit values, then two single bytes. The test of
// damaged blocks relies on this length to find a size field.
Bytes charRecord(uint32_t id, uint16_t x, uint16_t y, uint16_t w, uint16_t h, int16_t xo, int16_t yo, int16_t adv)
{
    Bytes r;
    le(r, id, 4);
    for (uint16_t v : {x, y, w, h}) {
        le(r, v, 2);
    }
    for (int16_t v : {xo, yo, adv}) {
        le(r, uint16_t(v), 2);
    }
    r.push_back(0);
    r.push_back(15);
    return r;
}

} // namespace

TEST_F(BMFontConfigurationTest, TextDescriptionIsReadLineByLine)
{
    BMFontConfiguration* config = load("font.fnt", std::string(kText));
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->getFontSize(), 32);
    EXPECT_EQ(config->getPadding().top, 1);
    EXPECT_EQ(config->getPadding().right, 2);
    EXPECT_EQ(config->getPadding().bottom, 3);
    EXPECT_EQ(config->getPadding().left, 4);
    EXPECT_EQ(config->getCommonHeight(), 37);
    EXPECT_EQ(config->getAtlasName(), files.dir() + "/glyphs/second.png") << "the last page line wins";

    // The last line has no line feed, so C is not read.
    EXPECT_EQ(*config->getCharacterSet(), (std::set<unsigned int>{65, 66}));
    const BMFontCharDef& a = config->getFontDefinitions().at(65);
    EXPECT_EQ(a.rect, Rect(10, 20, 8, 12));
    EXPECT_EQ(a.xOffset, -1);
    EXPECT_EQ(a.yOffset, 4);
    EXPECT_EQ(a.xAdvance, 9);
    EXPECT_FLOAT_EQ(config->getFontDefinitions().at(66).rect.origin.x, 1.5f);

    const auto& kerning = config->getKerningDictionary();
    EXPECT_EQ(kerning.at(BMFontConfiguration::kerningKey(65, 66)), -2);
    // The first code fills the upper half of the key and the second the lower: -1 gives FFFFFFFF,
    // 65 gives 00000041.
    EXPECT_EQ(kerning.at(0xFFFFFFFF00000041ull), 3) << "keys from unsigned 32-bit values";
}

TEST_F(BMFontConfigurationTest, OverlongAndIncompleteLinesAreNotMisread)
{
    std::string text = "common lineHeight=10\n";
    // Character 70 has all its fields, but 600 spaces push the last three far out in the line. It
    // is expected to be dropped whole, not kept with half its values.
    text += "char id=70 x=1 y=1 width=1 height=1" + std::string(600, ' ') + "xoffset=0 yoffset=0 xadvance=3\n";
    text += "char id=71 x=1 y=1 width=1 height=1 xoffset=0 yoffset=0\n";
    text += "kerning first=70 second=71\n";
    text += "page id=0 file=" + std::string(300, 'a') + "\n";
    // This name has an opening quote but no closing one. Being the later page line, it decides the
    // atlas name, and 254 of its 300 letters are kept.
    text += "page id=0 file=\"" + std::string(300, 'b') + "\n";
    text += "char id=72 x=1 y=1 width=1 height=1 xoffset=0 yoffset=0 xadvance=1\n";
    BMFontConfiguration* config = load("long.fnt", text);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(*config->getCharacterSet(), (std::set<unsigned int>{72}));
    EXPECT_TRUE(config->getKerningDictionary().empty());
    EXPECT_EQ(config->getAtlasName(), files.dir() + "/" + std::string(254, 'b')) << "name bounded";
}

TEST_F(BMFontConfigurationTest, FilesThatAreNoDescriptionGiveNothing)
{
    EXPECT_EQ(BMFontConfiguration::create(files.dir() + "/missing.fnt"), nullptr);
    EXPECT_EQ(load("empty.fnt", std::string()), nullptr);
    EXPECT_EQ(load("zero.fnt", Bytes{0, 'i', 'n', 'f', 'o'}), nullptr);
    EXPECT_EQ(load("short.fnt", Bytes{'B', 'M', 'F'}), nullptr) << "a binary header needs 4 bytes";
}

TEST_F(BMFontConfigurationTest, DescriptionsAreCachedByFileName)
{
    const std::string path = files.write("cached.fnt", std::string(kText));
    BMFontConfiguration* first = BMFontConfiguration::create(path);
    EXPECT_EQ(BMFontConfiguration::create(path), first);
    // Three references now: the cache's, the pool's and this one. Clearing the pool and purging
    // the cache take one each, which leaves the 1 checked below.
    first->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    BMFontConfiguration::purgeCachedConfigurations();
    EXPECT_EQ(first->getReferenceCount(), 1u);
    BMFontConfiguration* again = BMFontConfiguration::create(path);
    EXPECT_NE(again, first);
    first->release();
}

TEST_F(BMFontConfigurationTest, BinaryDescriptionIsReadBlockByBlock)
{
    Bytes file = {'B', 'M', 'F', 3};
    Bytes info(14, 0);
    info[0] = 24; // font size
    info[7] = 1;
    info[8] = 2;
    info[9] = 3;
    info[10] = 4;
    block(file, 1, info);
    block(file, 2, {40, 0, 30, 0});
    // Two names, each closed by a zero byte. Here the first one counts, p.png, whereas in the text
    // form the last page line does.
    block(file, 3, {'p', '.', 'p', 'n', 'g', 0, 'q', '.', 'p', 'n', 'g', 0});
    Bytes chars = charRecord(65, 1, 2, 3, 4, -5, 6, 7);
    const Bytes b = charRecord(66, 0, 0, 1, 1, 0, 0, 2);
    chars.insert(chars.end(), b.begin(), b.end());
    chars.insert(chars.end(), 7, 0xEE); // a partial record is ignored
    block(file, 4, chars);
    Bytes kerning;
    for (uint32_t i = 0; i < 3; ++i) {
        // Each pair takes 10 bytes. The loop gives 65 followed by 66, 67 and 68 the amounts -1, -2
        // and -3.
        le(kerning, 65, 4);
        le(kerning, 66 + i, 4);
        le(kerning, uint16_t(-int(i) - 1), 2);
    }
    block(file, 5, kerning);
    block(file, 9, {1, 2, 3}); // unknown type: skipped

    BMFontConfiguration* config = load("binary.fnt", file);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->getFontSize(), 24);
    EXPECT_EQ(config->getPadding().top, 1);
    EXPECT_EQ(config->getPadding().left, 4);
    EXPECT_EQ(config->getCommonHeight(), 40);
    EXPECT_EQ(config->getAtlasName(), files.dir() + "/p.png");
    EXPECT_EQ(*config->getCharacterSet(), (std::set<unsigned int>{65, 66}));
    const BMFontCharDef& a = config->getFontDefinitions().at(65);
    EXPECT_EQ(a.rect, Rect(1, 2, 3, 4));
    EXPECT_EQ(a.xOffset, -5);
    EXPECT_EQ(a.xAdvance, 7);
    EXPECT_EQ(config->getKerningDictionary().size(), 3u);
    EXPECT_EQ(config->getKerningDictionary().at(BMFontConfiguration::kerningKey(65, 68)), -3);
}

TEST_F(BMFontConfigurationTest, BinaryBlocksAreBoundedByTheData)
{
    struct Case {
        const char* name;
        Bytes file;
        size_t chars;
        int commonHeight;
        std::string atlas;
    };
    auto make = [](std::initializer_list<std::pair<uint8_t, Bytes>> blocks, Bytes tail = {}) {
        Bytes file = {'B', 'M', 'F', 3};
        for (const auto& [type, data] : blocks) {
            block(file, type, data);
        }
        file.insert(file.end(), tail.begin(), tail.end());
        return file;
    };
    Bytes oversized = make({{2, {12, 0}}});
    block(oversized, 4, charRecord(65, 0, 0, 1, 1, 0, 0, 1));
    // The last block is 1 type byte, 4 size bytes and 20 data bytes, so this index is the highest
    // size byte: the size becomes 0xFF000014 in place of 0x14. No character may come out of it,
    // while the common block before it still counts and gives the line height 12.
    oversized[oversized.size() - 21] = 0xFF; // the chars block claims 255 bytes more than it has
    const std::vector<Case> cases = {
        {"header only", {'B', 'M', 'F', 3}, 0, 0, ""},
        {"block size past the end", oversized, 0, 12, ""},
        {"four stray bytes after a block", make({{2, {9, 0}}}, {4, 1, 0, 0}), 0, 9, ""},
        {"blocks below their minimum", make({{1, {50, 0, 0}}, {2, {7}}, {3, {}}}), 0, 0, ""},
        {"page name without terminator", make({{3, {'n', '.', 'p', 'n', 'g'}}}), 0, 0, "/n.png"},
    };
    // Each case still gives a configuration, because the four header bytes are valid; what cannot
    // be read stays at zero or empty. Separate file names keep the cache from answering one case
    // with another's result.
    for (const Case& c : cases) {
        BMFontConfiguration* config = load(std::string(c.name) + ".fnt", c.file);
        ASSERT_NE(config, nullptr) << c.name;
        EXPECT_EQ(config->getCharacterSet()->size(), c.chars) << c.name;
        EXPECT_EQ(config->getCommonHeight(), c.commonHeight) << c.name;
        EXPECT_EQ(config->getAtlasName(), c.atlas.empty() ? "" : files.dir() + c.atlas) << c.name;
        EXPECT_EQ(config->getFontSize(), 0) << c.name;
    }
}
