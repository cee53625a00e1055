// JPEG, PNG and TGA files that Pillow and ImageMagick write, whole and cut short, read here
// and by Pillow: both give the same pixels, or both refuse it, and here with one line.

#include "platform/Image.h"

#include "foundation/LogCapture.h"
#include "host/ScratchDir.h"
#include "platform/ImageFixtures.h"
#include "platform/ImagePeers.h"
#include "platform/ImagePtr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

using namespace kite;
using fixtures::Bytes;
using fixtures::readFile;
using kite_test::LogCapture;

namespace {

// "make": the whole files. "read <files>": Pillow's read of each, as RGBA rows top first in
// <file>.rgba, or its refusal in <file>.refused.
const char* const kPeerScript = R"PY(
import os, subprocess, sys
from PIL import Image

os.chdir(sys.argv[1])
os.environ["MAGICK_TMPDIR"] = sys.argv[1]

def convert(*args):
    subprocess.run(["/usr/bin/convert", *args], check=True)

if sys.argv[2] == "make":
    convert("-size", "480x360", "-seed", "3", "plasma:", "-quality", "85", "photo.jpg")
    photo = Image.open("photo.jpg")
    photo.save("progressive.jpg", quality=85, progressive=True)
    small = photo.resize((80, 80))
    small.save("photo.png")
    rgba = small.copy()
    rgba.putalpha(Image.linear_gradient("L").resize((80, 80)))
    rgba.save("rle.tga", rle=True)
    small.save("id.tga", id_section=b"written by Pillow")
    rgba.save("id-rle.tga", rle=True, id_section=b"kite")
    convert("photo.png", "-depth", "5", "16bit.tga")
    convert("photo.png", "-depth", "5", "-compress", "RLE", "16bit-rle.tga")
    convert("photo.png", "-alpha", "set", "-channel", "A", "-fx", "i/w", "-depth", "5", "16bit-alpha.tga")
else:
    for name in sys.argv[3:]:
        try:
            with Image.open(name) as im:
                rgba = im.convert("RGBA").tobytes()
            open(name + ".rgba", "wb").write(rgba)
        except Exception as e:
            open(name + ".refused", "w").write(f"{type(e).__name__}: {e}")
)PY";

// The image's pixels as straight RGBA rows, top first (TGA pictures are held bottom first).
Bytes straightRgba(const Image& image)
{
    const int width = image.getWidth();
    const int height = image.getHeight();
    Bytes out;
    for (int y = 0; y < height; ++y) {
        const int row = image.getFileType() == Image::Format::TGA ? height - 1 - y : y;
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(row) * width + x;
            const unsigned char* p = image.getData();
            switch (image.getRenderFormat()) {
            case PixelFormat::RGB888: out.insert(out.end(), {p[i * 3], p[i * 3 + 1], p[i * 3 + 2], 255}); break;
            case PixelFormat::RGBA8888: out.insert(out.end(), p + i * 4, p + i * 4 + 4); break;
            case PixelFormat::RGB5A1: {
                uint16_t word;
                std::memcpy(&word, p + i * 2, 2);
                for (int shift : {11, 6, 1}) {
                    const unsigned c = (word >> shift) & 31;
                    out.push_back(static_cast<unsigned char>(c << 3 | c >> 2));
                }
                out.push_back((word & 1) ? 255 : 0);
                break;
            }
            default: ADD_FAILURE() << "pixel format " << static_cast<int>(image.getRenderFormat()); return out;
            }
        }
    }
    return out;
}

} // namespace

// A picture whose data ends early is refused as Pillow refuses it, where it used to load with
// its missing rows grey (JPEG) or transparent (run-length TGA); TGAs with an image ID or 16-bit
// pixels give Pillow's pixels; a DDS whose first level decodes past the limit is refused for
// that, not for its data (its 268 MB of blocks are left out: the header alone decides).
TEST(PicturePeers, WholeFilesReadAsPillowReadsThemAndCutOnesAreRefused)
{
    const struct {
        const char* file;
        double keep; // the share of the file's bytes kept
        size_t less; // bytes then taken off the end
        const char* refused = nullptr; // our reason; null: it loads with Pillow's pixels
        const char* pillowRefused = nullptr;
    } cases[] = {
        {"photo.jpg", 1, 0},
        {"photo.jpg", 0.5, 0, "JPEG: the data ends early", "truncated"},
        {"photo.jpg", 1, 2, "JPEG: the data ends early", "truncated"}, // all but its end marker
        {"photo.jpg", 0.01, 0, "JPEG: the data ends early", "Truncated"}, // inside the tables
        {"progressive.jpg", 1, 0},
        {"progressive.jpg", 0.5, 0, "JPEG: the data ends early", "truncated"},
        {"photo.png", 1, 0},
        {"photo.png", 0.5, 0, "PNG: the data ends early", "truncated"},
        {"photo.png", 0, 0, "no data", "cannot identify"},
        {"rle.tga", 1, 0},
        {"rle.tga", 0.25, 0, "TGA: the data ends early: its run-length packets give", "truncated"},
        {"rle.tga", 1, 26}, // without its footer
        {"16bit-rle.tga", 1, 1, "TGA: the data ends early: its run-length packets give", "truncated"},
        {"id.tga", 1, 0},
        {"id.tga", 0.5, 0, "TGA: 80 x 80 pixels refused", "truncated"},
        {"id-rle.tga", 1, 0},
        {"16bit.tga", 1, 0},
        {"16bit-rle.tga", 1, 0},
        {"16bit-alpha.tga", 1, 0},
        {"dxt1-32768x16385.dds", 1, 0,
         "S3TC: a 32768 x 16385 picture decodes to 2147614720 bytes, more than the 2147483647 a level can hold",
         "DecompressionBombError"},
    };
    ScratchDir dir;
    ASSERT_TRUE(fixtures::runPeerScript(dir, kPeerScript, "make"));
    fixtures::writeFile(dir, "dxt1-32768x16385.dds", fixtures::dds(32768, 16385, 1, "DXT1", {}));
    std::string names;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Bytes whole = readFile(dir.str() + "/" + cases[i].file);
        ASSERT_FALSE(whole.empty()) << cases[i].file;
        const size_t kept = static_cast<size_t>(whole.size() * cases[i].keep) - cases[i].less;
        names += " " + std::to_string(i) + "-" + cases[i].file;
        fixtures::writeFile(dir, std::to_string(i) + "-" + cases[i].file, Bytes(whole.begin(), whole.begin() + kept));
    }
    ASSERT_TRUE(fixtures::runPeerScript(dir, kPeerScript, "read" + names));

    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const std::string path = dir.str() + "/" + std::to_string(i) + "-" + c.file;
        SCOPED_TRACE(path);
        const Bytes pillowSaid = readFile(path + ".refused");
        const std::string pillowRefusal(pillowSaid.begin(), pillowSaid.end());
        LogCapture logs;
        fixtures::ImagePtr image(new Image());
        const bool loaded = image->initWithFullPath(path);
        if (c.refused) {
            EXPECT_NE(pillowRefusal.find(c.pillowRefused), std::string::npos) << "Pillow: " << pillowRefusal;
            EXPECT_FALSE(loaded);
            const std::string line = logs.lines().size() == 1 ? logs.lines()[0] : "";
            EXPECT_EQ(logs.lines().size(), 1u) << fixtures::allLines(logs);
            EXPECT_EQ(line.rfind("Image: \"" + path + "\" refused: ", 0), 0u) << line;
            EXPECT_NE(line.find(c.refused), std::string::npos) << line;
            continue;
        }
        EXPECT_EQ(pillowRefusal, "");
        EXPECT_TRUE(loaded) << fixtures::allLines(logs);
        EXPECT_TRUE(logs.lines().empty()) << fixtures::allLines(logs);
        EXPECT_FALSE(image->hasPremultipliedAlpha());
        const Bytes theirs = readFile(path + ".rgba");
        const Bytes ours = loaded ? straightRgba(*image) : Bytes();
        if (ours.size() != theirs.size()) {
            ADD_FAILURE() << ours.size() << " bytes of RGBA here, " << theirs.size() << " from Pillow";
            continue;
        }
        int bad = 0;
        const std::string first = fixtures::compareRgba(ours.data(), theirs, image->getWidth(), &bad);
        EXPECT_EQ(bad, 0) << bad << " pixels more than 1 off, first " << first;
    }
}
