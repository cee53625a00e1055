#pragma once

#include "foundation/Geometry.h"
#include "foundation/Ref.h"

#include <cstdint>
#include <string>

class KTEAGLView;

namespace kite {

class Renderer;
class Scene;

// The bits of the GL surface the application asks for.
struct GLContextAttrs {
    int redBits;
    int greenBits;
    int blueBits;
    int alphaBits;
    int depthBits;
    int stencilBits;
    int multisamplingCount;
};

enum class ResolutionPolicy {
    // Each axis scaled on its own.
    STRETCH = 0,
    // The larger ratio on both axes: the design area covers the frame and overflows one axis.
    COVER = 1,
    // The smaller ratio: the whole design area shows, with bars on one axis.
    FIT = 2,
    // The height ratio; the design width follows the frame.
    MATCH_HEIGHT = 3,
    // The width ratio; the design height follows the frame.
    MATCH_WIDTH = 4,
    UNSET = 5,
};

// Between the native GL surface and the engine: frame size in pixels, design resolution and
// policy, scales, viewport, visible area, and the touch entry points, which keep the table
// from the platform's touch identities to Touch slots. Main thread only.
class GLView : public Ref {
public:
    GLView();
    ~GLView() override;

    static void setGLContextAttrs(GLContextAttrs& attrs);
    static GLContextAttrs getGLContextAttrs();

    virtual void end() = 0;
    virtual bool isOpenGLReady() = 0;
    virtual void swapBuffers() = 0;
    virtual void setIMEKeyboardState(bool open) = 0;
    virtual bool windowShouldClose() { return false; }
    virtual void pollInputEvents();
    virtual void pollEvents();

    virtual const Size& getFrameSize() const;
    virtual void setFrameSize(float width, float height);
    virtual void setFrameZoomFactor(float zoomFactor);
    virtual float getFrameZoomFactor() const { return 1.0f; }
    virtual int getRetinaFactor() const { return 1; }
    virtual bool setContentScaleFactor(float scaleFactor);
    virtual float getContentScaleFactor() const { return 1.0f; }
    virtual bool isRetinaDisplay() const { return false; }
    virtual KTEAGLView* getEAGLView() const { return nullptr; }

    virtual Size getVisibleSize() const;
    virtual Vec2 getVisibleOrigin() const;
    virtual Rect getVisibleRect() const;
    virtual Rect getSafeAreaRect() const;

    virtual void setDesignResolutionSize(float width, float height, ResolutionPolicy resolutionPolicy);
    virtual const Size& getDesignResolutionSize() const;

    virtual void setViewPortInPoints(float x, float y, float w, float h);
    virtual void setScissorInPoints(float x, float y, float w, float h);
    virtual bool isScissorEnabled();
    virtual Rect getScissorRect() const;

    virtual void setViewName(const std::string& viewname);
    const std::string& getViewName() const { return _viewName; }

    // Positions in pixels, origin top left; ids are the platform's touch identities.
    virtual void handleTouchesBegin(int num, intptr_t ids[], float xs[], float ys[]);
    virtual void handleTouchesMove(int num, intptr_t ids[], float xs[], float ys[]);
    virtual void handleTouchesMove(int num, intptr_t ids[], float xs[], float ys[], float fs[], float ms[]);
    virtual void handleTouchesEnd(int num, intptr_t ids[], float xs[], float ys[]);
    virtual void handleTouchesCancel(int num, intptr_t ids[], float xs[], float ys[]);

    float getScaleX() const { return _scaleX; }
    float getScaleY() const { return _scaleY; }
    const Rect& getViewPortRect() const { return _viewPortRect; }
    ResolutionPolicy getResolutionPolicy() const { return _resolutionPolicy; }

    void renderScene(Scene* scene, Renderer* renderer);

protected:
    void updateDesignResolutionSize();
    Vec2 toDesign(float x, float y) const;
    void handleTouchesOfEndOrCancel(int code, int num, intptr_t ids[], float xs[], float ys[]);

    static GLContextAttrs _glContextAttrs;

    Size _screenSize;
    Size _designResolutionSize;
    Rect _viewPortRect;
    std::string _viewName;
    float _scaleX = 1.0f;
    float _scaleY = 1.0f;
    ResolutionPolicy _resolutionPolicy = ResolutionPolicy::UNSET;
};

} // namespace kite
