#pragma once

#include <GLES2/gl2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {
class GLContext;
}
namespace kite {
class Node;
class Scene;
} // namespace kite

// A titled grid of equal cells. `fill` gives cell `index` its nodes, placed relative to the
// cell's top-left corner (y grows upwards, so content sits at negative y) and returns false
// when something the cell should show is missing. `drop`, when set, lets the textures of
// cells [first, end) go once their row has been drawn.
struct ContactGrid {
    static constexpr int MARGIN = 10;
    static constexpr int TITLE_HEIGHT = 70;

    std::string title;
    int columns = 1;
    int cellWidth = 0;
    int cellHeight = 0;
    int count = 0;
    std::function<bool(int index, kite::Node* cell)> fill;
    std::function<void(int first, int end)> drop;

    int rows() const { return (count + columns - 1) / columns; }
    int width() const { return columns * cellWidth + 2 * MARGIN; }
    int height() const { return TITLE_HEIGHT + rows() * cellHeight + MARGIN; }
};

// RGB, top row first.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

bool writePng(const std::string& path, const RgbPicture& picture);

// Draws grids through the director into an off-screen target on a headless GL context, one
// row of cells at a time (so only that row's textures are alive) and each row in tiles no
// larger than the GL limits, reading every tile back into one picture.
class ContactSheetRenderer {
public:
    ContactSheetRenderer() = default;
    ~ContactSheetRenderer();
    ContactSheetRenderer(const ContactSheetRenderer&) = delete;
    ContactSheetRenderer& operator=(const ContactSheetRenderer&) = delete;

    // The GL context (SDL's offscreen driver when no other is asked for), the tile target
    // and the director with a scene of its own; false, logged, when any of them fails.
    bool init();

    // Writes the grid as a PNG file. False when the file cannot be written or a cell missed
    // something (each logged); the file is still written in the latter case.
    bool render(const ContactGrid& grid, const std::string& pngPath);

private:
    bool buildRow(const ContactGrid& grid, int row, kite::Node* canvas);
    // Draws image rows [top, bottom) of the canvas, which is the whole sheet with its origin
    // at the sheet's bottom-left corner.
    void drawBand(kite::Node* canvas, int top, int bottom, RgbPicture& out);

    host::GLContext* _context = nullptr;
    GLuint _framebuffer = 0;
    GLuint _colour = 0;
    int _tileWidth = 0;
    int _tileHeight = 0;
    kite::Scene* _scene = nullptr;
    std::vector<uint8_t> _tile;
};
