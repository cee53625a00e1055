#pragma once

#include "platform/GLView.h"

// A GL view with no surface of its own: the director draws into whatever frame buffer the
// caller has bound, at a fixed pixel size that is also the design size.
class HeadlessView : public kite::GLView {
public:
    static HeadlessView* create(int width, int height);

    void end() override { release(); }
    bool isOpenGLReady() override { return true; }
    void swapBuffers() override {}
    void setIMEKeyboardState(bool) override {}

private:
    HeadlessView() = default;
};
