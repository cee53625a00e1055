// Writes small PNG seeds of every colour type into the directory argv[1].
#include "ImageSeeds.h"

int main(int argc, char** argv)
{
    if (int status = imageseeds::usage(argc)) {
        return status;
    }
    using fixtures::encodePng;
    fixtures::PngExtras interlaced;
    interlaced.interlaced = true;
    fixtures::PngExtras palette;
    // Four entries cover every index that the 2-bit palette image can hold.
    palette.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
    // One alpha fewer than there are colours: PNG treats the missing fourth as opaque.
    palette.paletteAlpha = {255, 128, 0};
    fixtures::PngExtras greyKey;
    greyKey.transparentColour = true;
    // 3 is the largest 2-bit grey sample, so white becomes the transparent colour in the 2-bit
    // grey seed.
    greyKey.transparent.gray = 3;
    const char* dir = argv[1];
    bool ok = imageseeds::write(dir, "rgba.png", encodePng(8, 8, PNG_COLOR_TYPE_RGB_ALPHA, 8, fixtures::testPicture(8, 8, 4)));
    ok &= imageseeds::write(dir, "rgb.png", encodePng(5, 3, PNG_COLOR_TYPE_RGB, 8, fixtures::testPicture(5, 3, 3)));
    // 9 by 7 does not divide into the 8 by 8 tiles of Adam7, so the passes have uneven sizes.
    ok &= imageseeds::write(dir, "interlaced.png",
                            encodePng(9, 7, PNG_COLOR_TYPE_RGB_ALPHA, 8, fixtures::testPicture(9, 7, 4), interlaced));
    // Four 2-bit pixels fill one byte a row: 0x1B is 0, 1, 2, 3 and 0xE4 is 3, 2, 1, 0.
    ok &= imageseeds::write(dir, "palette.png", encodePng(4, 2, PNG_COLOR_TYPE_PALETTE, 2, {0x1B, 0xE4}, palette));
    ok &= imageseeds::write(dir, "grey2.png", encodePng(4, 2, PNG_COLOR_TYPE_GRAY, 2, {0x1B, 0xE4}, greyKey));
    ok &= imageseeds::write(dir, "grey16.png", encodePng(2, 2, PNG_COLOR_TYPE_GRAY, 16, fixtures::testPicture(2, 2, 2)));
    ok &= imageseeds::write(dir, "greyalpha.png", encodePng(3, 3, PNG_COLOR_TYPE_GRAY_ALPHA, 8, fixtures::testPicture(3, 3, 2)));
    // Four channels of two bytes each make the 8 bytes per pixel.
    ok &= imageseeds::write(dir, "rgba16.png", encodePng(2, 2, PNG_COLOR_TYPE_RGB_ALPHA, 16, fixtures::testPicture(2, 2, 8)));
    return ok ? 0 : 1;
}
