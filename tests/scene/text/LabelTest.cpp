// Label creation, font selection, the text and the lazy rebuild.

#include "scene/text/Label.h"

#include "foundation/LogCapture.h"
#include "foundation/events/EventDispatcher.h"
#include "scene/text/FontAtlas.h"
#include "scene/LabelTestSupport.h"
#include "scene/sprites/Sprite.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

using namespace kite;
using labeltest::kDejaVu;
using labeltest::kLiberationSerif;
using labeltest::LabelProbe;

namespace {

// Exercises labels without drawing them, through their getters, the captured log and the state
// LabelProbe exposes. Setters store a value and mark the label dirty if it differs; getContentSize
// then does the rebuild, so most tests set something, query the size and look at the result. Fonts
// come from installed files or from damaged copies made on the spot with Python's fontTools.
// Atlases live in a cache that labels share, which is why the purge test checks the label against
// the cache as well.
class LabelTest : public labeltest::FontCacheTest {};

} // namespace

TEST_F(LabelTest, CreationNeedsAnExistingFile)
{
    EXPECT_EQ(Label::createWithTTF("x", files.dir() + "/missing.ttf", 20), nullptr);

    Label* label = Label::createWithTTF("Hi", kDejaVu, 24, Size(), TextHAlignment::CENTER, TextVAlignment::BOTTOM);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getLabelType(), LabelType::TTF);
    EXPECT_EQ(label->getHorizontalAlignment(), TextHAlignment::CENTER);
    EXPECT_EQ(label->getVerticalAlignment(), TextVAlignment::BOTTOM);
    EXPECT_EQ(label->getAnchorPoint(), Vec2(0.5f, 0.5f));
    // No system font was set, so this is the default name, which a TrueType label carries too.
    EXPECT_EQ(label->getSystemFontName(), "Helvetica");
    EXPECT_EQ(label->getTTFConfig().fontSize, 24);
    label->setTag(7);
    EXPECT_EQ(label->getDescription(), "<Label | Tag = 7, Label = >Hi");
}

// Files that are no usable font at the size asked for, made from the fonts tools/setup.sh installs:
// no label, and a line that names the file and why, where a label that drew nothing came back.
TEST_F(LabelTest, AFileThatIsNoUsableFontGivesNoLabelAndALine)
{
    // Used twice: refused at size 20 in the table below, accepted at 109 at the end.
    const std::string emoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
    const std::string humor = "/usr/share/fonts/truetype/humor-sans/Humor-Sans.ttf";
    // Without glyph names FreeType makes no Unicode map of its own.
    const std::string noMap = files.dir() + "/no-map.ttf";
    const std::string macRoman = files.dir() + "/mac-roman.ttf";
    // The second argument is the file without a map and the third the Mac Roman one. The third is
    // saved first, while the platform 1 tables are still there; then the whole cmap goes and the
    // second is saved. A post table of format 3.0 stores no glyph names.
    const std::string make = "/usr/bin/python3 -c \"import sys; from fontTools.ttLib import TTFont\n"
                             "f = TTFont(sys.argv[1]); f['post'].formatType = 3.0\n"
                             "cmap = f['cmap']; cmap.tables = [t for t in cmap.tables if t.platformID == 1]\n"
                             "f.save(sys.argv[3]); del f['cmap']; f.save(sys.argv[2])\" " +
                             humor + " " + noMap + " " + macRoman;
    // Stops the test here, since without the two files their cases would fail for another reason
    // than the one they check.
    ASSERT_EQ(std::system(make.c_str()), 0) << "python3-fonttools, see tools/setup.sh";
    std::ifstream in(kDejaVu, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string dejaVu((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    const struct {
        const char* what;
        std::string path;
        float size;
        const char* reason; // what the line says besides the file
    } cases[] = {
        {"not a font", files.write("junk.ttf", std::string("not a font")), 20, "not a font"},
        {"cut short", files.write("cut.ttf", dejaVu.substr(0, 200)), 20, "not a font"},
        {"without a character map", noMap, 20, "character map"},
        {"with a Mac Roman map only", macRoman, 20, "Unicode"},
        {"colour bitmaps at a size they do not come in", emoji, 20, "109"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so a line from an earlier font cannot satisfy a later one.
        kite_test::LogCapture log;
        EXPECT_EQ(Label::createWithTTF("Hello", c.path, c.size), nullptr);
        bool named = false;
        for (const std::string& line : log.lines()) {
            // Path and reason must stand in the same line; one such line among others is enough.
            named |= line.find(c.path) != std::string::npos && line.find(c.reason) != std::string::npos;
        }
        EXPECT_TRUE(named) << testing::PrintToString(log.lines());
    }
    // The four bytes are one UTF-8 character, and 109 is the size the refusal above has to name.
    Label* atItsSize = Label::createWithTTF("\xF0\x9F\x98\x80", emoji, 109);
    ASSERT_NE(atItsSize, nullptr);
    EXPECT_GT(atItsSize->getContentSize().width, 0);
}

// A font whose hinting program is damaged fails every hinted glyph load while its outlines are
// sound: its labels are drawn unhinted, plain and outlined, with one line for the font.
TEST_F(LabelTest, AFontWithADamagedHintingProgramIsDrawnUnhinted)
{
    const struct {
        const char* font;
        const char* table; // its every byte flipped
        int outline;
    } cases[] = {
        {kLiberationSerif, "fpgm", 0},
        {kLiberationSerif, "prep", 0},
        {kLiberationSerif, "prep", 2},
        {kDejaVu, "fpgm", 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::string(c.font) + " " + c.table + " outline " + std::to_string(c.outline));
        // The index gives each case its own path, even where font and table repeat. The count of
        // one line below relies on a font that has not been loaded before.
        const std::string damaged = files.dir() + "/damaged-" + std::to_string(i) + ".ttf";
        // Flipping keeps the program's length, so 0x00 becomes 0xff and the font still opens; only
        // running the program fails.
        const std::string flip = "/usr/bin/python3 -c \"import sys; from fontTools.ttLib import TTFont\n"
                                 "f = TTFont(sys.argv[1]); p = f[sys.argv[2]].program\n"
                                 "p.fromBytecode(bytes(b ^ 0xff for b in p.getBytecode())); f.save(sys.argv[3])\" " +
                                 std::string(c.font) + " " + c.table + " " + damaged;
        ASSERT_EQ(std::system(flip.c_str()), 0) << "python3-fonttools, see tools/setup.sh";
        // Goes through TTFConfig because the outline size is part of it; the size query then loads
        // the glyphs and lays them out.
        auto widthOf = [&](const std::string& font) {
            Label* label = Label::create();
            label->setTTFConfig(TTFConfig(font, 24, GlyphCollection::DYNAMIC, nullptr, false, c.outline));
            label->setString("Hello");
            return label->getContentSize().width;
        };
        // Measured before the log capture starts, so that only the damaged font's loading is
        // counted.
        const float sound = widthOf(c.font);
        kite_test::LogCapture log;
        // Hinting may shift advances a little, so a tenth is allowed: a sound width of 60 would
        // accept 54 to 66. Glyphs that failed to load would fall far outside.
        EXPECT_NEAR(widthOf(damaged), sound, sound / 10);
        EXPECT_NEAR(widthOf(damaged), sound, sound / 10) << "a second label of the font";
        int lines = 0;
        for (const std::string& line : log.lines()) {
            // The condition adds 1 for a matching line and 0 otherwise.
            lines += line.find(damaged) != std::string::npos && line.find("unhinted") != std::string::npos;
        }
        EXPECT_EQ(lines, 1) << testing::PrintToString(log.lines());
    }
}

TEST_F(LabelTest, SettersMarkTheLabelDirtyOnlyWhenSomethingChanges)
{
    LabelProbe* label = LabelProbe::createWithTTF("same", kDejaVu, 24, Size(100, 50));
    ASSERT_NE(label, nullptr);
    // This first query does the layout and clears the dirty flag; the checks below start from that
    // state.
    const Size box = label->getContentSize();
    EXPECT_FALSE(label->contentDirty());
    EXPECT_EQ(box, Size(100, 50));

    label->setString("same");
    // These calls pass values the label already holds, from its creation or by default, so none of
    // them may cause a rebuild.
    label->setAlignment(TextHAlignment::LEFT, TextVAlignment::TOP);
    label->setDimensions(100, 50);
    label->setSystemFontSize(12);
    EXPECT_FALSE(label->contentDirty());
    EXPECT_FALSE(label->systemFontDirty());

    label->setString("sane"); // same length, other bytes
    EXPECT_TRUE(label->contentDirty());
    // Rebuilds to clear the flag, so that the next check sees the effect of setDimensions alone.
    label->getContentSize();
    label->setDimensions(0, 0);
    EXPECT_TRUE(label->contentDirty());
    EXPECT_EQ(label->maxLineWidth(), 0) << "no box, no wrapping";
    const float width = label->getContentSize().width;
    label->setString("sane sane");
    EXPECT_GT(label->getContentSize().width, width) << "the rebuild runs inside the size query";
}

TEST_F(LabelTest, LongTextsAreCutForTheLayoutButKeptWhole)
{
    LabelProbe* label = LabelProbe::createWithTTF("", kDejaVu, 12);
    ASSERT_NE(label, nullptr);
    // One byte per character, so the byte count of the string and the letter count of the layout
    // compare directly.
    const std::string text(20000, 'x');
    label->setString(text);
    EXPECT_EQ(label->getString().size(), 20000u);
    EXPECT_EQ(label->getStringLength(), Label::MAX_TEXT_LENGTH);
    label->getContentSize();
    EXPECT_EQ(label->lettersLaidOut(), Label::MAX_TEXT_LENGTH);

    // The bytes 0xff and 0xfe occur nowhere in valid UTF-8, so the conversion fails. The string is
    // replaced all the same, while the length still counts the cut text of x's.
    label->setString("ok \xff\xfe"); // not UTF-8: the code points stay as they were
    EXPECT_EQ(label->getString(), "ok \xff\xfe");
    EXPECT_EQ(label->getStringLength(), Label::MAX_TEXT_LENGTH);
}

TEST_F(LabelTest, SystemFontLabelsRenderTheirTextIntoASprite)
{
    Label* label = Label::create();
    ASSERT_NE(label, nullptr);
    label->setSystemFontName("DejaVu Sans");
    label->setSystemFontSize(20);
    label->setString("System");
    EXPECT_EQ(label->getLabelType(), LabelType::STRING_TEXTURE);
    const Size size = label->getContentSize();
    // Loose lower bounds, since the exact size depends on the platform's text rendering.
    EXPECT_GT(size.width, 40);
    EXPECT_GT(size.height, 15);
    EXPECT_EQ(label->getLetter(0), nullptr) << "a system-font label has no letters";

    // A TrueType label asked for a system font gives its atlas back.
    LabelProbe* ttf = LabelProbe::createWithTTF("Switch", kDejaVu, 20);
    ASSERT_NE(ttf, nullptr);
    ttf->getContentSize();
    ttf->setSystemFontName("DejaVu Sans");
    EXPECT_TRUE(ttf->systemFontDirty());
    // The setter only marked the change; this query drops the atlas and makes the text sprite.
    ttf->getContentSize();
    EXPECT_EQ(ttf->getFontAtlas(), nullptr);
    EXPECT_NE(ttf->textSprite(), nullptr);
    EXPECT_EQ(ttf->getLabelType(), LabelType::STRING_TEXTURE);
}

TEST_F(LabelTest, PurgedAtlasesAreReplacedWithTheLettersKept)
{
    LabelProbe* label = LabelProbe::createWithTTF("Purge me", kDejaVu, 26);
    ASSERT_NE(label, nullptr);
    // The test's own reference keeps the label alive until the release at the end.
    label->retain();
    label->getContentSize();
    Sprite* letter = label->getLetter(1);
    ASSERT_NE(letter, nullptr);
    const float lineHeight = label->getLineHeight();

    // The label must have a new atlas as soon as this returns: no size query comes before the
    // checks.
    FontAtlasCache::purgeCachedData();
    EXPECT_NE(label->getFontAtlas(), nullptr);
    EXPECT_EQ(label->getLineHeight(), lineHeight);
    const TTFConfig config = label->getTTFConfig();
    // Looking up the label's own configuration must give the very atlas it uses, so that other
    // labels of this font can share it.
    EXPECT_EQ(FontAtlasCache::getFontAtlasTTF(&config), label->getFontAtlas()) << "a cached atlas again";
    EXPECT_EQ(label->getLetter(1), letter) << "the letter sprites live on";
    // The new atlas must hold the text's glyphs again, not just exist.
    EXPECT_EQ(label->getFontAtlas()->getLetterDefinitions().count(U'P'), 1u);
    label->release();
}
