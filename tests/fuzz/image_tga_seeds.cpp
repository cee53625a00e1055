// Writes small TGA seeds (true colour, grey, run-length, flipped) into the directory argv[1].
#include "ImageSeeds.h"

int main(int argc, char** argv)
{
    if (int status = imageseeds::usage(argc)) {
        return status;
    }
    using fixtures::testPicture;
    using fixtures::tga;
    const char* dir = argv[1];
    bool ok = imageseeds::write(dir, "rgb.tga", tga(2, 2, 2, 24, testPicture(2, 2, 3)));
    // 0x20 is the descriptor bit that puts the first row at the top.
    ok &= imageseeds::write(dir, "rgba-flipped.tga", tga(2, 3, 2, 32, testPicture(3, 2, 4), 0x20));
    ok &= imageseeds::write(dir, "rgb16.tga", tga(2, 2, 1, 16, testPicture(2, 1, 2)));
    ok &= imageseeds::write(dir, "grey.tga", tga(3, 4, 2, 8, testPicture(4, 2, 1)));
    // 0x82 repeats one pixel three times and 0x04 introduces five literal pixels, 8 in all for 4
    // by 2. The literal packet starts in the first row and runs on through the second.
    ok &= imageseeds::write(dir, "rle.tga", tga(10, 4, 2, 32, {0x82, 1, 2, 3, 4, 0x04, 9, 9, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7, 6, 6, 6, 6, 5, 5, 5, 5}));
    return ok ? 0 : 1;
}
