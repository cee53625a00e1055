/*
 * Keeps the current transforms as stacks whose last element is the one in force. A caller pushes
 * to duplicate the top, loads over that duplicate, and pops to get the earlier matrix back. Each
 * stack holds at least one matrix from construction on, which is what lets the getters and loads
 * use back() without a check.
 */
#include "renderer/MatrixStacks.h"

namespace kite {

MatrixStacks::MatrixStacks()
{
    reset();
}

void MatrixStacks::reset()
{
    // Clearing first matters most for the projections: the emplace_back below adds a whole stack,
    // so without it each reset would leave one stack more.
    _modelView.clear();
    _projection.clear();
    _texture.clear();
    // Room for 64 nested transforms before a push has to reallocate; deeper nesting still works.
    _modelView.reserve(64);
    _modelView.push_back(Mat4::IDENTITY);
    _projection.emplace_back(1, Mat4::IDENTITY);
    _texture.push_back(Mat4::IDENTITY);
}

void MatrixStacks::pushCopy(std::vector<Mat4>& stack)
{
    // A copy first: push_back of an element of the same vector may reallocate under it.
    const Mat4 top = stack.back();
    stack.push_back(top);
}

void MatrixStacks::popTop(std::vector<Mat4>& stack)
{
    // The bottom matrix stays: an unbalanced pop must not leave the stack without a top.
    if (stack.size() > 1) {
        stack.pop_back();
    }
}

void MatrixStacks::push(MATRIX_STACK_TYPE type)
{
    switch (type) {
    case MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW:
        pushCopy(_modelView);
        break;
    case MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION:
        pushCopy(_projection[0]);
        break;
    case MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE:
        pushCopy(_texture);
        break;
    }
}

void MatrixStacks::pop(MATRIX_STACK_TYPE type)
{
    switch (type) {
    case MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW:
        popTop(_modelView);
        break;
    case MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION:
        popTop(_projection[0]);
        break;
    case MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE:
        popTop(_texture);
        break;
    }
}

void MatrixStacks::loadIdentity(MATRIX_STACK_TYPE type)
{
    load(type, Mat4::IDENTITY);
}

// Replaces the top only, so a caller that wants the old matrix back pushes before loading.
void MatrixStacks::load(MATRIX_STACK_TYPE type, const Mat4& mat)
{
    switch (type) {
    case MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW:
        _modelView.back() = mat;
        break;
    case MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION:
        _projection[0].back() = mat;
        break;
    case MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE:
        _texture.back() = mat;
        break;
    }
}

// The reference points into the vector: a later push may reallocate it and a load changes the
// matrix seen through it, so copy the value to keep it.
const Mat4& MatrixStacks::get(MATRIX_STACK_TYPE type) const
{
    switch (type) {
    case MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE:
        return _texture.back();
    case MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION:
        return _projection[0].back();
    default:
        return _modelView.back();
    }
}

void MatrixStacks::pushProjection(size_t index)
{
    // An index without a stack is ignored here and in the pop and load below.
    if (index < _projection.size()) {
        pushCopy(_projection[index]);
    }
}

void MatrixStacks::popProjection(size_t index)
{
    if (index < _projection.size()) {
        popTop(_projection[index]);
    }
}

void MatrixStacks::loadProjection(const Mat4& mat, size_t index)
{
    if (index < _projection.size()) {
        _projection[index].back() = mat;
    }
}

const Mat4& MatrixStacks::getProjection(size_t index) const
{
    // Unlike the changing calls, a read must return something, so an index out of range gets the
    // first stack's top.
    return index < _projection.size() ? _projection[index].back() : _projection[0].back();
}

Mat4 MatrixStacks::getGLToClipTransform() const
{
    Mat4 result;
    Mat4::multiply(_projection[0].back(), _modelView.back(), &result);
    return result;
}

} // namespace kite
