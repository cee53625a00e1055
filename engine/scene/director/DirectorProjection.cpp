/*
 * Turns the window size in points, the content scale factor and the GL view into pixel sizes,
 * projection matrices and GL coordinates. setProjection loads the projection and model-view
 * stacks, and convertToGL and glToClipTransform read those stacks back as one combined transform,
 * so their results depend on the projection loaded before. setGLDefaultValues finishes by running
 * setProjection again with the stored mode.
 */
#include "scene/director/Director.h"

#include "foundation/events/EventCustom.h"
#include "foundation/events/EventDispatcher.h"
#include "foundation/math/Vec4.h"
#include "platform/GLView.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"

#include <GLES2/gl2.h>

namespace kite {

namespace {

// The eye sits this far below the window height over the centre: a 60-degree field of view
// over the whole window height.
constexpr float kZEyeDivisor = 1.1547005f;

} // namespace

Size Director::getWinSizeInPixels() const
{
    return Size(_winSizeInPoints.width * _contentScaleFactor, _winSizeInPoints.height * _contentScaleFactor);
}

Size Director::getVisibleSize() const
{
    return _openGLView ? _openGLView->getVisibleSize() : Size();
}

Vec2 Director::getVisibleOrigin() const
{
    return _openGLView ? _openGLView->getVisibleOrigin() : Vec2();
}

void Director::setContentScaleFactor(float scaleFactor)
{
    if (scaleFactor != _contentScaleFactor) {
        _contentScaleFactor = scaleFactor;
        // Only marks the labels stale: their scale and spacing derive from this factor, and
        // showStats rebuilds them on its next call.
        _isStatusLabelUpdated = true;
    }
}

// For a height of 640 this gives about 554.3, the distance at which a 60-degree view spans 640
// units, so at z = 0 one unit covers one point.
float Director::getZEye() const
{
    return _winSizeInPoints.height / kZEyeDivisor;
}

void Director::initMatrixStack()
{
    _matrixStacks.reset();
}

void Director::resetMatrixStack()
{
    _matrixStacks.reset();
}

void glToClipTransform(Mat4* transformOut)
{
    if (transformOut) {
        *transformOut = Director::getInstance()->getMatrixStacks().getGLToClipTransform();
    }
}

void Director::setProjection(Projection projection)
{
    const Size size = _winSizeInPoints;
    // An empty window has no usable aspect ratio. The early return leaves the stored mode and the
    // stacks as they were and sends no event.
    if (size.width == 0.0f || size.height == 0.0f) {
        return;
    }
    if (_openGLView) {
        _openGLView->setViewPortInPoints(0, 0, size.width, size.height);
    }
    switch (projection) {
    case Projection::_3D: {
        const float zeye = getZEye();
        Mat4 perspective;
        // The far plane lies half a window height behind z = 0: for a height of 640 it is about
        // 874.3 from the eye, and content deeper than z = -320 is clipped.
        Mat4::createPerspective(60, size.width / size.height, 10, zeye + size.height / 2, &perspective);
        Mat4 lookAt;
        Mat4::createLookAt(Vec3(size.width / 2, size.height / 2, zeye), Vec3(size.width / 2, size.height / 2, 0),
                           Vec3(0.0f, 1.0f, 0.0f), &lookAt);
        Mat4 projectionMatrix;
        Mat4::multiply(perspective, lookAt, &projectionMatrix);
        loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projectionMatrix);
        loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        break;
    }
    case Projection::_2D: {
        Mat4 orthographic;
        Mat4::createOrthographicOffCenter(0, size.width, 0, size.height, -1024, 1024, &orthographic);
        loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, orthographic);
        loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        break;
    }
    default:
        // Whoever listens for the projection-changed event sets the stacks.
        break;
    }
    // Stored before the event goes out, so a listener that asks for the projection gets the new
    // mode.
    _projection = projection;
    GL::setProjectionMatrixDirty();
    dispatch(_eventProjectionChanged);
}

void Director::setGLDefaultValues()
{
    GL::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    if (_renderer) {
        _renderer->setDepthTest(false);
    }
    setProjection(_projection);
}

Vec2 Director::convertToGL(const Vec2& point)
{
    if (!_openGLView) {
        return point;
    }
    const Mat4 transform = _matrixStacks.getGLToClipTransform();
    // The depth that the origin gets after the perspective divide. Using it for the view point
    // puts the result back on the z = 0 plane.
    const float zClip = transform.m[14] / transform.m[15];
    const Size glSize = _openGLView->getDesignResolutionSize();
    // Maps to -1..1 and flips y: in a 960 x 640 design, (240, 160) becomes (-0.5, 0.5), which is
    // (240, 480) in GL coordinates when the window has the same size.
    Vec4 clipCoord(2.0f * point.x / glSize.width - 1.0f, 1.0f - 2.0f * point.y / glSize.height, zClip, 1);
    Vec4 glCoord;
    transform.getInversed().transformVector(clipCoord, &glCoord);
    // Undoing a perspective transform leaves w different from 1, so x and y must be divided by it.
    const float factor = 1.0f / glCoord.w;
    return Vec2(glCoord.x * factor, glCoord.y * factor);
}

} // namespace kite
