#pragma once

#include <GLES2/gl2.h>
#include <sys/types.h>

#include <cstddef>

namespace kite {

// Two triangles per quad of four vertices (bottom left, bottom right, top left, top right):
// (0, 1, 2) and (3, 2, 1), six indices for each of `quadCount` quads.
void fillQuadIndices(GLushort* indices, ssize_t quadCount);

// Points attributes 0, 1 and 2 (position, colour, texture coordinates) at the V3F_C4B_T2F
// records of the bound array buffer; enabling them is the GL state cache's business.
void pointAttributesAtQuadVertices();

// The same with each attribute enabled: for a vertex array object, which keeps its own.
void describeQuadVertexArray();

// Whether quad buffers get a vertex array object: the configuration allows one and the GL
// offers the entry points.
bool quadBuffersUseVAO();

// Writes `bytes` of `data` at the start of the bound array buffer: through a mapping where the
// GL offers one, else by a sub-data upload.
void writeBoundArrayBuffer(const void* data, size_t bytes);

} // namespace kite
