#pragma once

namespace kite::ui {

// The widgets' built-in pictures, PNG files as base64 text drawn at build time
// (tools/ui-images), all white so that a node colour tints them.
// The scroll bar's rounded end: a half disc of 12 x 6 pixels, 8-bit palette with transparency.
extern const char* const kHalfCircleImage;
// The scroll bar's straight part: 12 x 1 opaque pixels, 8-bit palette.
extern const char* const kBodyImage;
// A page dot: a disc of 32 x 32 pixels, 8-bit grey with alpha.
extern const char* const kCircleImage;

} // namespace kite::ui
