#pragma once

#include "foundation/Geometry.h"
#include "foundation/Types.h"
#include "renderer/TrianglesCommand.h"

#include <string>

namespace kite {

// The textured triangles a sprite draws, with the rectangle they came from and the file they
// were made for. It either owns its two arrays (after a copy, or when its user attached arrays
// it allocated with new[]) or borrows someone else's (a sprite's own quad, setQuad, or
// setTriangles); attaching new arrays always frees owned ones first.
class PolygonInfo {
public:
    PolygonInfo();
    // Deep copies: the result owns arrays of its own.
    PolygonInfo(const PolygonInfo& other);
    PolygonInfo& operator=(const PolygonInfo& other);
    ~PolygonInfo();

    // Borrows the quad's four vertices and the shared two-triangle index list.
    void setQuad(V3F_C4B_T2F_Quad* quad);
    // Borrows the record's arrays as they are.
    void setTriangles(const TrianglesCommand::Triangles& other);

    unsigned int getVertCount() const { return triangles.vertCount > 0 ? unsigned(triangles.vertCount) : 0u; }
    unsigned int getTrianglesCount() const { return triangles.indexCount > 0 ? unsigned(triangles.indexCount) / 3 : 0u; }
    const Rect& getRect() const { return _rect; }
    void setRect(const Rect& rect) { _rect = rect; }
    const std::string& getFilename() const { return _filename; }
    void setFilename(const std::string& filename) { _filename = filename; }

    TrianglesCommand::Triangles triangles;
    bool isVertsOwner = true;

private:
    void releaseVertsAndIndices();

    Rect _rect;
    std::string _filename;
};

} // namespace kite
