// TGA, where every unrecognised input ends, through Image::initWithImageData: the image type
// byte is kept among the types the loader knows (true colour, grey, run-length, colour-mapped).
#include "ImageFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) {
        imagefuzz::decode(data, size);
        return 0;
    }
    static const uint8_t types[4] = {2, 3, 10, 1};
    imagefuzz::decodeWithSignature(data, size, &types[data[2] & 3], 1, 2);
    return 0;
}
