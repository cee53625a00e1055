// TIFF through Image::initWithImageData, in the byte order the input's first byte names.
#include "ImageFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const uint8_t little[4] = {'I', 'I', 0x2A, 0x00};
    static const uint8_t big[4] = {'M', 'M', 0x00, 0x2A};
    imagefuzz::decodeWithSignature(data, size, size > 0 && data[0] == 'M' ? big : little, 4);
    return 0;
}
