/*
 * Supplies one set of inline functions in three builds, SSE, 64-bit NEON and plain loops, with
 * exactly one picked at compile time, so callers need no platform tests. In the vector builds the
 * matrix product and the vector transforms share combineColumns, which sums four matrix columns
 * weighted by one vector. The loops add the same terms in the same order. A change to one kernel's
 * behaviour has to be made in all three branches; the cross product at the end is common to them.
 */
#pragma once

// Four-wide kernels behind the per-frame matrix work: product, transpose, scaling,
// vector transforms and the cross product, on 16-float column-major arrays.
// Every kernel reads all of its inputs before writing, so a destination may alias
// an input and in-place forms need no temporary.
// Used only by the math sources; not part of the public interface.

#if defined(__SSE__) || defined(_M_X64)
#define KITE_MATH_SSE 1
#include <immintrin.h>
#elif defined(__ARM_NEON) && defined(__aarch64__)
// The lane-indexed multiplies used below exist only on 64-bit ARM, so 32-bit NEON takes the plain
// loops.
#define KITE_MATH_NEON 1
#include <arm_neon.h>
#endif

namespace kite {
namespace kernels {

#if KITE_MATH_SSE

// a * b + c, fused where the target has FMA (enabled with e.g. -mfma or -march).
inline __m128 madd(__m128 a, __m128 b, __m128 c)
{
#if defined(__FMA__)
    // Rounds once instead of twice, so the last bits can differ from the separate multiply and
    // add.
    return _mm_fmadd_ps(a, b, c);
#else
    return _mm_add_ps(_mm_mul_ps(a, b), c);
#endif
}

// Copies lane k to all four lanes: splat<1> of (a, b, c, d) is (b, b, b, b). It is a template
// because the shuffle needs a compile-time constant.
template <int k>
inline __m128 splat(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(k, k, k, k));
}

// m1 times one column of m2, the terms accumulated in the order k = 0, 1, 2, 3.
inline __m128 combineColumns(const __m128 a[4], __m128 column)
{
    // A column of (0, 0, 0, 1) returns a[3] unchanged, which is how the origin picks up the
    // translation.
    __m128 acc = _mm_mul_ps(a[0], splat<0>(column));
    acc = madd(a[1], splat<1>(column), acc);
    acc = madd(a[2], splat<2>(column), acc);
    return madd(a[3], splat<3>(column), acc);
}

inline void multiplyMatrix(const float* m1, const float* m2, float* dst)
{
    // Every result column needs all of m1, so it is held in locals; reloading it after a store
    // would read results when dst is m1. The unaligned loads are needed because plain float arrays
    // promise no 16-byte alignment.
    const __m128 a[4] = {_mm_loadu_ps(m1), _mm_loadu_ps(m1 + 4), _mm_loadu_ps(m1 + 8),
                         _mm_loadu_ps(m1 + 12)};
    const __m128 b0 = _mm_loadu_ps(m2);
    const __m128 b1 = _mm_loadu_ps(m2 + 4);
    const __m128 b2 = _mm_loadu_ps(m2 + 8);
    const __m128 b3 = _mm_loadu_ps(m2 + 12);
    const __m128 r0 = combineColumns(a, b0);
    const __m128 r1 = combineColumns(a, b1);
    const __m128 r2 = combineColumns(a, b2);
    const __m128 r3 = combineColumns(a, b3);
    _mm_storeu_ps(dst, r0);
    _mm_storeu_ps(dst + 4, r1);
    _mm_storeu_ps(dst + 8, r2);
    _mm_storeu_ps(dst + 12, r3);
}

inline void multiplyMatrixByScalar(const float* m, float scalar, float* dst)
{
    const __m128 s = _mm_set1_ps(scalar);
    // Each group of four is loaded before it is stored, so dst may be m itself, though not an
    // array that overlaps it at an offset.
    for (int i = 0; i < 16; i += 4) {
        _mm_storeu_ps(dst + i, _mm_mul_ps(_mm_loadu_ps(m + i), s));
    }
}

inline void transposeMatrix(const float* m, float* dst)
{
    __m128 c0 = _mm_loadu_ps(m);
    __m128 c1 = _mm_loadu_ps(m + 4);
    __m128 c2 = _mm_loadu_ps(m + 8);
    __m128 c3 = _mm_loadu_ps(m + 12);
    // The macro rewrites its four arguments, so c0 now holds row 0: the old m[1] goes to dst[4].
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    _mm_storeu_ps(dst, c0);
    _mm_storeu_ps(dst + 4, c1);
    _mm_storeu_ps(dst + 8, c2);
    _mm_storeu_ps(dst + 12, c3);
}

inline __m128 transformColumns(const float* m, __m128 v)
{
    const __m128 a[4] = {_mm_loadu_ps(m), _mm_loadu_ps(m + 4), _mm_loadu_ps(m + 8),
                         _mm_loadu_ps(m + 12)};
    return combineColumns(a, v);
}

inline void transformVec4ToVec3(const float* m, float x, float y, float z, float w, float* dst)
{
    // The aligned store needs this alignment. Going through a buffer also keeps the write to three
    // floats; storing four straight to dst would overwrite whatever follows it.
    alignas(16) float out[4];
    _mm_store_ps(out, transformColumns(m, _mm_setr_ps(x, y, z, w)));
    dst[0] = out[0];
    dst[1] = out[1];
    dst[2] = out[2];
}

inline void transformVec4(const float* m, const float* v, float* dst)
{
    _mm_storeu_ps(dst, transformColumns(m, _mm_loadu_ps(v)));
}

#elif KITE_MATH_NEON

inline float32x4_t combineColumns(const float32x4_t a[4], float32x4_t column)
{
    // The lane forms take the weight straight from the column, so no splat is needed, and each
    // later step is fused.
    float32x4_t acc = vmulq_laneq_f32(a[0], column, 0);
    acc = vfmaq_laneq_f32(acc, a[1], column, 1);
    acc = vfmaq_laneq_f32(acc, a[2], column, 2);
    return vfmaq_laneq_f32(acc, a[3], column, 3);
}

inline void multiplyMatrix(const float* m1, const float* m2, float* dst)
{
    // As in the SSE build, m1 is held whole before the first store so that dst may be m1.
    const float32x4_t a[4] = {vld1q_f32(m1), vld1q_f32(m1 + 4), vld1q_f32(m1 + 8),
                              vld1q_f32(m1 + 12)};
    const float32x4_t b0 = vld1q_f32(m2);
    const float32x4_t b1 = vld1q_f32(m2 + 4);
    const float32x4_t b2 = vld1q_f32(m2 + 8);
    const float32x4_t b3 = vld1q_f32(m2 + 12);
    const float32x4_t r0 = combineColumns(a, b0);
    const float32x4_t r1 = combineColumns(a, b1);
    const float32x4_t r2 = combineColumns(a, b2);
    const float32x4_t r3 = combineColumns(a, b3);
    vst1q_f32(dst, r0);
    vst1q_f32(dst + 4, r1);
    vst1q_f32(dst + 8, r2);
    vst1q_f32(dst + 12, r3);
}

inline void multiplyMatrixByScalar(const float* m, float scalar, float* dst)
{
    for (int i = 0; i < 16; i += 4) {
        vst1q_f32(dst + i, vmulq_n_f32(vld1q_f32(m + i), scalar));
    }
}

inline void transposeMatrix(const float* m, float* dst)
{
    // This load deals the sixteen floats out in turn, so val[0] receives m[0], m[4], m[8] and
    // m[12], which is row 0. The load itself does the transposing.
    const float32x4x4_t c = vld4q_f32(m);
    vst1q_f32(dst, c.val[0]);
    vst1q_f32(dst + 4, c.val[1]);
    vst1q_f32(dst + 8, c.val[2]);
    vst1q_f32(dst + 12, c.val[3]);
}

inline float32x4_t transformColumns(const float* m, float32x4_t v)
{
    const float32x4_t a[4] = {vld1q_f32(m), vld1q_f32(m + 4), vld1q_f32(m + 8),
                              vld1q_f32(m + 12)};
    return combineColumns(a, v);
}

inline void transformVec4ToVec3(const float* m, float x, float y, float z, float w, float* dst)
{
    const float in[4] = {x, y, z, w};
    // Four lanes are stored here so that only three reach dst.
    float out[4];
    vst1q_f32(out, transformColumns(m, vld1q_f32(in)));
    dst[0] = out[0];
    dst[1] = out[1];
    dst[2] = out[2];
}

inline void transformVec4(const float* m, const float* v, float* dst)
{
    vst1q_f32(dst, transformColumns(m, vld1q_f32(v)));
}

#else

inline void multiplyMatrix(const float* m1, const float* m2, float* dst)
{
    // Collects the result apart from dst, as both inputs are read until the last element.
    float product[16];
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            // Starts with the k = 0 term and adds the rest. For c = 3, r = 0 the sum is
            // m1[0]*m2[12] + m1[4]*m2[13] + m1[8]*m2[14] + m1[12]*m2[15].
            float acc = m1[r] * m2[4 * c];
            for (int k = 1; k < 4; ++k) {
                acc += m1[4 * k + r] * m2[4 * c + k];
            }
            product[4 * c + r] = acc;
        }
    }
    for (int i = 0; i < 16; ++i) {
        dst[i] = product[i];
    }
}

inline void multiplyMatrixByScalar(const float* m, float scalar, float* dst)
{
    for (int i = 0; i < 16; ++i) {
        dst[i] = m[i] * scalar;
    }
}

inline void transposeMatrix(const float* m, float* dst)
{
    // Without the buffer an in-place call would overwrite m[1] with m[4] before m[1] had been
    // moved.
    float t[16];
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            t[4 * c + r] = m[4 * r + c];
        }
    }
    for (int i = 0; i < 16; ++i) {
        dst[i] = t[i];
    }
}

inline void transformVec4(const float* m, const float* v, float* dst)
{
    // Each output row uses all four inputs, hence the copies and the buffer, which allow dst to be
    // v.
    const float x = v[0], y = v[1], z = v[2], w = v[3];
    float out[4];
    for (int r = 0; r < 4; ++r) {
        out[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r] * w;
    }
    for (int r = 0; r < 4; ++r) {
        dst[r] = out[r];
    }
}

inline void transformVec4ToVec3(const float* m, float x, float y, float z, float w, float* dst)
{
    const float in[4] = {x, y, z, w};
    float out[4];
    // The four-float result goes to a local, since dst has room for only three.
    transformVec4(m, in, out);
    dst[0] = out[0];
    dst[1] = out[1];
    dst[2] = out[2];
}

#endif

inline void crossVec3(const float* a, const float* b, float* dst)
{
    // Right-handed: (1, 0, 0) cross (0, 1, 0) gives (0, 0, 1). The locals allow dst to be a or b.
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    dst[0] = x;
    dst[1] = y;
    dst[2] = z;
}

} // namespace kernels
} // namespace kite
