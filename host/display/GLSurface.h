#pragma once

#include "host/display/View.h"

#include <string>

namespace host::ui {

// A view whose backing layer is a GL drawable: the layer's properties, and its size in pixels
// (bounds times the content scale), at which the context allocates the colour storage.
class GLSurface : public View {
public:
    static const char* const kColorFormatRGBA8; // "EAGLColorFormatRGBA8"
    static const char* const kColorFormatRGB565; // "EAGLColorFormat565"

    GLSurface();
    ~GLSurface() override;

    // Retained backing is accepted and not kept: the host drawable never keeps its content.
    void setDrawableProperties(bool retainedBacking, const std::string& colorFormat);
    bool retainedBacking() const { return _retainedBacking; }
    const std::string& colorFormat() const { return _colorFormat; }

    int drawableWidth() const;
    int drawableHeight() const;

    static bool isLive(const GLSurface* surface);

private:
    bool _retainedBacking = false;
    std::string _colorFormat = kColorFormatRGBA8;
};

} // namespace host::ui
