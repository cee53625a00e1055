// gzip- and KTZ-wrapped pictures through Image::initWithImageData: inputs starting with 'K'
// stay KTZ containers (plain, or enciphered when the fourth byte is 'p'), the rest gzip.
#include "ImageFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size >= 4 && data[0] == 'K') {
        imagefuzz::decodeWithSignature(data, size, data[3] == 'p' ? "KTZp" : "KTZ!", 4);
    } else {
        imagefuzz::decodeWithSignature(data, size, "\x1F\x8B", 2);
    }
    return 0;
}
