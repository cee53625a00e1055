// Writes small WebP seeds (lossless with alpha, lossy without) into the directory argv[1].
#include "ImageSeeds.h"

int main(int argc, char** argv)
{
    if (int status = imageseeds::usage(argc)) {
        return status;
    }
    const char* dir = argv[1];
    bool ok = imageseeds::write(dir, "lossless.webp", fixtures::encodeWebpLosslessRgba(8, 8, fixtures::testPicture(8, 8, 4)));
    ok &= imageseeds::write(dir, "lossy.webp", fixtures::encodeWebpLossyRgb(16, 16, fixtures::testPicture(16, 16, 3), 60));
    return ok ? 0 : 1;
}
