#pragma once
// Solves a symmetric 4 x 4 system in closed form: the adjugate from the
// twelve 2 x 2 minors of the upper and lower row pairs, one division by the
// determinant. No square roots and no chain of divisions, so the tank's
// per-sample tension solve stays short.

namespace brunmoor::dsp {

// The part of the solve of M x = y that depends on M alone: the ten
// distinct entries of the adjugate (symmetric as M is) and 1 / det. ok is
// false where the solve refuses: the determinant not above 1e-14 times the
// product of the diagonal (or not a number), which is where a factorisation
// would also give up. Only the lower triangle of M (M[i][j], j <= i) is read.
struct Symmetric4x4Factor {
    double b00 = 0.0, b01 = 0.0, b02 = 0.0, b03 = 0.0, b11 = 0.0, b12 = 0.0, b13 = 0.0, b22 = 0.0, b23 = 0.0,
           b33 = 0.0;
    double inv = 0.0;
    bool ok = false;
};

[[gnu::always_inline]] inline Symmetric4x4Factor factorSymmetric4x4(const double M[4][4]) {
    const double a00 = M[0][0], a10 = M[1][0], a11 = M[1][1], a20 = M[2][0], a21 = M[2][1], a22 = M[2][2];
    const double a30 = M[3][0], a31 = M[3][1], a32 = M[3][2], a33 = M[3][3];
    // Minors of rows 0, 1 (s) and rows 2, 3 (c) over the column pairs.
    const double s0 = a00 * a11 - a10 * a10;
    const double s1 = a00 * a21 - a10 * a20;
    const double s2 = a00 * a31 - a10 * a30;
    const double s3 = a10 * a21 - a11 * a20;
    const double s4 = a10 * a31 - a11 * a30;
    const double s5 = a20 * a31 - a21 * a30;
    const double c5 = a22 * a33 - a32 * a32;
    const double c4 = a21 * a33 - a31 * a32;
    const double c3 = a21 * a32 - a31 * a22;
    const double c2 = a20 * a33 - a30 * a32;
    const double c1 = a20 * a32 - a30 * a22;
    const double c0 = a20 * a31 - a30 * a21;
    const double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    Symmetric4x4Factor f;
    if (!(det > 1e-14 * a00 * a11 * a22 * a33)) return f;
    f.ok = true;
    f.inv = 1.0 / det;
    f.b00 = a11 * c5 - a21 * c4 + a31 * c3;
    f.b01 = -a10 * c5 + a21 * c2 - a31 * c1;
    f.b02 = a10 * c4 - a11 * c2 + a31 * c0;
    f.b03 = -a10 * c3 + a11 * c1 - a21 * c0;
    f.b11 = a00 * c5 - a20 * c2 + a30 * c1;
    f.b12 = -a00 * c4 + a10 * c2 - a30 * c0;
    f.b13 = a00 * c3 - a10 * c1 + a20 * c0;
    f.b22 = a30 * s4 - a31 * s2 + a33 * s0;
    f.b23 = -a20 * s4 + a21 * s2 - a32 * s0;
    f.b33 = a20 * s3 - a21 * s1 + a22 * s0;
    return f;
}

// x = adj(M) y / det from a factor that is ok.
[[gnu::always_inline]] inline void applySymmetric4x4(const Symmetric4x4Factor& f, const double y[4], double x[4]) {
    x[0] = (f.b00 * y[0] + f.b01 * y[1] + f.b02 * y[2] + f.b03 * y[3]) * f.inv;
    x[1] = (f.b01 * y[0] + f.b11 * y[1] + f.b12 * y[2] + f.b13 * y[3]) * f.inv;
    x[2] = (f.b02 * y[0] + f.b12 * y[1] + f.b22 * y[2] + f.b23 * y[3]) * f.inv;
    x[3] = (f.b03 * y[0] + f.b13 * y[1] + f.b23 * y[2] + f.b33 * y[3]) * f.inv;
}

// M x = y for a symmetric positive definite M (only its lower triangle is
// read). Returns false and leaves x untouched where the factor is not ok.
[[gnu::always_inline]] inline bool solveSymmetric4x4(const double M[4][4], const double y[4], double x[4]) {
    const Symmetric4x4Factor f = factorSymmetric4x4(M);
    if (!f.ok) return false;
    applySymmetric4x4(f, y, x);
    return true;
}

}  // namespace brunmoor::dsp
