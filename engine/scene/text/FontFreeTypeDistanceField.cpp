/*
 * Turns an 8-bit glyph bitmap into a padded distance field, using coverage values to place the
 * edge more finely than whole pixels. buildDistanceField copies the glyph into a larger grid,
 * derives edge directions and lets a transform spread each pixel's offset to its nearest edge
 * pixel until nothing improves. The same two steps then run on the inverted image, giving
 * distances inside the glyph. The two results are subtracted into one byte per pixel. The gradient
 * arrays must be zeroed before each run, because the gradient step writes only edge pixels.
 */
#include "scene/text/FontFreeType.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

// Glyph distance fields: the anti-aliased Euclidean distance transform of Gustavson and
// Strand, run once on the background and once on the inverted glyph.
namespace kite {

namespace {

// Marks a pixel that has found no edge yet. A candidate of this size can't beat a stored distance,
// so unreached neighbours pass nothing on.
constexpr double kFar = 1000000.0;

void computeEdgeGradient(const std::vector<double>& img, int w, int h, std::vector<double>& gx,
                         std::vector<double>& gy)
{
    const double r = 1.4142136;
    for (int i = 1; i < h - 1; ++i) {
        for (int j = 1; j < w - 1; ++j) {
            const int k = i * w + j;
            // Only partly covered pixels lie on the edge. The others keep the zero the caller put
            // there, as do the outermost rows and columns, whose neighbours would fall outside the
            // grid.
            if (img[k] > 0.0 && img[k] < 1.0) {
                gx[k] = -img[k - w - 1] - r * img[k - 1] - img[k + w - 1] + img[k - w + 1] + r * img[k + 1] +
                        img[k + w + 1];
                gy[k] = -img[k - w - 1] - r * img[k - w] - img[k - w + 1] + img[k + w - 1] + r * img[k + w] +
                        img[k + w + 1];
                double length = gx[k] * gx[k] + gy[k] * gy[k];
                if (length > 0.0) {
                    length = std::sqrt(length);
                    gx[k] /= length;
                    gy[k] /= length;
                }
            }
        }
    }
}

// Distance from the pixel's centre to a straight edge with normal (gx, gy) that leaves the
// fraction a covered; negative once more than half is covered. With an axis-aligned normal, a =
// 0.25 gives 0.25; on an exact diagonal it gives about 0.7071 - 0.5 = 0.207.
double estimateEdgeDistance(double gx, double gy, double a)
{
    if (gx == 0 || gy == 0) {
        return 0.5 - a;
    }
    const double length = std::sqrt(gx * gx + gy * gy);
    if (length > 0) {
        gx /= length;
        gy /= length;
    }
    // Coverage is the same for mirrored and swapped directions, so one octant with g1 >= g2 > 0
    // serves for all.
    gx = std::fabs(gx);
    gy = std::fabs(gy);
    const double g1 = std::max(gx, gy);
    const double g2 = std::min(gx, gy);
    // Coverage at which the edge passes a pixel corner. Below a1 the covered part is a triangle,
    // up to 1 - a1 a trapezium, and above that the uncovered part is the triangle.
    const double a1 = 0.5 * g2 / g1;
    if (a < a1) {
        return 0.5 * (g1 + g2) - std::sqrt(2.0 * g1 * g2 * a);
    }
    if (a < 1.0 - a1) {
        return (0.5 - a) * g1;
    }
    return -0.5 * (g1 + g2) + std::sqrt(2.0 * g1 * g2 * (1.0 - a));
}

struct Transform {
    const std::vector<double>& img;
    const std::vector<double>& gx;
    const std::vector<double>& gy;
    int w;
    std::vector<short>& distx;
    std::vector<short>& disty;
    std::vector<double>& dist;
    bool changed;

    // The edge pixel is the one the neighbour's offsets point to.
    double distanceViaEdgePixel(int c, int cdx, int cdy, int newdx, int newdy) const
    {
        // Offsets run from the edge pixel to c, so subtracting them leads back: c at (5, 3) with
        // offsets (2, 1) gives the edge pixel (3, 2).
        const int closest = c - cdx - cdy * w;
        double a = img[closest];
        a = a > 1.0 ? 1.0 : (a < 0.0 ? 0.0 : a);
        if (a == 0.0) {
            return kFar;
        }
        const double d = std::sqrt(double(newdx) * newdx + double(newdy) * newdy);
        // At the edge pixel itself the local gradient gives the direction. Farther away, the line
        // to the target pixel stands in for the edge normal.
        const double estimate = d == 0 ? estimateEdgeDistance(gx[closest], gy[closest], a)
                                       : estimateEdgeDistance(newdx, newdy, a);
        return d + estimate;
    }

    // Tries neighbour c with the step (sx, sy) towards pixel i.
    void test(int i, int c, int sx, int sy)
    {
        const int cdx = distx[c];
        const int cdy = disty[c];
        const int ndx = cdx + sx;
        const int ndy = cdy + sy;
        const double candidate = distanceViaEdgePixel(c, cdx, cdy, ndx, ndy);
        // The margin makes each accepted change lower the distance by more than 0.001, so rounding
        // noise can't keep the outer loop running.
        if (candidate < dist[i] - 1e-3) {
            distx[i] = static_cast<short>(ndx);
            disty[i] = static_cast<short>(ndy);
            dist[i] = candidate;
            changed = true;
        }
    }
};

void antialiasedDistanceTransform(const std::vector<double>& img, const std::vector<double>& gx,
                                  const std::vector<double>& gy, int w, int h, std::vector<short>& distx,
                                  std::vector<short>& disty, std::vector<double>& dist)
{
    const int n = w * h;
    for (int i = 0; i < n; ++i) {
        distx[i] = 0;
        disty[i] = 0;
        if (img[i] <= 0.0) {
            dist[i] = kFar;
        } else if (img[i] < 1.0) {
            dist[i] = estimateEdgeDistance(gx[i], gy[i], img[i]);
        } else {
            dist[i] = 0.0;
        }
    }
    Transform t{img, gx, gy, w, distx, disty, dist, false};
    const int up = -w, upRight = -w + 1, right = 1, downRight = w + 1;
    const int down = w, downLeft = w - 1, left = -1, upLeft = -w - 1;
    do {
        // Each round sweeps down and then up, with a return pass along every row. An offset can
        // cross the grid in one round, but a late improvement may open another, so rounds repeat
        // until one changes nothing.
        t.changed = false;
        for (int y = 1; y < h; ++y) {
            int i = y * w;
            // Pixels at or below zero are fully covered or more than half covered, and are already
            // final. The first column has no left neighbours to try, and the last has no right
            // ones.
            if (dist[i] > 0) {
                t.test(i, i + up, 0, 1);
                t.test(i, i + upRight, -1, 1);
            }
            ++i;
            for (int x = 1; x < w - 1; ++x, ++i) {
                if (dist[i] <= 0) {
                    continue;
                }
                t.test(i, i + left, 1, 0);
                t.test(i, i + upLeft, 1, 1);
                t.test(i, i + up, 0, 1);
                t.test(i, i + upRight, -1, 1);
            }
            if (dist[i] > 0) {
                t.test(i, i + left, 1, 0);
                t.test(i, i + upLeft, 1, 1);
                t.test(i, i + up, 0, 1);
            }
            // The pass above carried offsets rightwards; this one carries them back to the left
            // within the same row.
            i = y * w + w - 2;
            for (int x = w - 2; x >= 0; --x, --i) {
                if (dist[i] > 0) {
                    t.test(i, i + right, -1, 0);
                }
            }
        }
        for (int y = h - 2; y >= 0; --y) {
            int i = y * w + w - 1;
            if (dist[i] > 0) {
                t.test(i, i + down, 0, -1);
                t.test(i, i + downLeft, 1, -1);
            }
            --i;
            for (int x = w - 2; x > 0; --x, --i) {
                if (dist[i] <= 0) {
                    continue;
                }
                t.test(i, i + right, -1, 0);
                t.test(i, i + downRight, -1, -1);
                t.test(i, i + down, 0, -1);
                t.test(i, i + downLeft, 1, -1);
            }
            if (dist[i] > 0) {
                t.test(i, i + right, -1, 0);
                t.test(i, i + downRight, -1, -1);
                t.test(i, i + down, 0, -1);
            }
            i = y * w + 1;
            for (int x = 1; x < w; ++x, ++i) {
                if (dist[i] > 0) {
                    t.test(i, i + left, 1, 0);
                }
            }
        }
    } while (t.changed);
}

} // namespace

unsigned char* FontFreeType::buildDistanceField(const unsigned char* bitmap, int width, int height)
{
    const int s = DistanceFieldSpread;
    if (!bitmap || width < 0 || height < 0) {
        return nullptr;
    }
    // The blank margin gives the field room to fall off outside the glyph and keeps the glyph's
    // edge pixels off the grid border, which the gradient step skips.
    const int w = width + 2 * s;
    const int h = height + 2 * s;
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    std::vector<short> distx(n), disty(n);
    std::vector<double> gx(n, 0.0), gy(n, 0.0), img(n, 0.0), outside(n, 0.0), inside(n, 0.0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            img[static_cast<size_t>(y + s) * w + x + s] = bitmap[static_cast<size_t>(y) * width + x] / 255.0;
        }
    }
    computeEdgeGradient(img, w, h, gx, gy);
    antialiasedDistanceTransform(img, gx, gy, w, h, distx, disty, outside);
    // An edge pixel more than half covered has a negative outside distance. Its inside distance
    // from the inverted run holds that amount, so clamping avoids counting it twice.
    for (double& v : outside) {
        v = v < 0.0 ? 0.0 : v;
    }
    for (double& v : img) {
        v = 1.0 - v;
    }
    std::fill(gx.begin(), gx.end(), 0.0);
    std::fill(gy.begin(), gy.end(), 0.0);
    computeEdgeGradient(img, w, h, gx, gy);
    antialiasedDistanceTransform(img, gx, gy, w, h, distx, disty, inside);
    for (double& v : inside) {
        v = v < 0.0 ? 0.0 : v;
    }
    // Allocated with malloc because the caller releases it with free.
    auto* out = static_cast<unsigned char*>(malloc(n));
    if (!out) {
        return nullptr;
    }
    for (size_t i = 0; i < n; ++i) {
        // An edge pixel covered by 0.75 with an axis-aligned edge has outside 0 and inside 0.25,
        // giving 132; a pixel 2 outside gives 96. From 8 pixels outside the value is clamped to 0,
        // which also makes a blank glyph all zeros.
        double v = 128.0 - 16.0 * (outside[i] - inside[i]);
        v = v < 0 ? 0 : (v > 255 ? 255 : v);
        out[i] = static_cast<unsigned char>(v);
    }
    return out;
}

} // namespace kite
