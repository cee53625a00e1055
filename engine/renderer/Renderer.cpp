#include "renderer/Renderer.h"

#include "foundation/Configuration.h"
#include "foundation/Log.h"
#include "platform/DirectorHooks.h"
#include "platform/GLView.h"
#include "renderer/CustomCommand.h"
#include "renderer/GLExtensions.h"
#include "renderer/GLStateCache.h"
#include "renderer/RenderCamera.h"
#include "renderer/RenderState.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kite {

namespace {

RenderState::StateBlock* defaults()
{
    return RenderState::StateBlock::getDefaultState();
}

void describeVertexAttributes()
{
    const GLsizei stride = sizeof(V3F_C4B_T2F);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const GLvoid*>(offsetof(V3F_C4B_T2F, vertices)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<const GLvoid*>(offsetof(V3F_C4B_T2F, colors)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const GLvoid*>(offsetof(V3F_C4B_T2F, texCoords)));
}

} // namespace

// ---- RenderQueue ------------------------------------------------------------------------------

void RenderQueue::push_back(RenderCommand* command)
{
    const float z = command->getGlobalOrder();
    if (z < 0) {
        _commands[GLOBALZ_NEG].push_back(command);
    } else if (z > 0) {
        _commands[GLOBALZ_POS].push_back(command);
    } else if (!command->is3D()) {
        _commands[GLOBALZ_ZERO].push_back(command);
    } else if (command->isTransparent()) {
        _commands[TRANSPARENT_3D].push_back(command);
    } else {
        _commands[OPAQUE_3D].push_back(command);
    }
}

ssize_t RenderQueue::size() const
{
    size_t total = 0;
    for (const auto& group : _commands) {
        total += group.size();
    }
    return static_cast<ssize_t>(total);
}

void RenderQueue::sort()
{
    auto byGlobalOrder = [](const RenderCommand* a, const RenderCommand* b) {
        return a->getGlobalOrder() < b->getGlobalOrder();
    };
    std::stable_sort(_commands[GLOBALZ_NEG].begin(), _commands[GLOBALZ_NEG].end(), byGlobalOrder);
    std::stable_sort(_commands[GLOBALZ_POS].begin(), _commands[GLOBALZ_POS].end(), byGlobalOrder);
    // Farthest first.
    std::stable_sort(_commands[TRANSPARENT_3D].begin(), _commands[TRANSPARENT_3D].end(),
                     [](const RenderCommand* a, const RenderCommand* b) { return a->getDepth() > b->getDepth(); });
}

void RenderQueue::clear()
{
    for (auto& group : _commands) {
        group.clear();
    }
}

void RenderQueue::saveRenderState()
{
    _isDepthEnabled = glIsEnabled(GL_DEPTH_TEST) != GL_FALSE;
    _isCullEnabled = glIsEnabled(GL_CULL_FACE) != GL_FALSE;
    _isDepthWrite = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &_isDepthWrite);
}

void RenderQueue::restoreRenderState()
{
    _isCullEnabled ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
    _isDepthEnabled ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    glDepthMask(_isDepthWrite);
    if (RenderState::StateBlock* d = defaults()) {
        d->setCullFace(_isCullEnabled);
        d->setDepthTest(_isDepthEnabled);
        d->setDepthWrite(_isDepthWrite != GL_FALSE);
    }
}

// ---- Renderer ---------------------------------------------------------------------------------

Renderer::Renderer()
{
    _commandGroupStack.push_back(0);
    _renderGroups.emplace_back();
}

Renderer::~Renderer()
{
    _renderGroups.clear();
    if (_glViewAssigned) {
        glDeleteBuffers(2, _buffersVBO);
        const GL::Extensions& gl = GL::extensions();
        if (Configuration::getInstance()->supportsVertexArrayObject() && gl.deleteVertexArrays) {
            gl.deleteVertexArrays(1, &_buffersVAO);
            GL::bindVAO(0);
        }
    }
}

void Renderer::initGLView()
{
    setupBuffer();
    _glViewAssigned = true;
}

void Renderer::setupBuffer()
{
    if (Configuration::getInstance()->supportsVertexArrayObject() && GL::extensions().genVertexArrays) {
        setupVBOAndVAO();
    } else {
        glGenBuffers(2, _buffersVBO);
    }
}

void Renderer::setupVBOAndVAO()
{
    GL::extensions().genVertexArrays(1, &_buffersVAO);
    GL::bindVAO(_buffersVAO);
    glGenBuffers(2, _buffersVBO);
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    describeVertexAttributes();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(_indices), _indices, GL_STATIC_DRAW);
    GL::bindVAO(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void Renderer::addCommand(RenderCommand* command)
{
    _renderGroups[static_cast<size_t>(_commandGroupStack.back())].push_back(command);
}

void Renderer::pushGroup(int renderQueueID)
{
    _commandGroupStack.push_back(renderQueueID);
}

void Renderer::popGroup()
{
    // The main queue stays at the bottom whatever the callers do.
    if (_commandGroupStack.size() > 1) {
        _commandGroupStack.pop_back();
    }
}

int Renderer::createRenderQueue()
{
    _renderGroups.emplace_back();
    return static_cast<int>(_renderGroups.size()) - 1;
}

void Renderer::render()
{
    _isRendering = true;
    if (_glViewAssigned) {
        for (RenderQueue& queue : _renderGroups) {
            queue.sort();
        }
        visitRenderQueue(_renderGroups[0]);
    }
    clean();
    _isRendering = false;
}

void Renderer::clean()
{
    for (RenderQueue& queue : _renderGroups) {
        queue.clear();
    }
}

void Renderer::setup2DState()
{
    if (_isDepthTestFor2D) {
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
    } else {
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
    }
    glEnable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    if (RenderState::StateBlock* d = defaults()) {
        d->setDepthTest(_isDepthTestFor2D);
        d->setDepthWrite(_isDepthTestFor2D);
        d->setBlend(true);
        d->setCullFace(false);
    }
}

void Renderer::visitGroup(const std::vector<RenderCommand*>& commands)
{
    for (RenderCommand* command : commands) {
        processRenderCommand(command);
    }
}

void Renderer::visitRenderQueue(RenderQueue& queue)
{
    queue.saveRenderState();

    const auto& negative = queue.getSubQueue(RenderQueue::GLOBALZ_NEG);
    if (!negative.empty()) {
        setup2DState();
        visitGroup(negative);
    }
    const auto& opaque = queue.getSubQueue(RenderQueue::OPAQUE_3D);
    if (!opaque.empty()) {
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glEnable(GL_CULL_FACE);
        if (RenderState::StateBlock* d = defaults()) {
            d->setDepthTest(true);
            d->setDepthWrite(true);
            d->setBlend(false);
            d->setCullFace(true);
        }
        visitGroup(opaque);
    }
    const auto& transparent = queue.getSubQueue(RenderQueue::TRANSPARENT_3D);
    if (!transparent.empty()) {
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glEnable(GL_CULL_FACE);
        if (RenderState::StateBlock* d = defaults()) {
            d->setDepthTest(true);
            d->setDepthWrite(false);
            d->setBlend(true);
            d->setCullFace(true);
        }
        visitGroup(transparent);
    }
    const auto& zero = queue.getSubQueue(RenderQueue::GLOBALZ_ZERO);
    if (!zero.empty()) {
        setup2DState();
        visitGroup(zero);
    }
    const auto& positive = queue.getSubQueue(RenderQueue::GLOBALZ_POS);
    if (!positive.empty()) {
        setup2DState();
        visitGroup(positive);
    }

    queue.restoreRenderState();
}

void Renderer::processRenderCommand(RenderCommand* command)
{
    switch (command->getType()) {
    case RenderCommand::Type::CUSTOM_COMMAND:
        static_cast<CustomCommand*>(command)->execute();
        break;
    default:
        log("Renderer: render command kind %d is not drawn", static_cast<int>(command->getType()));
        break;
    }
}

void Renderer::clear()
{
    glDepthMask(GL_TRUE);
    glClearColor(_clearColor.r, _clearColor.g, _clearColor.b, _clearColor.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDepthMask(GL_FALSE);
    if (RenderState::StateBlock* d = defaults()) {
        d->setDepthWrite(false);
    }
}

void Renderer::setDepthTest(bool enable)
{
    if (enable) {
        glClearDepthf(1.0f);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        if (RenderState::StateBlock* d = defaults()) {
            d->setDepthTest(true);
            d->setDepthFunction(GL_LEQUAL);
        }
    } else {
        glDisable(GL_DEPTH_TEST);
        if (RenderState::StateBlock* d = defaults()) {
            d->setDepthTest(false);
        }
    }
    _isDepthTestFor2D = enable;
}

bool Renderer::checkVisibility(const Mat4& transform, const Size& size)
{
    const RenderCamera* camera = RenderCamera::getVisiting();
    if (!camera || !camera->cullsToVisibleArea()) {
        return true;
    }
    Rect visible;
    DirectorHooks& hooks = directorHooks();
    if (GLView* view = hooks.openGLView ? hooks.openGLView() : nullptr) {
        visible = Rect(view->getVisibleOrigin(), view->getVisibleSize());
    }

    const float hx = size.width * 0.5f;
    const float hy = size.height * 0.5f;
    Vec3 centre;
    transform.transformVector(hx, hy, 0.0f, 1.0f, &centre);
    const Vec2 onScreen = camera->project(centre);

    const float* m = transform.m;
    const float w = std::max(std::fabs(m[0] * hx + m[4] * hy), std::fabs(m[0] * hx - m[4] * hy));
    const float h = std::max(std::fabs(m[1] * hx + m[5] * hy), std::fabs(m[1] * hx - m[5] * hy));
    visible.origin.x -= w;
    visible.origin.y -= h;
    visible.size.width += w * 2;
    visible.size.height += h * 2;
    return visible.containsPoint(onScreen);
}

} // namespace kite
