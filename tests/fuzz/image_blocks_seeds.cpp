// Writes small ETC1-in-PKM, S3TC-in-DDS and ATITC-in-KTX seeds into the directory argv[1].
#include "ImageSeeds.h"

int main(int argc, char** argv)
{
    // A nonzero status ends the program before argv[1] is read.
    if (int status = imageseeds::usage(argc)) {
        return status;
    }
    using fixtures::testPicture;
    const char* dir = argv[1];
    // ETC1 stores 8 bytes for each 4 by 4 block; height 5 rounds up to 8, so four blocks need 32
    // bytes.
    bool ok = imageseeds::write(dir, "etc1.pkm", fixtures::pkm(8, 5, 5, 5, testPicture(4, 8, 1)));
    // Three levels take 32 + 8 + 8 = 48 bytes, as a level below 4 by 4 still fills a block. The &=
    // does not short-circuit, so later seeds are written even after a failure.
    ok &= imageseeds::write(dir, "dxt1-mips.dds", fixtures::dds(8, 8, 3, "DXT1", testPicture(6, 8, 1)));
    ok &= imageseeds::write(dir, "dxt3.dds", fixtures::dds(4, 4, 1, "DXT3", testPicture(4, 4, 1)));
    ok &= imageseeds::write(dir, "dxt5.dds", fixtures::dds(8, 4, 0, "DXT5", testPicture(8, 4, 1)));
    ok &= imageseeds::write(dir, "atc-rgb-mips.ktx",
                            fixtures::ktx(0x8C92, 8, 8, 2, {testPicture(8, 4, 1), testPicture(8, 1, 1)}));
    ok &= imageseeds::write(dir, "atc-explicit.ktx",
                            fixtures::ktx(0x8C93, 4, 4, 1, {testPicture(4, 4, 1)}, fixtures::Bytes(8, 'k')));
    // Two blocks of 16 bytes each, 8 for alpha and 8 for colour.
    ok &= imageseeds::write(dir, "atc-interpolated.ktx", fixtures::ktx(0x87EE, 4, 8, 1, {testPicture(8, 4, 1)}));
    return ok ? 0 : 1;
}
