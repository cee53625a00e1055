// The block-compressed containers through Image::initWithImageData: ETC1 in PKM, S3TC in DDS
// and ATITC in KTX (the input's first byte keeps its container), with and without ATC on the
// GPU (the input's last byte chooses).
#include "ImageFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    imagefuzz::probeGPU(data[size - 1]);
    switch (data[0]) {
    case 'P': imagefuzz::decodeWithSignature(data, size, "PKM 10\0\0", 8); break;
    case 'D': imagefuzz::decodeWithSignature(data, size, "DDS ", 4); break;
    default: imagefuzz::decodeWithSignature(data, size, "\xABKTX", 4); break;
    }
    return 0;
}
