// DDS files that ImageMagick writes, decoded here and by Pillow: every pixel of every mipmap
// level must agree within 1 per channel.

#include "platform/Image.h"

#include "host/ScratchDir.h"
#include "platform/ImagePeers.h"
#include "platform/ImagePtr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace kite;
using fixtures::readFile;

namespace {

using Bytes = std::vector<unsigned char>;

// Writes DXT1, DXT3 and DXT5 files of 1 x 1, 4 x 4, 97 x 61 and 130 x 66 pixels, each with every
// level down to 1 x 1, and Pillow's decode of each level beside them (<file>.<level>.rgba).
// ImageMagick 6 writes a mipmap chain only for power-of-two sizes, and DXT1 and DXT5 only: the
// other chains are its single-level files of each level put together, and DXT3 is its DXT5
// colour blocks with each level's alpha in 4 bits. Pillow decodes level 0 only by itself, so
// each level's blocks are handed to its decoder from their place in the file.
const char* const kPeerScript = R"PY(
import os, struct, subprocess, sys
from PIL import Image

os.chdir(sys.argv[1])
os.environ["MAGICK_TMPDIR"] = sys.argv[1]

def convert(*args):
    subprocess.run(["/usr/bin/convert", *args], check=True)

def chain(w, h):
    sizes = [(w, h)]
    while sizes[-1] != (1, 1):
        sizes.append((max(sizes[-1][0] // 2, 1), max(sizes[-1][1] // 2, 1)))
    return sizes

def blocks_bytes(w, h, fourcc):
    return ((w + 3) // 4) * ((h + 3) // 4) * (8 if fourcc == b"DXT1" else 16)

def levels_of(data, fourcc, sizes):
    offset, levels = 128, []
    for w, h in sizes:
        n = blocks_bytes(w, h, fourcc)
        levels.append(data[offset:offset + n])
        offset += n
    return levels

def with_chain(header, count, fourcc):
    header = bytearray(header)
    struct.pack_into("<I", header, 8, struct.unpack_from("<I", header, 8)[0] | 0x20000)
    struct.pack_into("<I", header, 28, count)
    header[84:88] = fourcc
    struct.pack_into("<I", header, 108, struct.unpack_from("<I", header, 108)[0] | 0x400008)
    return bytes(header)

def explicit_alpha(alpha, w, h, bx, by):
    word = 0
    for i in range(16):
        x, y = bx * 4 + i % 4, by * 4 + i // 4
        if x < w and y < h:
            word |= ((alpha[y * w + x] + 8) // 17) << (4 * i)
    return struct.pack("<Q", word)

manifest = []
for w, h in [(1, 1), (4, 4), (97, 61), (130, 66)]:
    sizes = chain(w, h)
    src = f"src-{w}x{h}.png"
    convert("-size", f"{w}x{h}", "-seed", "3", "plasma:", "(", "-size", f"{w}x{h}", "-seed", "4", "plasma:",
            "-colorspace", "gray", "-level", "30%,70%", ")", "-alpha", "off", "-compose", "copy_opacity",
            "-composite", "PNG32:" + src)
    for k, (lw, lh) in enumerate(sizes):
        convert(src, "-resize", f"{lw}x{lh}!", "(", "+clone", "-alpha", "extract", "-depth", "8",
                "-write", f"gray:level{k}.a", "+delete", ")", "-define", "dds:mipmaps=0", "-alpha", "set",
                "-write", f"level{k}-DXT5.dds", "-define", "dds:compression=dxt1", f"level{k}-DXT1.dds")
    files = {}
    for fourcc in (b"DXT1", b"DXT5"):
        name = f"{fourcc.decode()}-{w}x{h}.dds"
        if w & (w - 1) == 0 and h & (h - 1) == 0:
            convert(src, "-alpha", "set", *(["-define", "dds:compression=dxt1"] if fourcc == b"DXT1" else []), name)
        else:
            parts = [open(f"level{k}-{fourcc.decode()}.dds", "rb").read() for k in range(len(sizes))]
            blocks = b"".join(levels_of(p, fourcc, [s])[0] for p, s in zip(parts, sizes))
            open(name, "wb").write(with_chain(parts[0][:128], len(sizes), fourcc) + blocks)
        files[fourcc] = name
    dxt5 = open(files[b"DXT5"], "rb").read()
    out = bytearray(with_chain(dxt5[:128], len(sizes), b"DXT3"))
    for k, ((lw, lh), level) in enumerate(zip(sizes, levels_of(dxt5, b"DXT5", sizes))):
        alpha = open(f"level{k}.a", "rb").read()
        across = (lw + 3) // 4
        for i in range(len(level) // 16):
            out += explicit_alpha(alpha, lw, lh, i % across, i // across) + level[i * 16 + 8:i * 16 + 16]
    files[b"DXT3"] = f"DXT3-{w}x{h}.dds"
    open(files[b"DXT3"], "wb").write(out)

    for fourcc, name in files.items():
        data = open(name, "rb").read()
        assert data[84:88] == fourcc and struct.unpack_from("<I", data, 28)[0] == len(sizes), name
        offset = 128
        for k, (lw, lh) in enumerate(sizes):
            im = Image.open(name)
            codec, _, start, args = im.tile[0]
            assert start == 128 and im.size == (w, h), name
            im._size = (lw, lh)
            im.tile = [(codec, (0, 0, lw, lh), offset, args)]
            im.fp.seek(offset)  # its DDS reader reads on from where the file stands
            open(f"{name}.{k}.rgba", "wb").write(im.convert("RGBA").tobytes())
            offset += blocks_bytes(lw, lh, fourcc)
        assert offset == len(data), name
        manifest.append(f"{name} {w} {h} {len(sizes)}")
open("manifest.txt", "w").write("\n".join(manifest) + "\n")
)PY";

// Holds one line of the script's manifest, for example "DXT1-97x61.dds 97 61 7": the file's name,
// the size of level 0 and the number of levels. The names contain no spaces, which lets the stream
// operators split the line.
struct PeerFile {
    std::string name;
    int width = 0;
    int height = 0;
    int levels = 0;
};

// The files the peers made, or none (with the failure reported) when they could not.
std::vector<PeerFile> makePeerFiles(const ScratchDir& dir)
{
    // An empty list is the only sign of failure the caller gets; its check for twelve files then
    // ends the test.
    if (!fixtures::runPeerScript(dir, kPeerScript)) {
        return {};
    }
    std::vector<PeerFile> files;
    // The script writes the manifest last, after its own checks on every file, so the DDS files
    // and the decoded levels listed here are already in place.
    std::ifstream manifest(dir.str() + "/manifest.txt");
    // The condition holds only when all four fields were read. A line cut short is therefore
    // dropped, and the loop ends at the end of the file.
    for (PeerFile file; manifest >> file.name >> file.width >> file.height >> file.levels;) {
        files.push_back(file);
    }
    return files;
}

} // namespace

TEST(DdsPeers, ImageMagickFilesDecodeAsPillowDecodesThem)
{
    ScratchDir dir;
    const std::vector<PeerFile> files = makePeerFiles(dir);
    // Three formats times four sizes make 12. This has to stop the test, because with an empty
    // list the loop below would compare nothing and pass.
    ASSERT_EQ(files.size(), 12u) << "three formats in four sizes";
    for (const PeerFile& file : files) {
        SCOPED_TRACE(file.name);
        // The data is the 128-byte header followed by the levels without gaps. DXT1-97x61.dds, for
        // instance, has 400 + 96 + 24 + 6 + 2 + 1 + 1 = 530 blocks of 8 bytes, 4,368 bytes in all.
        const Bytes data = readFile(dir.str() + "/" + file.name);
        fixtures::ImagePtr image(new Image());
        // Nothing after this line means anything for an image that did not load, so a failure ends
        // the test here.
        ASSERT_TRUE(image->initWithImageData(data.data(), static_cast<ssize_t>(data.size())));
        EXPECT_EQ(image->getFileType(), Image::Format::S3TC);
        // The file type is the compressed one but the pixels are already unpacked, so each level
        // can be compared with Pillow's output at four bytes a pixel.
        EXPECT_EQ(image->getRenderFormat(), PixelFormat::RGBA8888);
        EXPECT_EQ(image->getWidth(), file.width);
        EXPECT_EQ(image->getHeight(), file.height);
        EXPECT_EQ(image->getNumberOfMipmaps(), file.levels);
        // The size of each level is worked out here, independently of the image, which supplies
        // only an address and a length per level.
        int width = file.width;
        int height = file.height;
        // A wrong level count has been reported above. The smaller of the two counts keeps the
        // loop from reading mipmap entries the image does not have, or files the script did not
        // write.
        for (int level = 0; level < std::min(file.levels, image->getNumberOfMipmaps()); ++level) {
            // Level 2 of the 97 x 61 DXT5 file, for example, is in DXT5-97x61.dds.2.rgba and holds
            // 24 x 15 pixels, or 1,440 bytes.
            const Bytes theirs = readFile(dir.str() + "/" + file.name + "." + std::to_string(level) + ".rgba");
            const MipmapInfo& ours = image->getMipmaps()[level];
            // Checks that the script and this loop agree on the level's size; if they did not,
            // rows would be compared at the wrong width.
            ASSERT_EQ(theirs.size(), static_cast<size_t>(width) * height * 4) << "level " << level;
            // The comparison receives our pixels as a bare address, so their length has to be
            // matched with the other side's beforehand.
            ASSERT_EQ(ours.len, static_cast<int>(theirs.size())) << "level " << level;
            int bad = 0;
            // Differences are counted over the whole level and reported once with the first of
            // them, so a badly decoded level does not print a line for each pixel.
            const std::string first = fixtures::compareRgba(ours.address, theirs, width, &bad);
            EXPECT_EQ(bad, 0) << "level " << level << " (" << width << " x " << height << "): " << bad
                              << " pixels more than 1 off, first " << first;
            // Halving rounds down and stops at 1, as chain() does in the script: 97 x 61, 48 x 30,
            // 24 x 15, 12 x 7, 6 x 3, 3 x 1, 1 x 1. Without the lower bound the height would be 0
            // after 3 x 1, and the expected size with it.
            width = std::max(width / 2, 1);
            height = std::max(height / 2, 1);
        }
    }
}
