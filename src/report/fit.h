// The numeric core of the least-squares fit: basis vectors, dot products and the
// inversion of the normal matrix. Every stored value is a float; every step is
// evaluated in double from stored floats and rounded to float when it is stored.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Each double step must be rounded to double and each float to float exactly as
// written; a compiler that keeps wider intermediates (x87) gives other results.
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "polyfit needs FLT_EVAL_METHOD 0: on 32-bit x86 build with -msse2 -mfpmath=sse"
#endif

// raise_powers: out[k] = x[k] raised to `exponent` for k < count, the float that
// pow's double result rounds to (found without pow wherever that float is
// certain). Each power depends on its own x[k] alone. A count of zero or less
// writes nothing.
void raise_powers(std::int32_t exponent, std::int32_t count, const float* x, float* out);

// power_vector: raise_powers into a vector of its own; a count of zero or less
// gives an empty vector.
std::vector<float> power_vector(std::int32_t exponent, std::int32_t count, const float* x);

// dot_product: the sum over k = 0 .. count-1 of a[k]*b[k]. The sum starts at +0.0
// in a float, and each step adds the exact product in double and rounds the new
// sum to float, in ascending k. A count of zero or less gives +0.0.
float dot_product(const float* a, const float* b, std::int32_t count);

// invert_matrix: the inverse of the row-major matrix of `order` x `order` floats,
// by Gauss-Jordan elimination on [matrix | I]. A zero pivot is replaced by rotating
// the rows below it upwards; there is no pivot search and no tolerance. Gives no
// value when some stage has only zeros at and below its pivot. The input is left
// unchanged; an order of zero gives an empty matrix, a negative order no value.
std::optional<std::vector<float>> invert_matrix(std::int32_t order, const float* matrix);

// InversionStep: the working matrix [matrix | I] of invert_matrix_traced after
// one pivot step: a forward step at `pivot` (its row brought up by `rotations`
// rotations, divided by its pivot, and subtracted from the rows below), or a
// backward step (`backward`: subtracted from the rows above). `cells` holds
// `order` rows of 2*order floats and is valid during the observer's call only.
struct InversionStep {
    bool backward;
    std::int32_t pivot;
    std::int32_t rotations;
    std::int32_t order;
    const float* cells;
};

// An observer of the inversion's steps, called with the caller's `context`.
using InversionObserver = void (*)(const InversionStep& step, void* context);

// invert_matrix_traced: invert_matrix, the same code with the same arithmetic,
// calling `observe` (when not null) after every forward step and every backward
// step at pivots 1 .. order-1, in the order they are made: 2*order - 1 calls for
// an inverse, fewer where a stage has no pivot.
std::optional<std::vector<float>> invert_matrix_traced(std::int32_t order, const float* matrix,
                                                       InversionObserver observe, void* context);

// accumulate_normal_equations: A[p][q] = dot_product(basis[p], basis[q], count) for
// every p, q below `terms`, and B[p] = dot_product(f, basis[p], count), in a single
// pass over the points. Each entry keeps its own float running sum in ascending k,
// so every value equals the one dot_product gives. A is row-major, terms x terms;
// its lower triangle is the mirror of the upper one.
void accumulate_normal_equations(const float* const* basis, std::int32_t terms, const float* f,
                                 std::int32_t count, float* A, float* B);

// accumulate_normal_equations_plain: the same values, one running sum at a time;
// accumulate_normal_equations sums two at a time in vector lanes where the
// processor has them, and this in every other build.
void accumulate_normal_equations_plain(const float* const* basis, std::int32_t terms,
                                       const float* f, std::int32_t count, float* A, float* B);

// accumulate_normal_equations_raised: accumulate_normal_equations for the basis
// vectors x^0 .. x^(terms-1) as raise_powers gives them, raised a block of points
// at a time and never stored whole: the same values, in a few kilobytes in place
// of `terms` vectors of `count` floats.
void accumulate_normal_equations_raised(const float* x, std::int32_t terms, const float* f,
                                        std::int32_t count, float* A, float* B);

// count_distinct: how many different values `values` holds, counting +0.0 and -0.0
// as one, but no more than `limit`: the scan stops once it has seen that many.
std::size_t count_distinct(const float* values, std::int32_t count, std::size_t limit);

// The normal equations and coefficients of a run, computed as the report computes
// them but without writing anything.
struct ProgramFit {
    std::vector<float> A;  // row-major, (m + 1) x (m + 1)
    std::vector<float> B;
    std::vector<float> C;  // empty where the report ends without coefficients
};

// program_fit: A, B and C of the report for the n points (x[k], f[k]) and degree
// m. C stays empty where the report has none: fewer distinct abscissas than
// m + 1, or A not invertible in single precision. Throws std::bad_alloc when the
// storage cannot be had.
ProgramFit program_fit(std::int32_t n, const float* x, const float* f, std::int32_t m);
