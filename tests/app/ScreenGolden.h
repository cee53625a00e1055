#pragma once

// Golden screenshots of the game's screens: a full-size frame as the GL view presented it,
// reduced to a quarter of each side (enough to see a missing or misplaced element), against a
// reference PNG checked in under tests/app/gl/golden. KITE_GOLDEN_UPDATE=1 rewrites the
// reference for a person to look at before committing; a mismatch writes the actual picture,
// the reference and their difference into $KITE_TEST_TMP/screens/.

#include "scene/SheetFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace screen_golden {

using kite_test::Picture;
using kite_test::Rgba;

// Per colour channel, after the reduction; and the share of pixels allowed beyond it (text
// edges, filtering, the gears' sub-pixel turn).
constexpr int kTolerance = 12;
constexpr double kOutlierShare = 0.005;

// A rectangle left out of the comparison, in pixels of the reduced picture.
struct Rect {
    int x, y, w, h;
};

// Each 4 x 4 block averaged; the frame is RGBA, top row first.
inline Picture quarter(int width, int height, const std::vector<uint8_t>& rgba)
{
    Picture out(width / 4, height / 4);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            int sum[3] = {0, 0, 0};
            for (int dy = 0; dy < 4; ++dy) {
                const uint8_t* row = &rgba[(size_t(y * 4 + dy) * size_t(width) + size_t(x * 4)) * 4];
                for (int dx = 0; dx < 4; ++dx) {
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += row[dx * 4 + c];
                    }
                }
            }
            out.at(x, y) = Rgba{uint8_t(sum[0] / 16), uint8_t(sum[1] / 16), uint8_t(sum[2] / 16), 255};
        }
    }
    return out;
}

inline Picture quarter(const Picture& full)
{
    std::vector<uint8_t> rgba;
    rgba.reserve(full.pixels.size() * 4);
    for (const Rgba& p : full.pixels) {
        rgba.insert(rgba.end(), {p.r, p.g, p.b, p.a});
    }
    return quarter(full.width, full.height, rgba);
}

inline std::string scratch()
{
    const char* base = std::getenv("KITE_TEST_TMP");
    const std::string dir = std::string(base && *base ? base : "/tmp") + "/screens";
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return dir;
}

// The reduced picture against <dir>/<name>.png, the rectangles left out.
inline ::testing::AssertionResult matches(const Picture& actual, const std::string& dir, const std::string& name,
                                          const std::vector<Rect>& ignored = {})
{
    const std::string path = dir + "/" + name + ".png";
    const char* update = std::getenv("KITE_GOLDEN_UPDATE");
    if (update && *update == '1') {
        return kite_test::writePng(path, actual) ? ::testing::AssertionSuccess()
                                                 : ::testing::AssertionFailure() << "cannot write " << path;
    }
    const Picture expected = kite_test::readPng(path);
    if (expected.width != actual.width || expected.height != actual.height) {
        kite_test::writePng(scratch() + "/" + name + "-actual.png", actual);
        return ::testing::AssertionFailure() << "no " << actual.width << " x " << actual.height << " reference at "
                                             << path;
    }
    auto left = [&ignored](int x, int y) {
        for (const Rect& r : ignored) {
            if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) {
                return true;
            }
        }
        return false;
    };
    Picture difference(actual.width, actual.height, Rgba{0, 0, 0, 255});
    int bad = 0;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            if (left(x, y)) {
                continue;
            }
            const Rgba& a = actual.at(x, y);
            const Rgba& e = expected.at(x, y);
            const int dr = std::abs(a.r - e.r);
            const int dg = std::abs(a.g - e.g);
            const int db = std::abs(a.b - e.b);
            difference.at(x, y) = Rgba{uint8_t(dr), uint8_t(dg), uint8_t(db), 255};
            bad += dr > kTolerance || dg > kTolerance || db > kTolerance;
        }
    }
    const int allowed = static_cast<int>(actual.width * actual.height * kOutlierShare);
    if (bad <= allowed) {
        return ::testing::AssertionSuccess();
    }
    kite_test::writePng(scratch() + "/" + name + "-actual.png", actual);
    kite_test::writePng(scratch() + "/" + name + "-expected.png", expected);
    kite_test::writePng(scratch() + "/" + name + "-difference.png", difference);
    return ::testing::AssertionFailure() << bad << " pixels of " << name << " differ by more than " << kTolerance
                                         << " (" << allowed << " allowed); pictures in " << scratch();
}

} // namespace screen_golden
