#pragma once

// An image released when the test is done with it.
#include "platform/Image.h"

#include <memory>

namespace fixtures {

struct ImageDeleter {
    void operator()(kite::Image* image) const { image->release(); }
};
using ImagePtr = std::unique_ptr<kite::Image, ImageDeleter>;

} // namespace fixtures
