/*
 * Builds three labels over one shared texture, then refreshes and draws them while the display is
 * switched on. showStats drives this: it calls createStatsLabel when _isStatusLabelUpdated is set,
 * counts the frame, and rewrites only the texts that are due. When a label is missing because its
 * image or texture could not be made, showStats returns before drawing.
 */
#include "scene/director/Director.h"

#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "scene/director/FpsImage.h"
#include "scene/text/LabelAtlas.h"

#include <cstdio>
#include <new>
#include <string>

// The statistics display: frame rate, draw calls and vertices in the lower-left corner, drawn
// from the built-in digit image.

namespace kite {

namespace {

const char* const kFpsImagesKey = "/kt_fps_images";
constexpr int kCellWidth = 12;
constexpr int kCellHeight = 32;

// The caller owns the returned label through the reference retained here; createStatsLabel
// releases it at the next rebuild. Null when no label could be created.
LabelAtlas* makeStatsLabel(const std::string& text, Texture2D* texture, float scale)
{
    LabelAtlas* label = LabelAtlas::create();
    if (!label) {
        return nullptr;
    }
    label->retain();
    label->setIgnoreContentScaleFactor(true);
    // Cells follow character order from '.', so '/' is the second cell and '0' the third.
    label->initWithString(text, texture, kCellWidth, kCellHeight, '.');
    label->setScale(scale);
    return label;
}

} // namespace

void Director::createStatsLabel()
{
    std::string fpsText = "00.0";
    std::string batchesText = "000";
    std::string verticesText = "00000";
    if (_FPSLabel) {
        // The old texts must survive a rebuild: showStats rewrites a count only when it changes,
        // so a steady count would otherwise stay at its placeholder.
        fpsText = _FPSLabel->getString();
        batchesText = _drawnBatchesLabel ? _drawnBatchesLabel->getString() : batchesText;
        verticesText = _drawnVerticesLabel ? _drawnVerticesLabel->getString() : verticesText;
        KITE_SAFE_RELEASE_NULL(_FPSLabel);
        KITE_SAFE_RELEASE_NULL(_drawnBatchesLabel);
        KITE_SAFE_RELEASE_NULL(_drawnVerticesLabel);
        // Frees the key, so that the texture made below can be stored under it.
        _textureCache->removeTextureForKey(kFpsImagesKey);
        FileUtils::getInstance()->purgeCachedEntries();
    }

    // The default format is shared by all textures. Each way out below restores it; otherwise
    // later textures would also be made with 4 bits a channel.
    const Texture2D::PixelFormat savedFormat = Texture2D::getDefaultAlphaPixelFormat();
    Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGBA4444);
    auto* image = new (std::nothrow) Image();
    if (!image || !image->initWithImageData(getFpsImagesData(), getFpsImagesLength())) {
        KITE_SAFE_RELEASE(image);
        Texture2D::setDefaultAlphaPixelFormat(savedFormat);
        return;
    }
    Texture2D* texture = _textureCache->addImage(image, kFpsImagesKey);
    image->release();
    if (!texture) {
        Texture2D::setDefaultAlphaPixelFormat(savedFormat);
        return;
    }

    // Cancels the content scale: at a factor of 2 a 12 x 32 cell measures 6 x 16 points and still
    // covers 12 x 32 pixels.
    const float scale = 1.0f / _contentScaleFactor;
    _FPSLabel = makeStatsLabel(fpsText, texture, scale);
    _drawnBatchesLabel = makeStatsLabel(batchesText, texture, scale);
    _drawnVerticesLabel = makeStatsLabel(verticesText, texture, scale);
    Texture2D::setDefaultAlphaPixelFormat(savedFormat);

    // Cut to whole points: a factor of 1 gives 22, 2 gives 11 and 4 gives 5, not 5.5. The rows
    // stack upwards from the frame rate.
    const auto spacing = static_cast<float>(static_cast<int>(22 / _contentScaleFactor));
    const Vec2 origin = getVisibleOrigin();
    if (_drawnVerticesLabel) {
        _drawnVerticesLabel->setPosition(Vec2(origin.x, origin.y + spacing * 2));
    }
    if (_drawnBatchesLabel) {
        _drawnBatchesLabel->setPosition(Vec2(origin.x, origin.y + spacing));
    }
    if (_FPSLabel) {
        _FPSLabel->setPosition(origin);
    }
}

void Director::showStats()
{
    // The counts last written to the labels. Being static, they outlive a rebuild of the labels.
    static unsigned long s_shownBatches = 0;
    static unsigned long s_shownVertices = 0;

    if (_isStatusLabelUpdated) {
        createStatsLabel();
        _isStatusLabelUpdated = false;
    }
    // Frames and time are counted before the display check, so they also add up while nothing is
    // shown.
    ++_frames;
    _accumDt += _deltaTime;
    if (!_displayStats || !_renderer || !_FPSLabel || !_drawnBatchesLabel || !_drawnVerticesLabel) {
        return;
    }
    char buffer[30];
    // Averaging over a little more than half a second keeps the figure readable: 31 frames in
    // 0.517 seconds show as 60.0.
    if (_accumDt > 0.5f) {
        std::snprintf(buffer, sizeof(buffer), "%.1f / %.3f", _frames / _accumDt, _secondsPerFrame);
        _FPSLabel->setString(buffer);
        _accumDt = 0;
        _frames = 0;
    }
    const auto batches = static_cast<unsigned long>(_renderer->getDrawnBatches());
    if (batches != s_shownBatches) {
        std::snprintf(buffer, sizeof(buffer), "GL calls:%6lu", batches);
        _drawnBatchesLabel->setString(buffer);
        s_shownBatches = batches;
    }
    const auto vertices = static_cast<unsigned long>(_renderer->getDrawnVertices());
    if (vertices != s_shownVertices) {
        std::snprintf(buffer, sizeof(buffer), "GL verts:%6lu", vertices);
        _drawnVerticesLabel->setString(buffer);
        s_shownVertices = vertices;
    }
    // The identity parent transform keeps the labels at their window positions, whatever
    // transforms the scene used.
    _drawnVerticesLabel->visit(_renderer, Mat4::IDENTITY, 0);
    _drawnBatchesLabel->visit(_renderer, Mat4::IDENTITY, 0);
    _FPSLabel->visit(_renderer, Mat4::IDENTITY, 0);
}

} // namespace kite
