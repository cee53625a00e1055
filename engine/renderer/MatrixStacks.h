#pragma once

#include "foundation/math/Mat4.h"

#include <cstddef>
#include <vector>

namespace kite {

enum class MATRIX_STACK_TYPE : int {
    MATRIX_STACK_MODELVIEW = 0,
    MATRIX_STACK_PROJECTION = 1,
    MATRIX_STACK_TEXTURE = 2,
};

// The model-view, projection and texture stacks through which the scene graph and the
// renderer pass their transforms. There is one projection stack per view (always one here);
// the kind-based operations use the first. Pushes and pops balance within a frame.
class MatrixStacks {
public:
    MatrixStacks();

    // One identity matrix on each stack, one projection stack.
    void reset();

    // Any kind other than the three does nothing.
    void push(MATRIX_STACK_TYPE type);
    void pop(MATRIX_STACK_TYPE type);
    void loadIdentity(MATRIX_STACK_TYPE type);
    void load(MATRIX_STACK_TYPE type, const Mat4& mat);
    // The texture top for TEXTURE, the first projection top for PROJECTION, else model-view.
    const Mat4& get(MATRIX_STACK_TYPE type) const;

    size_t getProjectionStackCount() const { return _projection.size(); }
    void pushProjection(size_t index);
    void popProjection(size_t index);
    void loadProjection(const Mat4& mat, size_t index);
    const Mat4& getProjection(size_t index) const;

    // The first projection top times the model-view top.
    Mat4 getGLToClipTransform() const;

private:
    static void pushCopy(std::vector<Mat4>& stack);
    static void popTop(std::vector<Mat4>& stack);

    std::vector<Mat4> _modelView;
    std::vector<std::vector<Mat4>> _projection;
    std::vector<Mat4> _texture;
};

} // namespace kite
