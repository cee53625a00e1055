#pragma once

namespace kite {

// The statistics display's digit image: a PNG of 12 x 32 cells from '.' on, kept in the
// program (generated at build time).
const unsigned char* getFpsImagesData();
unsigned int getFpsImagesLength();

} // namespace kite
