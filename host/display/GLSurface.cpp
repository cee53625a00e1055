/*
 * Keeps one process-wide set of the surfaces that exist, filled by the constructor and emptied by
 * the destructor, so that a held pointer can be tested without being dereferenced.
 */
#include "host/display/GLSurface.h"

#include <cmath>
#include <set>

namespace host::ui {

const char* const GLSurface::kColorFormatRGBA8 = "EAGLColorFormatRGBA8";
const char* const GLSurface::kColorFormatRGB565 = "EAGLColorFormat565";

namespace {
std::set<const GLSurface*>& liveSurfaces()
{
    // Allocated once and not deleted, so a surface destroyed during static destruction still finds
    // the set.
    static auto* live = new std::set<const GLSurface*>;
    return *live;
}
} // namespace

GLSurface::GLSurface() : View(Kind::GLSurface)
{
    liveSurfaces().insert(this);
}

GLSurface::~GLSurface()
{
    liveSurfaces().erase(this);
}

void GLSurface::setDrawableProperties(bool retainedBacking, const std::string& colorFormat)
{
    _retainedBacking = retainedBacking;
    _colorFormat = colorFormat;
}

int GLSurface::drawableWidth() const
{
    return static_cast<int>(std::lround(frame().width * contentScaleFactor()));
}

int GLSurface::drawableHeight() const
{
    return static_cast<int>(std::lround(frame().height * contentScaleFactor()));
}

bool GLSurface::isLive(const GLSurface* surface)
{
    return liveSurfaces().count(surface) != 0;
}

} // namespace host::ui
