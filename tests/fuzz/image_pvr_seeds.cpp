// Writes small PVR seeds (versions 2 and 3, plain and PVRTC and ETC1 levels) into argv[1].
#include "ImageSeeds.h"

int main(int argc, char** argv)
{
    if (int status = imageseeds::usage(argc)) {
        return status;
    }
    using fixtures::pvr2;
    using fixtures::pvr3;
    using fixtures::testPicture;
    const char* dir = argv[1];
    // The levels hold 16 + 4 + 1 = 21 pixels of 4 bytes.
    bool ok = imageseeds::write(dir, "v2-rgba-mips.pvr", pvr2(4, 4, 0x12, testPicture(1, 21, 4)));
    // A PVRTC level takes at least 32 bytes, so the four levels from 8 by 8 down to 1 by 1 need
    // 128.
    ok &= imageseeds::write(dir, "v2-pvrtc4-mips.pvr", pvr2(8, 8, 0x19, testPicture(8, 16, 1)));
    ok &= imageseeds::write(dir, "v2-pvrtc2.pvr", pvr2(16, 8, 0x18, testPicture(8, 4, 1)));
    ok &= imageseeds::write(dir, "v2-bgra.pvr", pvr2(2, 2, 0x1A, testPicture(2, 2, 4)));
    ok &= imageseeds::write(dir, "v2-rgb565.pvr", pvr2(3, 2, 0x13, testPicture(3, 2, 2)));
    // ETC1 levels of 32, 8, 8 and 8 bytes add up to 56.
    ok &= imageseeds::write(dir, "v3-etc1-mips.pvr", pvr3(8, 8, 6, 4, testPicture(7, 8, 1)));
    ok &= imageseeds::write(dir, "v3-pvrtc2.pvr", pvr3(16, 8, 1, 1, testPicture(8, 4, 1), 2));
    // The low four bytes of the format spell r, g, b, a from the lowest up, and the high four give
    // 8 bits to each channel.
    ok &= imageseeds::write(dir, "v3-rgba-meta.pvr",
                            pvr3(2, 2, 0x0808080861626772ull, 2, testPicture(2, 3, 4), 0, fixtures::Bytes(12, 'm')));
    // The same scheme with two channels, l and a, so a pixel takes 2 bytes.
    ok &= imageseeds::write(dir, "v3-la88.pvr", pvr3(2, 2, 0x000008080000616Cull, 1, testPicture(2, 2, 2)));
    return ok ? 0 : 1;
}
