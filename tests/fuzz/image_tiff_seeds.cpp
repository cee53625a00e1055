// Writes small TIFF seeds in both byte orders into the directory argv[1].
#include "ImageSeeds.h"

int main(int argc, char** argv)
{
    if (int status = imageseeds::usage(argc)) {
        return status;
    }
    using fixtures::encodeTiff;
    const char* dir = argv[1];
    bool ok = imageseeds::write(dir, "rgba-le.tif", encodeTiff(4, 3, 4, fixtures::testPicture(4, 3, 4)));
    // The fifth argument selects big-endian order; the other seeds are little-endian.
    ok &= imageseeds::write(dir, "rgb-be.tif", encodeTiff(5, 2, 3, fixtures::testPicture(5, 2, 3), true));
    ok &= imageseeds::write(dir, "grey.tif", encodeTiff(3, 3, 1, fixtures::testPicture(3, 3, 1)));
    // The first false keeps little-endian order and is spelled out only to reach the last
    // argument, which marks the alpha as not premultiplied.
    ok &= imageseeds::write(dir, "unassociated.tif", encodeTiff(2, 2, 4, fixtures::testPicture(2, 2, 4), false, false));
    return ok ? 0 : 1;
}
