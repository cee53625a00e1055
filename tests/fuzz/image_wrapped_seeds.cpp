// Writes gzip- and KTZ-wrapped picture seeds into the directory argv[1].
#include "ImageSeeds.h"

int main(int argc, char** argv)
{
    if (int status = imageseeds::usage(argc)) {
        return status;
    }
    // The PNG goes into both wrappers, so those two seeds differ only in the container. The TGA
    // has no signature to recognise once unwrapped.
    const fixtures::Bytes png = fixtures::encodePng(4, 4, PNG_COLOR_TYPE_RGB_ALPHA, 8, fixtures::testPicture(4, 4, 4));
    const fixtures::Bytes tga = fixtures::tga(2, 2, 2, 24, fixtures::testPicture(2, 2, 3));
    // 8 by 8 at 4 bits a pixel is 32 bytes, a single level.
    const fixtures::Bytes pvr = fixtures::pvr2(8, 8, 0x19, fixtures::testPicture(8, 4, 1));
    const char* dir = argv[1];
    bool ok = imageseeds::write(dir, "png.gz", fixtures::gzip(png));
    ok &= imageseeds::write(dir, "png.ktz", fixtures::ktz(png));
    ok &= imageseeds::write(dir, "tga.gz", fixtures::gzip(tga));
    ok &= imageseeds::write(dir, "pvr.ktz", fixtures::ktz(pvr));
    return ok ? 0 : 1;
}
