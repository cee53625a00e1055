// Walks every file and sprite frame the game's screens load against the generated bundle.
#include "game/GameTestSupport.h"

#include "game/GameScene.h"
#include "host/EnvOverride.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "scene/SheetFixtures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <vector>

using kite::FileUtils;
using kite::Value;
using kite::ValueMap;
using kite::ValueVector;

#ifndef KITE_RESOURCE_BUNDLE

// Takes the place of the tests below when no bundle was generated, so the run reports a skip
// instead of passing with the resources unchecked.
TEST(ResourceInventoryTest, NeedsTheGeneratedBundle)
{
    GTEST_SKIP() << "built without the resource generator (run tools/setup.sh)";
}

#else

namespace {

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new GameHomeEnvironment);

// Each base name stands for a property list and a texture, NAME.plist and NAME.png.
const char* const kSheets[] = {"splash-screen", "game-0", "game-1", "game-2", "consent"};

// The list is kept by hand: a frame that a screen starts to use goes unchecked until its name is
// added here. The loops add 8 key frames (four letters in two states), 16 spinner frames and 10
// pictures for the five numbered coin and sale items.
std::vector<std::string> frameNames()
{
    std::vector<std::string> names = {
        "Kembrook.png", "Shape-3.png", "big-gear.png", "small-gear.png", "back.png", "coins.png",
        "menu.png", "hint1.png", "hint2.png", "hint3.png", "dollar.png", "yac_continue.png",
        "yac_watch.png", "key-border.png", "dialog_close.png", "expose_icon.png",
        "remove_icon.png", "solve_icon.png", "dialog_use_coins.png", "dialog_watch_video.png",
        "lvl_up_bar.png", "get_reward.png", "roll_title.png", "roll_glow.png", "roll_coin.png",
        "roll_selected1.png", "roll_selected2.png", "progress-empty.png", "progress-full.png",
        "download-more.png", "download-more-disabled.png", "logo.png", "play.png",
        "buy-coins.png", "sound.png", "sound-off.png", "menu_close.png", "menu_buy_coins.png",
        "menu_more_apps.png", "menu_rate.png", "menu_sound_on.png", "menu_sound_off.png",
        "menu_data_settings.png", "buy-coins-title.png", "sale-title.png", "iap.png",
        "adfree.png", "decline.png", "rounded_accept.png"};
    for (const char* k : {"a", "b", "c", "d"}) {
        names.push_back(std::string("key-") + k + ".png");
        names.push_back(std::string("key-") + k + "-overstate.png");
    }
    for (int i = 1; i <= 16; ++i) {
        names.push_back("spinner" + std::to_string(i) + ".png");
    }
    for (int i = 1; i <= 5; ++i) {
        names.push_back("coins-sku" + std::to_string(i) + ".png");
        names.push_back("sale-sku" + std::to_string(i) + ".png");
    }
    return names;
}

// Zero is also what the functions below return on failure, so a check for a width above 0 catches
// unreadable input.
struct Size {
    float w = 0, h = 0;
};

Size parseSize(const std::string& text)
{
    Size s;
    // Property lists hold sizes as text, so "{640,360}" gives 640 and 360. If only one number can
    // be read, the half-filled result is dropped and zero returned.
    if (std::sscanf(text.c_str(), "{%f,%f}", &s.w, &s.h) != 2) {
        return {};
    }
    return s;
}

// Returns at most count bytes. A shorter file gives what it has, and one that cannot be opened
// gives an empty string, because gcount() is then 0; callers notice by comparing length or
// content.
std::string readBytes(const std::string& path, size_t count)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

// Width and height from a PNG's header; zero when the file is no PNG.
Size pngSize(const std::string& path)
{
    // A PNG starts with an 8-byte signature, followed by the length and type of its first chunk.
    // Width and height come next, at bytes 16 and 20, so 24 bytes are enough.
    const std::string head = readBytes(path, 24);
    if (head.size() < 24 || head.compare(1, 3, "PNG") != 0) {
        return {};
    }
    // The numbers are stored with the highest byte first: bytes 0, 0, 2, 128 give 2 * 256 + 128 =
    // 640. Each char is made unsigned before it is widened, since a negative one would fill the
    // upper bits with ones.
    auto be32 = [&](size_t at) {
        return static_cast<float>((static_cast<uint32_t>(static_cast<uint8_t>(head[at])) << 24)
                                  | (static_cast<uint32_t>(static_cast<uint8_t>(head[at + 1])) << 16)
                                  | (static_cast<uint32_t>(static_cast<uint8_t>(head[at + 2])) << 8)
                                  | static_cast<uint8_t>(head[at + 3]));
    };
    return {be32(16), be32(20)};
}

// Width of the columns of a picture that hold a pixel that is not fully transparent.
float drawnWidth(const std::string& path)
{
    const kite_test::Picture picture = kite_test::readPng(path);
    // The span starts out empty, with left past the last column and right before the first. A
    // picture with nothing drawn keeps it that way and gives 0. Both ends are inclusive, hence the
    // + 1 below: columns 10 to 19 are 10 wide.
    int left = picture.width, right = -1;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if (picture.at(x, y).a != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return right < left ? 0.0f : static_cast<float>(right - left + 1);
}

class ResourceInventoryTest : public GameStoreFixture {
protected:
    void SetUp() override
    {
        GameStoreFixture::SetUp();
        // The variable has to be set before FileUtils is made again, and the files pointer taken
        // after that, or lookups would go to another bundle.
        env.set("HOST_BUNDLE", KITE_RESOURCE_BUNDLE);
        FileUtils::destroyInstance();
        files = FileUtils::getInstance();
        files->setSearchResolutionsOrder({"w1600"});
    }
    void TearDown() override
    {
        GameStoreFixture::TearDown();
        FileUtils::destroyInstance();
    }

    // The tests take an empty result to mean that the file was not found.
    std::string path(const std::string& name) { return files->fullPathForFilename(name); }

    // Every sheet's frames dictionary, by sheet name.
    std::map<std::string, ValueMap> loadSheets()
    {
        std::map<std::string, ValueMap> frames;
        for (const char* sheet : kSheets) {
            ValueMap doc = files->getValueMapFromFile(std::string(sheet) + ".plist");
            frames[sheet] = doc["frames"].asValueMap();
        }
        return frames;
    }

    EnvOverride env;
    // Borrowed from the singleton: valid from the end of SetUp until TearDown destroys the
    // instance.
    FileUtils* files = nullptr;
};

} // namespace

TEST_F(ResourceInventoryTest, EveryFrameTheScreensUseIsInExactlyOneSheet)
{
    auto sheets = loadSheets();
    std::map<std::string, std::string> where;
    for (const auto& [sheet, frames] : sheets) {
        EXPECT_FALSE(frames.empty()) << sheet;
        for (const auto& [name, value] : frames) {
            // emplace() does not replace an existing name, so a false second means that an earlier
            // sheet already holds it.
            EXPECT_TRUE(where.emplace(name, sheet).second) << name << " in two sheets";
            // No name may still carry the suffix of a nine-patch source picture.
            EXPECT_EQ(name.find(".9.png"), std::string::npos) << name;
        }
    }
    for (const std::string& name : frameNames()) {
        EXPECT_TRUE(where.count(name)) << "missing frame " << name;
    }
    for (const char* splash : {"Kembrook.png", "Shape-3.png", "big-gear.png", "small-gear.png"}) {
        // The index operator adds an empty entry for a frame that no sheet holds, which then fails
        // the comparison.
        EXPECT_EQ(where[splash], "splash-screen") << splash << " is made before the other sheets load";
    }
}

TEST_F(ResourceInventoryTest, SheetTexturesMatchTheirPropertyLists)
{
    for (const char* sheet : kSheets) {
        SCOPED_TRACE(sheet);
        ValueMap doc = files->getValueMapFromFile(std::string(sheet) + ".plist");
        ValueMap& meta = doc["metadata"].asValueMap();
        // Format 2 is the layout with the keys frame, offset, rotated and sourceSize, which the
        // other tests read.
        EXPECT_EQ(meta["format"].asInt(), 2);
        Size declared = parseSize(meta["size"].asString());
        Size actual = pngSize(path(std::string(sheet) + ".png"));
        // Frame rectangles are given in pixels of the declared size, so a texture made apart from
        // its list would have its frames cut in the wrong places.
        EXPECT_EQ(actual.w, declared.w);
        EXPECT_EQ(actual.h, declared.h);
        // Both sizes are 0 when neither can be read, and would then agree.
        EXPECT_GT(actual.w, 0);
        EXPECT_LE(actual.w, 4096);
        EXPECT_LE(actual.h, 4096);
    }
}

TEST_F(ResourceInventoryTest, FramesFitTheirPlacesOnScreen)
{
    std::map<std::string, ValueMap> all;
    for (auto& [sheet, frames] : loadSheets()) {
        for (auto& [name, value] : frames) {
            // Merging by name relies on each frame being in one sheet; a second frame of the same
            // name would replace the first.
            all[name] = value.asValueMap();
        }
    }
    auto pt = [&](const std::string& name) {
        // sourceSize is the picture's size before trimming, which is the room its sprite takes on
        // screen. At 2.5 sheet pixels to a point, 150 pixels become 60 points, and 1600 pixels
        // span the layout's 640.
        Size s = parseSize(all[name]["sourceSize"].asString());
        return Size{s.w / 2.5f, s.h / 2.5f};
    };
    // Widest and tallest in points that the layouts leave room for.
    const std::map<std::string, Size> limits = {
        {"key-a.png", {63.9f, 77.9f}},   {"key-border.png", {63.9f, 75.9f}},
        {"hint1.png", {182, 76}},        {"back.png", {160, 80}},
        {"menu.png", {120, 80}},         {"yac_continue.png", {800, 85}},
        {"yac_watch.png", {800, 85}},    {"roll_title.png", {640, 86}},
        {"roll_glow.png", {160, 160}},   {"logo.png", {533, 344}},
        {"play.png", {533, 123}},        {"buy-coins.png", {533, 123}},
        {"iap.png", {640, 100}},         {"buy-coins-title.png", {640, 144}},
        {"decline.png", {281, 78}},      {"rounded_accept.png", {281, 78}},
        {"menu_buy_coins.png", {455, 112}}};
    for (const auto& [name, limit] : limits) {
        Size s = pt(name);
        // A size that cannot be parsed is 0 and would meet both upper limits, so it is caught
        // here.
        EXPECT_GT(s.w, 0) << name;
        EXPECT_LE(s.w, limit.w) << name;
        EXPECT_LE(s.h, limit.h) << name;
    }
    // Frames swapped on one sprite keep its size.
    const std::vector<std::vector<std::string>> sameSize = {
        {"key-a.png", "key-a-overstate.png", "key-b.png", "key-c-overstate.png", "key-d.png"},
        {"sound.png", "sound-off.png"},
        {"download-more.png", "download-more-disabled.png"},
        {"progress-empty.png", "progress-full.png"},
        {"menu_sound_on.png", "menu_sound_off.png"},
        {"buy-coins-title.png", "sale-title.png"},
        {"spinner1.png", "spinner8.png", "spinner16.png"}};
    for (const auto& group : sameSize) {
        for (const std::string& name : group) {
            // Sizes are compared as text with the first of the group, so the notation must match
            // as well as the numbers. The key and spinner groups name a selection of their frames,
            // not all of them.
            EXPECT_EQ(all[name]["sourceSize"].asString(), all[group[0]]["sourceSize"].asString()) << name;
        }
    }
    // The progress timer maps percentages over the frame's rect: it must not be trimmed.
    ValueMap& full = all["progress-full.png"];
    EXPECT_EQ(full["offset"].asString(), "{0,0}");
    EXPECT_FALSE(full["rotated"].asBool());
    // Position and size share this text, and only the size is looked for, because the position
    // changes with the packing. It comes to 500 by 50 points.
    EXPECT_NE(full["frame"].asString().find("{1250,125}"), std::string::npos);
}

TEST_F(ResourceInventoryTest, ImageFilesLoadedByName)
{
    for (const char* name : {"game-bg.jpg", "sidemenu.png", "rate-bg.png", "sidemenu1.png", "dialog.png",
                             "roll_rect.png", "animations/temp.png"}) {
        EXPECT_FALSE(path(name).empty()) << name;
    }
    // These bytes open a JPEG, so the content is checked and not just the extension.
    EXPECT_EQ(readBytes(path("game-bg.jpg"), 3), "\xFF\xD8\xFF");
    // The same size that the puzzle frames declare in their sheets.
    Size temp = pngSize(path("animations/temp.png"));
    EXPECT_EQ(temp.w, 640);
    EXPECT_EQ(temp.h, 360);
    // The dialog pops up to 1.2 times its size: its panel (not its transparent margin, which
    // carries the close button's place) then still fits in the 640-point width.
    Size dialog = pngSize(path("dialog.png"));
    const float drawn = drawnWidth(path("dialog.png"));
    EXPECT_GT(drawn, 0);
    // 533 * 1.2 = 639.6, just inside the 640 points.
    EXPECT_LE(drawn / 2.5f, 533);
    // The height is taken with the margin: 711 * 1.2 = 853.2, which stays below 854, the smallest
    // design height in the next test's table.
    EXPECT_LE(dialog.h / 2.5f, 711);
    // A quarter of the picture may take a quarter of the layout's width, so the whole may be 1600
    // pixels wide.
    EXPECT_LE(pngSize(path("roll_rect.png")).w / 2.5f / 4, 160);
    Size panel = pngSize(path("sidemenu1.png"));
    EXPECT_GE(panel.w, 643) << "the slid-in panel must cover x 100..640";
    EXPECT_GE(panel.h, 1702) << "and reach the bottom of the tallest screen";
}

// Each device class has the gameplay background made for its screen (what it shows of the
// picture, at its pixels), beside the picture it is made from, and the key tiles and the screen's
// other frames made at the whole pixels each takes on that screen.
TEST_F(ResourceInventoryTest, EachClassHasItsOwnBackgroundKeyTilesAndFrames)
{
    // The index is the device class and also names its directory, so the order matters. Width and
    // height are screen pixels, designHeight is in points, and each axis has its own scale: class
    // 0 has 768 / 640 = 1.2 across and 1024 / 854, about 1.199, down.
    const struct {
        float width, height, designHeight;
    } screens[5] = {{768, 1024, 854}, {640, 960, 960}, {800, 1280, 1048}, {750, 1334, 1136}, {1080, 2160, 1280}};
    // The game sheet's frames the screen draws from the class's sheet, with the scale it draws
    // each at.
    const std::pair<const char*, float> pieces[] = {
        {"back.png", 1},         {"menu.png", 1},          {"coins.png", 1},
        {"hint1.png", 1.15f},    {"hint2.png", 1.15f},     {"hint3.png", 1.15f},
        {"key-border.png", 1},   {"yac_continue.png", 0.8f}, {"yac_watch.png", 0.8f}};
    ValueMap game = files->getValueMapFromFile("game-0.plist");
    ValueMap& gameFrames = game["frames"].asValueMap();
    const std::string found = path("game-bg.jpg");
    // Keeps the directory with its trailing slash. If the picture is not found, npos + 1 wraps to
    // 0 and the result is empty.
    const std::string beside = found.substr(0, found.find_last_of('/') + 1);
    for (int deviceClass = 0; deviceClass < 5; ++deviceClass) {
        const auto& screen = screens[deviceClass];
        // A frame made at the whole pixels one of `size` sheet pixels takes drawn at `scale`: within
        // half a pixel of them.
        auto madeFor = [&](const std::string& sourceSize, Size size, float scale) {
            const Size texels = parseSize(sourceSize);
            // A key tile of 150 sheet pixels on class 0 is 60 points, which take 60 * 1.2 = 72
            // pixels across and about 71.9 down, so a frame of 72 by 72 passes. The tolerance is a
            // little over a half so that float error does not fail an exact half pixel.
            return std::fabs(texels.w - size.w / 2.5f * scale * screen.width / 640) <= 0.501f &&
                   std::fabs(texels.h - size.h / 2.5f * scale * screen.height / screen.designHeight) <= 0.501f;
        };
        const std::string name = GameScene::backgroundFile(deviceClass);
        EXPECT_EQ(name, beside + "class" + std::to_string(deviceClass) + "/game-bg.jpg");
        EXPECT_EQ(readBytes(name, 3), "\xFF\xD8\xFF") << name;
        // The image is reference counted and freed by the release() below. Only EXPECT checks
        // stand in between, since a failing ASSERT would leave the test without releasing it.
        kite::Image* background = new kite::Image();
        EXPECT_TRUE(background->initWithImageFile(name)) << name;
        EXPECT_EQ(static_cast<float>(background->getWidth()), screen.width) << name;
        EXPECT_EQ(static_cast<float>(background->getHeight()), screen.height) << name;
        background->release();

        const std::string prefix = "class" + std::to_string(deviceClass) + "/";
        for (const char* sheet : {"keys", "pieces"}) {
            ValueMap doc = files->getValueMapFromFile(prefix + sheet + ".plist");
            const Size declared = parseSize(doc["metadata"].asValueMap()["size"].asString());
            const Size actual = pngSize(path(prefix + sheet + ".png"));
            EXPECT_EQ(actual.w, declared.w) << prefix << sheet;
            EXPECT_EQ(actual.h, declared.h) << prefix << sheet;
            ValueMap& frames = doc["frames"].asValueMap();
            if (std::string(sheet) == "keys") {
                // Four letters in two states. The exact number also rejects frames that do not
                // belong to the sheet.
                EXPECT_EQ(frames.size(), 8u) << prefix;
                for (const char* k : {"a", "b", "c", "d"}) {
                    for (const char* state : {"", "-overstate"}) {
                        // Frame names carry the class directory, as in class0/key-a.png, which
                        // keeps them apart from the other classes and from the frames of the game
                        // sheets.
                        const std::string frame = prefix + "key-" + k + state + ".png";
                        ASSERT_TRUE(frames.count(frame)) << frame;
                        const std::string made = frames[frame].asValueMap()["sourceSize"].asString();
                        EXPECT_TRUE(madeFor(made, {150, 150}, 1)) << frame << " " << made;
                    }
                }
                continue;
            }
            EXPECT_EQ(frames.size(), std::size(pieces)) << prefix;
            for (const auto& [piece, scale] : pieces) {
                const std::string frame = prefix + piece;
                // Presence is asserted first, because the index operator further down would add an
                // empty entry for a missing frame.
                ASSERT_TRUE(frames.count(frame)) << frame;
                ASSERT_TRUE(gameFrames.count(piece)) << piece;
                // The expected size follows from the frame in game-0, so a picture changed there
                // needs its class versions made again.
                const Size own = parseSize(gameFrames[piece].asValueMap()["sourceSize"].asString());
                ValueMap& entry = frames[frame].asValueMap();
                const std::string made = entry["sourceSize"].asString();
                EXPECT_TRUE(madeFor(made, own, scale)) << frame << " " << made;
                EXPECT_FALSE(entry["rotated"].asBool()) << frame << ": drawn row for row";
            }
        }
    }
}

TEST_F(ResourceInventoryTest, SoundsAreMp3AndFontsTrueTypeWithLicences)
{
    const char* sounds[] = {
        "Wemble_ButtonClick", "Qyx_PageChange_Forward", "Qyx_OpenShop", "Wemble_BuyItem",
        "Wemble_Correct", "Wemble_Incorrect", "Wemble_Letter_Add", "Wemble_Letter_Remove",
        "Wemble_LettersAppear", "Wemble_Power_ExposeLetter", "Wemble_Power_RemoveLetters",
        "Wemble_Power_SolveQuestion", "Wemble_Window_Appear", "Quillo_CoinFlyUp", "Wemble_LevelUp",
        "award_sound", "slot-spinning-wheel"};
    for (const char* sound : sounds) {
        std::string head = readBytes(path(std::string("sounds/") + sound + ".mp3"), 3);
        // An MP3 file starts with an ID3 tag or directly with a frame header, whose first eleven
        // bits are set: all of byte 0 and the top three of byte 1. For example 0xFB & 0xE0 gives
        // 0xE0 and passes. The length is tested first, so a short or missing file is not indexed
        // past its end.
        bool mpeg = head.size() == 3
            && ((static_cast<uint8_t>(head[0]) == 0xFF && (static_cast<uint8_t>(head[1]) & 0xE0) == 0xE0)
                || head == "ID3");
        EXPECT_TRUE(mpeg) << sound;
    }
    for (const char* font : {"gooddog", "gotham", "Roboto-Bold"}) {
        // The version number that opens a TrueType file. The length has to be given, because a
        // plain C string would end at its first zero byte.
        EXPECT_EQ(readBytes(path(std::string("fonts/") + font + ".ttf"), 4), std::string("\0\1\0\0", 4)) << font;
        EXPECT_FALSE(path(std::string("fonts/") + font + ".LICENSE.txt").empty()) << font;
    }
}

TEST_F(ResourceInventoryTest, ParticleDefinitionsHaveWhatAnEffectNeeds)
{
    for (const char* name : {"Level Up Confetti", "Slot Select Confetti", "Watch Ad Sparkle"}) {
        SCOPED_TRACE(name);
        ValueMap d = files->getValueMapFromFile(std::string("particles/") + name + ".plist");
        EXPECT_GT(d["maxParticles"].asInt(), 0);
        EXPECT_GT(d["particleLifespan"].asFloat(), 0);
        float duration = d["duration"].asFloat();
        // In this particle format -1 stands for an effect without end; any other duration must be
        // positive.
        EXPECT_TRUE(duration == -1 || duration > 0);
        // Zero is GL_ZERO, with which this side would drop out of the blending.
        EXPECT_NE(d["blendFuncSource"].asInt(), 0);
        EXPECT_NE(d["blendFuncDestination"].asInt(), 0);
        EXPECT_GT(d["startColorAlpha"].asFloat(), 0);
        EXPECT_GT(d["startParticleSize"].asFloat(), 0);
        int emitter = d["emitterType"].asInt();
        // The format has two emitter modes, 0 for gravity and 1 for radius.
        EXPECT_TRUE(emitter == 0 || emitter == 1);
        std::string texture = d["textureFileName"].asString();
        ASSERT_FALSE(texture.empty());
        // The texture is named without a directory and looked up beside the definition, as the
        // next check does.
        EXPECT_EQ(texture.find('/'), std::string::npos);
        EXPECT_GT(pngSize(path("particles/" + texture)).w, 0);
    }
}

TEST_F(ResourceInventoryTest, LevelListHoldsEightHundredPlayablePuzzles)
{
    // Despite its extension this is a property list with an array at its root.
    ValueVector list = files->getValueVectorFromFile("sounds/Wemble_Levels.mp3");
    ASSERT_EQ(list.size(), 800u);
    std::set<std::string> folders, answers;
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(list[i].getType(), Value::Type::MAP);
        ValueMap& e = list[i].asValueMap();
        for (const char* key : {"folder", "sheets", "frames", "category", "answer"}) {
            // Asserted before any value is read, since indexing a missing key would add it and
            // hide the gap.
            ASSERT_TRUE(e.count(key)) << key;
        }
        const std::string folder = e["folder"].asString();
        const std::string answer = e["answer"].asString();
        EXPECT_TRUE(folders.insert(folder).second) << folder;
        EXPECT_TRUE(answers.insert(answer).second) << answer;
        // The next test prints paths from this name into buffers of 160 bytes. The longest needs
        // 11 characters for "animations/", 94 for the folder and 13 for "/sheet0.plist", which
        // makes 118.
        EXPECT_LE(folder.size(), 94u);
        EXPECT_GE(e["sheets"].asInt(), 1);
        EXPECT_GE(e["frames"].asInt(), 1);
        EXPECT_FALSE(e["category"].asString().empty());
        size_t space = answer.find(' ');
        // Allows one space at most. In "new york" it is at 3 and the search from 4 finds no other;
        // without a space the search starts at npos and finds nothing.
        EXPECT_EQ(answer.find(' ', space == std::string::npos ? space : space + 1), std::string::npos);
        // With no space, substr(0, npos) takes the whole answer: "pear" gives "pear" and an empty
        // second row, while "new york" gives "new" and "york".
        std::string row1 = answer.substr(0, space), row2 = space == std::string::npos ? "" : answer.substr(space + 1);
        EXPECT_LE(row1.size(), 10u);
        EXPECT_LE(row2.size(), 10u);
        // Rejects an empty answer and one that starts with a space.
        EXPECT_FALSE(row1.empty());
        EXPECT_LE(row1.size() + row2.size(), 20u);
        for (char c : row1 + row2) {
            EXPECT_TRUE(c >= 'a' && c <= 'z') << answer;
        }
    }
    // And the catalogue reads it the same way.
    EXPECT_EQ(LevelHelper::getInstance()->getString(799, "folder"), list[799].asValueMap()["folder"].asString());
}

TEST_F(ResourceInventoryTest, BundledPuzzleSheetsHoldEveryFrameTheCatalogueNames)
{
    LevelHelper* levels = LevelHelper::getInstance();
    // Covers the first 100 positions of the list, not all 800.
    for (int p = 0; p < 100; ++p) {
        const std::string folder = levels->getString(p, "folder");
        SCOPED_TRACE(folder);
        const int sheets = levels->getInt(p, "sheets");
        const int frames = levels->getInt(p, "frames");
        std::set<std::string> found;
        for (int i = 0; i < sheets; ++i) {
            char plist[160], png[160];
            std::snprintf(plist, sizeof plist, "%s%s/sheet%d.plist", "animations/", folder.c_str(), i);
            std::snprintf(png, sizeof png, "%s%s/sheet%d.png", "animations/", folder.c_str(), i);
            EXPECT_GT(pngSize(path(png)).w, 0) << png;
            ValueMap doc = files->getValueMapFromFile(plist);
            for (const auto& [name, value] : doc["frames"].asValueMap()) {
                // A set, so a frame that appears in two sheets counts once.
                found.insert(name);
                // The value is const here, so the index operator is not available; at() throws if
                // the key is missing.
                EXPECT_EQ(value.asValueMap().at("sourceSize").asString(), "{640,360}") << name;
            }
        }
        std::set<std::string> wanted;
        for (int f = 0; f < frames; ++f) {
            // Pads the number to four digits by keeping the last four characters: 7 becomes
            // "0007", and 12 goes from "00012" to "0012". From 10000 on the leading digits would
            // be lost.
            std::string number = "000" + std::to_string(f);
            wanted.insert(folder + "/" + number.substr(number.size() - 4));
        }
        // Comparing the sets finds missing frames as well as ones beyond the catalogue's count.
        EXPECT_EQ(found, wanted);
    }
}

#endif
