// Writes small JPEG seeds (colour, grey, full-resolution colour, progressive) into argv[1].
#include "ImageSeeds.h"

int main(int argc, char** argv)
{
    if (int status = imageseeds::usage(argc)) {
        return status;
    }
    using fixtures::encodeJpeg;
    // The three colour seeds share this picture, so they differ only in how it is encoded; the
    // grey one needs a single-channel picture of its own.
    const fixtures::Bytes rgb = fixtures::testPicture(16, 16, 3);
    const char* dir = argv[1];
    bool ok = imageseeds::write(dir, "colour.jpg", encodeJpeg(16, 16, 3, rgb, 80));
    ok &= imageseeds::write(dir, "grey.jpg", encodeJpeg(8, 8, 1, fixtures::testPicture(8, 8, 1), 90));
    ok &= imageseeds::write(dir, "fullchroma.jpg", encodeJpeg(16, 16, 3, rgb, 95, true));
    // The false keeps the default chroma handling, so that the last argument can select
    // progressive coding.
    ok &= imageseeds::write(dir, "progressive.jpg", encodeJpeg(16, 16, 3, rgb, 75, false, true));
    return ok ? 0 : 1;
}
