/*
 * Turns a grid of cells into one PNG by drawing it in strips and copying the pixels back into a
 * picture in memory. init() must succeed first: it sets up the context, the tile texture and the
 * scene that render() draws with. render() then takes the title and each row in turn, hanging a
 * temporary canvas on the scene, letting drawBand() draw and copy it, and removing it again.
 * Missing content is remembered but stops nothing, so writePng() still gets a full picture.
 */
#include "ContactSheetRenderer.h"

#include "ContactCells.h"
#include "HeadlessView.h"

#include "foundation/AutoreleasePool.h"
#include "foundation/Log.h"
#include "host/display/GLContext.h"
#include "renderer/Renderer.h"
#include "scene/director/Director.h"
#include "scene/nodes/Scene.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Tiles stay within the GL limits and small enough that a mostly empty one costs little.
constexpr int MAX_TILE_WIDTH = 2048;
constexpr int MAX_TILE_HEIGHT = 256;

} // namespace

bool writePng(const std::string& path, const RgbPicture& picture)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        kite::log("kite-contact-sheets: cannot write %s", path.c_str());
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp, so a failure in a later png call ends
    // in this branch too, which frees both structs and closes the file. When png is null, info is
    // null as well and png_jmpbuf is never reached.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::fclose(out);
        kite::log("kite-contact-sheets: cannot encode %s", path.c_str());
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t stride = size_t(picture.width) * 3;
    for (int y = 0; y < picture.height; ++y) {
        png_write_row(png, &picture.rgb[size_t(y) * stride]);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // A full disk shows up only when the buffered rest is flushed.
    if (std::fclose(out) != 0) {
        kite::log("kite-contact-sheets: cannot write %s", path.c_str());
        return false;
    }
    return true;
}

// The context must be current while the scene, the pooled objects and the GL names go, and is
// itself deleted last. After an init() that stopped early the names may still be 0, which the
// glDelete calls ignore.
ContactSheetRenderer::~ContactSheetRenderer()
{
    if (!_context) {
        return;
    }
    host::GLContext::setCurrent(_context);
    if (_scene) {
        _scene->release();
        kite::Director* director = kite::Director::getInstance();
        director->restart();
        director->mainLoop(0.0f);
    }
    kite::PoolManager::getInstance()->getCurrentPool()->clear();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &_framebuffer);
    glDeleteTextures(1, &_colour);
    host::GLContext::setCurrent(nullptr);
    delete _context;
}

bool ContactSheetRenderer::init()
{
    // Headless unless the caller picked a video driver.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    _context = host::GLContext::create();
    if (!_context || !host::GLContext::setCurrent(_context)) {
        kite::log("kite-contact-sheets: no GL context");
        return false;
    }
    GLint viewport[2] = {0, 0};
    GLint textureSize = 0;
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &textureSize);
    _tileWidth = std::min({MAX_TILE_WIDTH, int(viewport[0]), int(textureSize)});
    _tileHeight = std::min({MAX_TILE_HEIGHT, int(viewport[1]), int(textureSize)});
    if (_tileWidth <= 0 || _tileHeight <= 0) {
        kite::log("kite-contact-sheets: GL reports no usable viewport");
        return false;
    }

    glGenTextures(1, &_colour);
    glBindTexture(GL_TEXTURE_2D, _colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, _tileWidth, _tileHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _colour, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        kite::log("kite-contact-sheets: the %dx%d tile target is incomplete", _tileWidth, _tileHeight);
        return false;
    }
    _tile.resize(size_t(_tileWidth) * size_t(_tileHeight) * 4);

    kite::Director* director = kite::Director::getInstance();
    HeadlessView* view = HeadlessView::create(_tileWidth, _tileHeight);
    if (!view) {
        return false;
    }
    director->setOpenGLView(view);
    // Art is drawn at its pixel size, labels at their pixel size.
    director->setContentScaleFactor(1.0f);
    director->setProjection(kite::Director::Projection::_2D);
    director->getRenderer()->setClearColor(contact::BACKGROUND);
    _scene = kite::Scene::create();
    if (!_scene) {
        return false;
    }
    // Held until the destructor's release(). A scene still null marks an init() that did not get
    // this far, and render() refuses to draw then.
    _scene->retain();
    director->runWithScene(_scene);
    return true;
}

// With 10 cells in 4 columns, row 2 covers indexes 8 and 9: first is 8 and end is min(10, 12). A
// cell whose fill fails does not keep the rest from being built.
bool ContactSheetRenderer::buildRow(const ContactGrid& grid, int row, kite::Node* canvas)
{
    bool complete = true;
    const int first = row * grid.columns;
    const int end = std::min(grid.count, first + grid.columns);
    for (int index = first; index < end; ++index) {
        kite::Node* cell = kite::Node::create();
        const int left = ContactGrid::MARGIN + (index - first) * grid.cellWidth;
        const int top = ContactGrid::TITLE_HEIGHT + row * grid.cellHeight;
        // Cell tops are counted down from the sheet's top but the canvas's y grows upwards, so in
        // a sheet 500 high a top of 70 becomes y 430.
        cell->setPosition(float(left), float(grid.height() - top));
        canvas->addChild(cell);
        if (grid.fill && !grid.fill(index, cell)) {
            complete = false;
        }
    }
    return complete;
}

void ContactSheetRenderer::drawBand(kite::Node* canvas, int top, int bottom, RgbPicture& out)
{
    kite::Director* director = kite::Director::getInstance();
    const size_t stride = size_t(out.width) * 3;
    for (int tileTop = top; tileTop < bottom; tileTop += _tileHeight) {
        // In a sheet 500 high with tiles of 256, the tile at 70 moves the canvas to y -174, so
        // that sheet y 430, the tile's top edge, lands on 256, the top of the view.
        for (int tileLeft = 0; tileLeft < out.width; tileLeft += _tileWidth) {
            // The tile's top-left corner goes to the view's top-left corner.
            canvas->setPosition(float(-tileLeft), float(-(out.height - tileTop - _tileHeight)));
            glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
            director->mainLoop(0.0f);
            // glReadPixels takes the bound framebuffer, so the target is bound again in case the
            // frame left another one bound.
            glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, _tileWidth, _tileHeight, GL_RGBA, GL_UNSIGNED_BYTE, _tile.data());
            // The last tile of a band may be only partly wanted: a band 600 high uses 256, 256 and
            // 88 rows.
            const int rows = std::min(_tileHeight, bottom - tileTop);
            const int columns = std::min(_tileWidth, out.width - tileLeft);
            for (int y = 0; y < rows; ++y) {
                // GL rows run bottom up.
                const uint8_t* source = &_tile[size_t(_tileHeight - 1 - y) * size_t(_tileWidth) * 4];
                uint8_t* target = &out.rgb[size_t(tileTop + y) * stride + size_t(tileLeft) * 3];
                for (int x = 0; x < columns; ++x) {
                    std::memcpy(target + x * 3, source + x * 4, 3);
                }
            }
        }
    }
}

bool ContactSheetRenderer::render(const ContactGrid& grid, const std::string& pngPath)
{
    // rows() divides by columns, so this check must come before any size is computed. A count of 0
    // passes and gives a sheet with just the title.
    if (!_scene || grid.columns <= 0 || grid.cellWidth <= 0 || grid.cellHeight <= 0) {
        kite::log("kite-contact-sheets: nothing to draw into %s", pngPath.c_str());
        return false;
    }
    RgbPicture picture;
    picture.width = grid.width();
    picture.height = grid.height();
    picture.rgb.resize(size_t(picture.width) * size_t(picture.height) * 3);
    const uint8_t background[3] = {uint8_t(contact::BACKGROUND.r * 255), uint8_t(contact::BACKGROUND.g * 255),
                                   uint8_t(contact::BACKGROUND.b * 255)};
    // No band covers the margin below the last row, so it keeps this fill.
    for (size_t i = 0; i < picture.rgb.size(); i += 3) {
        std::memcpy(&picture.rgb[i], background, 3);
    }

    bool complete = true;
    // Band -1 is the title strip, the others are grid rows.
    for (int band = -1; band < grid.rows(); ++band) {
        kite::Node* canvas = kite::Node::create();
        _scene->addChild(canvas);
        int top = 0;
        int bottom = ContactGrid::TITLE_HEIGHT;
        if (band < 0) {
            kite::Node* heading = kite::Node::create();
            heading->setPosition(0.0f, float(picture.height));
            canvas->addChild(heading);
            complete = contact::addText(heading, grid.title, 34, contact::INK, 12, 16, float(picture.width - 24))
                       && complete;
        } else {
            // buildRow() stands left of && so that a row is built even after an earlier one was
            // incomplete.
            complete = buildRow(grid, band, canvas) && complete;
            top = ContactGrid::TITLE_HEIGHT + band * grid.cellHeight;
            bottom = top + grid.cellHeight;
        }
        drawBand(canvas, top, bottom, picture);
        // Removed before drop(), so that the scene no longer holds nodes using the textures to be
        // let go.
        _scene->removeChild(canvas);
        if (band >= 0 && grid.drop) {
            grid.drop(band * grid.columns, std::min(grid.count, (band + 1) * grid.columns));
        }
    }
    return writePng(pngPath, picture) && complete;
}
