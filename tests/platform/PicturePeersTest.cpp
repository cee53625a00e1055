// Pictures that Pillow and ImageMagick write, whole, cut short or with their headers changed,
// read here and by Pillow: both give the same pixels, or both refuse it, and here with one
// line.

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
#include <vector>

#include <sys/resource.h>

using namespace kite;
using fixtures::Bytes;
using fixtures::readFile;
using kite_test::LogCapture;

namespace {

// "make pictures|tiffs|claims": the whole files of one test. "read <files>": Pillow's read of
// each, as RGBA rows top first in <file>.rgba, or its refusal in <file>.refused.
const char* const kPeerScript = R"PY(
import os, subprocess, sys, zlib
from PIL import Image

os.chdir(sys.argv[1])
os.environ["MAGICK_TMPDIR"] = sys.argv[1]

def convert(*args):
    subprocess.run(["/usr/bin/convert", *args], check=True)

def read(name):
    return open(name, "rb").read()

# A true-colour TGA given a colour map of `entries` entries of `bits` bits after its ID (bytes
# 1, 5-7 of the header), whose header may claim more entries than it holds.
def with_colour_map(data, entries, bits, claimed=None):
    header = bytearray(data[:18])
    header[1] = 1
    header[5:7] = (claimed or entries).to_bytes(2, "little")
    header[7] = bits
    id_end = 18 + data[0]
    colour_map = bytes(i % 251 for i in range(entries * ((bits + 7) // 8)))
    return bytes(header) + data[18:id_end] + colour_map + data[id_end:]

# The JPEG with its first frame header's height and width set.
def jpeg_claiming(data, width, height):
    at = 2
    while not (0xC0 <= data[at + 1] <= 0xCF and data[at + 1] not in (0xC4, 0xC8, 0xCC)):
        at += 2 + int.from_bytes(data[at + 2:at + 4], "big")
    return data[:at + 5] + height.to_bytes(2, "big") + width.to_bytes(2, "big") + data[at + 9:]

# The PNG with its IHDR's width and height set, and its CRC made right, so libpng reads on.
def png_claiming(data, width, height):
    out = bytearray(data)
    out[16:24] = width.to_bytes(4, "big") + height.to_bytes(4, "big")
    out[29:33] = zlib.crc32(bytes(out[12:29])).to_bytes(4, "big")
    return bytes(out)

if sys.argv[2] == "make" and sys.argv[3] == "pictures":
    convert("-size", "480x360", "-seed", "3", "plasma:", "-quality", "85", "photo.jpg")
    photo = Image.open("photo.jpg")
    photo.save("progressive.jpg", quality=85, progressive=True)
    progressive = read("progressive.jpg")
    open("progressive-without-its-last-scan.jpg", "wb").write(progressive[:progressive.rindex(b"\xff\xda")])
    small = photo.resize((80, 80))
    small.save("photo.png")
    rgba = small.copy()
    rgba.putalpha(Image.linear_gradient("L").resize((80, 80)))
    rgba.save("rle.tga", rle=True)
    small.save("id.tga", id_section=b"written by Pillow")
    rgba.save("id-rle.tga", rle=True, id_section=b"kite")
    open("id-map.tga", "wb").write(with_colour_map(read("id.tga"), 256, 24))
    open("rle-map.tga", "wb").write(with_colour_map(read("rle.tga"), 5, 15))
    open("id-map-past-the-data.tga", "wb").write(with_colour_map(read("id.tga"), 4, 24, claimed=65535))
    convert("photo.png", "-depth", "5", "16bit.tga")
    convert("photo.png", "-depth", "5", "-compress", "RLE", "16bit-rle.tga")
    convert("photo.png", "-alpha", "set", "-channel", "A", "-fx", "i/w", "-depth", "5", "16bit-alpha.tga")
elif sys.argv[2] == "make" and sys.argv[3] == "tiffs":
    convert("-size", "120x90", "-seed", "3", "plasma:", "photo.png")
    rgb = Image.open("photo.png").convert("RGB")
    alpha = Image.linear_gradient("L").resize(rgb.size)
    rgba = rgb.copy()
    rgba.putalpha(alpha)
    grey_alpha = rgb.convert("LA")
    grey_alpha.putalpha(alpha)
    kinds = {"rgb": (rgb, "TrueColor"), "rgba": (rgba, "TrueColorAlpha"), "grey": (rgb.convert("L"), "Grayscale"),
             "grey-alpha": (grey_alpha, "GrayscaleAlpha")}
    for kind, (picture, magick_type) in kinds.items():
        picture.save(kind + ".png")
        for compression, pillow_name, magick_name in (("none", None, "None"), ("lzw", "tiff_lzw", "LZW"),
                                                      ("deflate", "tiff_adobe_deflate", "Zip")):
            picture.save(f"pillow-{kind}-{compression}.tif", compression=pillow_name)
            convert(kind + ".png", "-type", magick_type, "-compress", magick_name, f"magick-{kind}-{compression}.tif")
elif sys.argv[2] == "make" and sys.argv[3] == "claims":
    convert("-size", "64x64", "-seed", "3", "plasma:", "plasma.png")
    plasma = Image.open("plasma.png").convert("RGB")
    plasma.save("64x64.jpg")
    plasma.convert("L").save("64x64-grey.jpg")
    plasma.save("64x64.png")
    open("30000x30000.jpg", "wb").write(jpeg_claiming(read("64x64.jpg"), 30000, 30000))
    open("65500x65500-grey.jpg", "wb").write(jpeg_claiming(read("64x64-grey.jpg"), 65500, 65500))
    open("100000x100000.png", "wb").write(png_claiming(read("64x64.png"), 100000, 100000))
    open("65535x65535.png", "wb").write(png_claiming(read("64x64.png"), 65535, 65535))
    plasma.resize((16384, 1)).save("16384x1.png")
    plasma.resize((16385, 1)).save("16385x1.png")
    plasma.resize((20000, 1)).save("20000x1.tga")
    plasma.resize((16385, 2)).save("16385x2.tif")
else:
    for name in sys.argv[3:]:
        try:
            with Image.open(name) as im:
                rgba = im.convert("RGBA").tobytes()
            open(name + ".rgba", "wb").write(rgba)
        except Exception as e:
            open(name + ".refused", "w").write(f"{type(e).__name__}: {e}")
)PY";

// The image's pixels as RGBA rows, top first (TGA pictures are held bottom first), multiplied by
// alpha where the image holds them so.
Bytes rgbaRows(const Image& image)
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

// Straight RGBA as a picture holds it once its colours are multiplied by alpha.
void premultiply(Bytes& rgba)
{
    for (size_t i = 0; i < rgba.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) {
            rgba[i + c] = static_cast<unsigned char>((rgba[i + c] * rgba[i + 3] + 127) / 255);
        }
    }
}

// The highest resident memory of the process so far, in KiB.
long peakKib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// No picture here takes more while it loads: a header's claim must not make the loader ask
// for (and fill) memory its file cannot back.
constexpr long kMostKibALoadTakes = 64 * 1024;

std::string pillowRefusal(const std::string& path)
{
    const Bytes said = readFile(path + ".refused");
    return std::string(said.begin(), said.end());
}

// Pillow refused `path` naming `refusal`, or (null) read it.
void expectPillowSaid(const std::string& path, const char* refusal)
{
    const std::string said = pillowRefusal(path);
    if (refusal) {
        EXPECT_NE(said.find(refusal), std::string::npos) << path << ": Pillow: " << said;
    } else {
        EXPECT_EQ(said, "") << path;
    }
}

// Loads `path`: refused with its one line, naming `reason`, when there is a reason; else with no
// line and the pixels Pillow read from `pillowRead`, multiplied by alpha where the image says
// its colours are.
void expectLoad(const std::string& path, const char* reason, const std::string& pillowRead)
{
    SCOPED_TRACE(path);
    const long before = peakKib();
    LogCapture logs;
    fixtures::ImagePtr image(new Image());
    const bool loaded = image->initWithFullPath(path);
    EXPECT_LT(peakKib() - before, kMostKibALoadTakes) << "KiB more at the peak while it loaded";
    if (reason) {
        EXPECT_FALSE(loaded);
        const std::string line = logs.lines().size() == 1 ? logs.lines()[0] : "";
        EXPECT_EQ(logs.lines().size(), 1u) << fixtures::allLines(logs);
        EXPECT_EQ(line.rfind("Image: \"" + path + "\" refused: ", 0), 0u) << line;
        EXPECT_NE(line.find(reason), std::string::npos) << line;
        return;
    }
    EXPECT_TRUE(loaded) << fixtures::allLines(logs);
    EXPECT_TRUE(logs.lines().empty()) << fixtures::allLines(logs);
    Bytes theirs = readFile(pillowRead + ".rgba");
    if (image->hasPremultipliedAlpha()) {
        premultiply(theirs);
    }
    const Bytes ours = loaded ? rgbaRows(*image) : Bytes();
    if (ours.size() != theirs.size()) {
        ADD_FAILURE() << ours.size() << " bytes of RGBA here, " << theirs.size() << " from Pillow";
        return;
    }
    int bad = 0;
    const std::string first = fixtures::compareRgba(ours.data(), theirs, image->getWidth(), &bad);
    EXPECT_EQ(bad, 0) << bad << " pixels more than 1 off, first " << first;
}

// Writes `file` of the folder, or its first `keep` share less `less` bytes, as "<index>-<file>".
std::string writeCut(const ScratchDir& dir, size_t index, const std::string& file, double keep, size_t less)
{
    const Bytes whole = readFile(dir.str() + "/" + file);
    EXPECT_FALSE(whole.empty()) << file;
    const size_t kept = static_cast<size_t>(whole.size() * keep) - less;
    const std::string name = std::to_string(index) + "-" + file;
    fixtures::writeFile(dir, name, Bytes(whole.begin(), whole.begin() + kept));
    return name;
}

} // namespace

// A picture whose data ends early is refused as Pillow refuses it, where it used to load with
// its missing rows grey (JPEG) or transparent (run-length TGA), but a JPEG that lacks only its
// end marker shows every row, as browsers show it; TGAs with an image ID, a colour map or
// 16-bit pixels give Pillow's pixels; a DDS larger than any texture is refused from its header
// (its 268 MB of blocks are left out).
TEST(PicturePeers, WholeFilesReadAsPillowReadsThemAndCutOnesAreRefused)
{
    const struct {
        const char* file;
        double keep; // the share of the file's bytes kept
        size_t less; // bytes then taken off the end
        const char* refused = nullptr; // our reason; null: it loads with Pillow's pixels
        const char* pillowRefused = nullptr;
        const char* like = nullptr; // the file whose pixels it shows, where Pillow refuses or misreads it
    } cases[] = {
        {"photo.jpg", 1, 0},
        {"photo.jpg", 0.5, 0, "JPEG: the data ends early", "truncated"},
        // Every row is in the file; Pillow reads it only when told to take truncated files.
        {"photo.jpg", 1, 1, nullptr, "truncated", "photo.jpg"}, // half its end marker
        {"photo.jpg", 1, 2, nullptr, "truncated", "photo.jpg"}, // all but its end marker
        {"photo.jpg", 1, 3, "JPEG: the data ends early", "truncated"}, // and its last rows' last bits
        {"photo.jpg", 0.01, 0, "JPEG: the data ends early", "Truncated"}, // inside the tables
        {"progressive.jpg", 1, 0},
        {"progressive.jpg", 0.5, 0, "JPEG: the data ends early", "truncated"},
        {"progressive.jpg", 1, 2, nullptr, "truncated", "progressive.jpg"},
        // Cut between two scans: its rows are all there, their last refinement is not.
        {"progressive-without-its-last-scan.jpg", 1, 0, "JPEG: the data ends early", "truncated"},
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
        // Pillow refuses a true-colour picture with a map, and reads a 15-bit map as pixels.
        {"id-map.tga", 1, 0, nullptr, "unrecognized image mode", "id.tga"},
        {"rle-map.tga", 1, 0, nullptr, nullptr, "rle.tga"},
        {"id-map-past-the-data.tga", 1, 0, "TGA: its colour map of 196605 bytes runs past the data", "truncated"},
        {"16bit.tga", 1, 0},
        {"16bit-rle.tga", 1, 0},
        {"16bit-alpha.tga", 1, 0},
        {"dxt1-32768x16385.dds", 1, 0,
         "S3TC: 32768 x 16385 pixels, a side longer than the 16384 pixels of the largest texture",
         "DecompressionBombError"},
    };
    ScratchDir dir;
    ASSERT_TRUE(fixtures::runPeerScript(dir, kPeerScript, "make pictures"));
    fixtures::writeFile(dir, "dxt1-32768x16385.dds", fixtures::dds(32768, 16385, 1, "DXT1", {}));
    std::string names;
    for (size_t i = 0; i < std::size(cases); ++i) {
        names += " " + writeCut(dir, i, cases[i].file, cases[i].keep, cases[i].less);
        names += cases[i].like ? std::string(" ") + cases[i].like : "";
    }
    ASSERT_TRUE(fixtures::runPeerScript(dir, kPeerScript, "read" + names));

    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const std::string path = dir.str() + "/" + std::to_string(i) + "-" + c.file;
        if (c.pillowRefused || !c.like) {
            expectPillowSaid(path, c.pillowRefused);
        }
        expectLoad(path, c.refused, c.like ? dir.str() + "/" + c.like : path);
    }
}

// TIFFs as Pillow and ImageMagick write them (RGB, RGBA, grey, grey with alpha; uncompressed,
// LZW, deflate), whole and cut: each reads as Pillow reads it, or both refuse it. A cut one
// loaded with its rows past the cut repeating earlier ones, and grey with alpha came out marked
// as multiplied by alpha, which libtiff does only for RGB, and was drawn far too bright.
TEST(PicturePeers, TiffsReadAsPillowReadsThemAndCutOnesAreRefused)
{
    const struct {
        double keep;
        size_t less;
    } cuts[] = {{1, 0}, {0.25, 0}, {0.75, 0}, {1, 1}};
    std::vector<std::string> files;
    for (const char* writer : {"pillow", "magick"}) {
        for (const char* kind : {"rgb", "rgba", "grey", "grey-alpha"}) {
            for (const char* compression : {"none", "lzw", "deflate"}) {
                files.push_back(std::string(writer) + "-" + kind + "-" + compression + ".tif");
            }
        }
    }
    ScratchDir dir;
    ASSERT_TRUE(fixtures::runPeerScript(dir, kPeerScript, "make tiffs"));
    std::string names;
    for (size_t i = 0; i < files.size() * std::size(cuts); ++i) {
        const auto& cut = cuts[i % std::size(cuts)];
        names += " " + writeCut(dir, i, files[i / std::size(cuts)], cut.keep, cut.less);
    }
    ASSERT_TRUE(fixtures::runPeerScript(dir, kPeerScript, "read" + names));

    for (size_t i = 0; i < files.size() * std::size(cuts); ++i) {
        const std::string& file = files[i / std::size(cuts)];
        const bool whole = i % std::size(cuts) == 0;
        const std::string path = dir.str() + "/" + std::to_string(i) + "-" + file;
        const std::string pillowSaid = pillowRefusal(path);
        // Pillow writes uncompressed pixels after the directory, so a cut one still opens: the
        // files that show a cut read as whole.
        if (whole || (file.rfind("pillow-", 0) == 0 && file.find("-none.tif") != std::string::npos)) {
            EXPECT_EQ(pillowSaid.empty(), whole) << path << ": Pillow: " << pillowSaid;
        }
        expectLoad(path, pillowSaid.empty() ? nullptr : "TIFF image", path);
    }
}

// Headers that claim more pixels than any texture holds (a 1,298-byte JPEG that says 30000 x
// 30000 loaded as a 2.6 GB picture) are refused from the header, before memory for the pixels
// is asked for or a row decoded; a side of 16384 pixels still loads. Pillow refuses the claims
// as decompression bombs and reads the long strips.
TEST(PicturePeers, PicturesClaimingMoreThanATextureHoldsAreRefusedFromTheirHeaders)
{
    const struct {
        const char* file;
        const char* refused;
        const char* pillowRefused;
    } cases[] = {
        {"30000x30000.jpg", "JPEG: 30000 x 30000 pixels, a side longer than the 16384 pixels of the largest texture",
         "DecompressionBombError"},
        {"65500x65500-grey.jpg", "JPEG: 65500 x 65500 pixels, a side longer", "DecompressionBombError"},
        {"100000x100000.png", "PNG: 100000 x 100000 pixels, a side longer", "DecompressionBombError"},
        {"65535x65535.png", "PNG: 65535 x 65535 pixels, a side longer", "DecompressionBombError"},
        {"16385x1.png", "PNG: 16385 x 1 pixels, a side longer", nullptr},
        {"20000x1.tga", "TGA: 20000 x 1 pixels, a side longer", nullptr},
        {"16385x2.tif", "TIFF: 16385 x 2 pixels, a side longer", nullptr},
        {"16384x1.png", nullptr, nullptr},
    };
    ScratchDir dir;
    ASSERT_TRUE(fixtures::runPeerScript(dir, kPeerScript, "make claims"));
    std::string names;
    for (const auto& c : cases) {
        names += std::string(" ") + c.file;
    }
    ASSERT_TRUE(fixtures::runPeerScript(dir, kPeerScript, "read" + names));

    for (const auto& c : cases) {
        const std::string path = dir.str() + "/" + c.file;
        expectPillowSaid(path, c.pillowRefused);
        expectLoad(path, c.refused, path);
    }
}
