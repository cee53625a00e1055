#pragma once

#include "platform/GLView.h"

#include <string>

namespace kite {

// The phone platform's GL view: it wraps the native surface (not owned, unless create() made it).
class GLViewImpl : public GLView {
public:
    // Surface parameters derived by convertAttrs and read by whoever creates the surface.
    static std::string _pixelFormat;
    static unsigned int _depthFormat;
    static int _multisamplingCount;

    // RGBA 8888 → the RGBA8 format name, 5650 → RGB565; depth 24 + stencil 8 → 0x88F0,
    // 0 + 0 → 0; other combinations leave the previous value.
    static void convertAttrs();

    // Autoreleased; frame and design size are the surface's size in pixels.
    static GLViewImpl* createWithEAGLView(KTEAGLView* eaglview);
    // A new surface over the main screen; the name is not kept.
    static GLViewImpl* create(const std::string& viewName);

    void end() override;
    bool isOpenGLReady() override;
    void swapBuffers() override;
    void setIMEKeyboardState(bool open) override;

    bool setContentScaleFactor(float contentScaleFactor) override;
    float getContentScaleFactor() const override;
    bool isRetinaDisplay() const override;
    KTEAGLView* getEAGLView() const override { return _eaglview; }
    Rect getSafeAreaRect() const override;

protected:
    GLViewImpl() = default;
    ~GLViewImpl() override;
    bool initWithEAGLView(KTEAGLView* eaglview);
    bool initWithFullScreen();

    KTEAGLView* _eaglview = nullptr;
    bool _ownsSurface = false;
};

} // namespace kite
