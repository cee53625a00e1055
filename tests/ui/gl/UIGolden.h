#pragma once

// Pictures for widget golden images: a panel of nine coloured regions (so that every slice
// shows), its expected look when sliced to a size, and masks that skip the pixels next to a
// region boundary, where filtering and rounding may mix two colours.

#include "scene/gl/GoldenImage.h"

#include "ui/ImageView.h"

#include <cstdlib>
#include <map>
#include <string>

namespace kite_test {

// Region colours, top row first, left column first.
inline Rgba regionColour(int column, int row)
{
    static const Rgba colours[3][3] = {
        {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}},
        {{255, 255, 0, 255}, {40, 120, 200, 255}, {255, 0, 255, 255}},
        {{0, 255, 255, 255}, {200, 200, 200, 255}, {255, 128, 0, 255}},
    };
    return colours[row][column];
}

// Region extents of a panel: columns from the left, rows from the top.
struct Regions {
    int columns[3];
    int rows[3];
    int width() const { return columns[0] + columns[1] + columns[2]; }
    int height() const { return rows[0] + rows[1] + rows[2]; }
};

// The nine regions inside a transparent margin (left, top, right, bottom).
inline Picture ninePanel(const Regions& r, int left = 0, int top = 0, int right = 0, int bottom = 0)
{
    Picture p(left + r.width() + right, top + r.height() + bottom);
    int y = top;
    for (int row = 0; row < 3; ++row) {
        int x = left;
        for (int column = 0; column < 3; ++column) {
            p.fill(x, y, r.columns[column], r.rows[row], regionColour(column, row));
            x += r.columns[column];
        }
        y += r.rows[row];
    }
    return p;
}

// The first and last borders keep their size and the centre takes the rest; borders wider
// together than the size share it half and half.
inline void sliceExtents(int size, int first, int last, int out[3])
{
    if (first + last > size) {
        out[0] = size / 2;
        out[2] = size - out[0];
        out[1] = 0;
    } else {
        out[0] = first;
        out[2] = last;
        out[1] = size - first - last;
    }
}

// A panel sliced to w x h with its top-left corner at (left, top), over opaque black; the
// columns and rows next to a region edge are left out of the comparison.
struct SlicedPicture {
    Picture picture;
    std::vector<bool> nearEdgeX;
    std::vector<bool> nearEdgeY;
    bool compared(int x, int y) const { return !nearEdgeX[size_t(x)] && !nearEdgeY[size_t(y)]; }
};

inline SlicedPicture slicedPanel(int width, int height, const Regions& r, int left, int top, int w, int h)
{
    SlicedPicture out{Picture(width, height, Rgba{0, 0, 0, 255}), std::vector<bool>(size_t(width)),
                      std::vector<bool>(size_t(height))};
    int cols[3];
    int rows[3];
    sliceExtents(w, r.columns[0], r.columns[2], cols);
    sliceExtents(h, r.rows[0], r.rows[2], rows);
    auto markEdge = [](std::vector<bool>& near, int at) {
        for (int d = -1; d <= 1; ++d) {
            if (at + d >= 0 && at + d < int(near.size())) {
                near[size_t(at + d)] = true;
            }
        }
    };
    int edgeX = left;
    int edgeY = top;
    for (int i = 0; i < 3; ++i) {
        markEdge(out.nearEdgeX, edgeX);
        markEdge(out.nearEdgeY, edgeY);
        edgeX += cols[i];
        edgeY += rows[i];
    }
    markEdge(out.nearEdgeX, edgeX);
    markEdge(out.nearEdgeY, edgeY);
    for (int y = 0; y < h; ++y) {
        const int row = y < rows[0] ? 0 : y < rows[0] + rows[1] ? 1 : 2;
        for (int x = 0; x < w; ++x) {
            const int column = x < cols[0] ? 0 : x < cols[0] + cols[1] ? 1 : 2;
            if (left + x >= 0 && left + x < width && top + y >= 0 && top + y < height) {
                out.picture.at(left + x, top + y) = regionColour(column, row);
            }
        }
    }
    return out;
}

// Image views of one solid colour; each picture is written once into a scratch folder.
class SolidBoxes {
public:
    kite::ui::ImageView* make(int w, int h, Rgba colour)
    {
        const std::string name = std::to_string(w) + "x" + std::to_string(h) + "-" + std::to_string(colour.r) + "-"
                                 + std::to_string(colour.g) + "-" + std::to_string(colour.b) + ".png";
        if (!_written[name]) {
            writePng(_dir.file(name), Picture(w, h, colour));
            _written[name] = true;
        }
        return kite::ui::ImageView::create(_dir.file(name));
    }

private:
    ScratchDir _dir;
    std::map<std::string, bool> _written;
};

} // namespace kite_test
