// A display that has no window with depth and stencil buffers still gets its window.
#include "host/display/GLContext.h"
#include "host/display/WindowSystem.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {
int s_refused = 0;
int s_depth = 0;   // as last asked for; SDL itself reports only a current context's
int s_stencil = 0;
} // namespace

extern "C" int SDL_GL_SetAttribute(SDL_GLattr attribute, int value)
{
    static auto real = reinterpret_cast<int (*)(SDL_GLattr, int)>(dlsym(RTLD_NEXT, "SDL_GL_SetAttribute"));
    if (attribute == SDL_GL_DEPTH_SIZE) {
        s_depth = value;
    } else if (attribute == SDL_GL_STENCIL_SIZE) {
        s_stencil = value;
    }
    return real(attribute, value);
}

// Stands in for SDL's: refuses any window asked for with depth or stencil bits.
extern "C" SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags)
{
    static auto real =
        reinterpret_cast<SDL_Window* (*)(const char*, int, int, int, int, Uint32)>(dlsym(RTLD_NEXT, "SDL_CreateWindow"));
    if (s_depth > 0 || s_stencil > 0) {
        ++s_refused;
        SDL_SetError("no visual with depth %d and stencil %d", s_depth, s_stencil);
        return nullptr;
    }
    return real(title, x, y, w, h, flags);
}

TEST(WindowWithoutDepthTest, TheWindowIsMadeWithoutDepthAndStencilWhenTheyAreRefused)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("HOST_SCREEN", "360x720@2", 1);
    ASSERT_NE(host::ui::nativeWindow(), nullptr);
    EXPECT_EQ(s_refused, 1);
    host::GLContext* context = host::GLContext::create(nullptr);
    EXPECT_NE(context, nullptr);
    delete context;
}
