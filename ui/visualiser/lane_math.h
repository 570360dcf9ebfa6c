#pragma once
// exp, sin, cos and atan2 for the visualiser's vector number types, written
// once over the type. Cody-Waite range reduction and the minimax polynomials
// of the Cephes single-precision library: about 1e-7 relative for exp, 1e-7
// absolute for sin and cos (arguments up to a few thousand radians) and
// 1e-7 rad for atan2, far inside one 8-bit step of the C library's values.
// The type provides + - * /, comparisons, sel, vmin, vmax, vabs, vfloor,
// vfma(a, b, c) = a * b + c, vpow2i(n) = 2^n for whole n in -126..127,
// vnearest(x) (x rounded to a whole number, |x| < 2^31) and vquadrant(q)
// (q mod 4 for a whole q, as 0..3).

namespace brunmoor::ui::shading {

template <class V>
inline V fastExp(V x) {
    x = vmin(vmax(x, V(-87.3f)), V(88.0f));
    const V n = vnearest(x * V(1.44269504088896341f));
    V r = x - n * V(0.693359375f);
    r = r - n * V(-2.12194440e-4f);
    V p = V(1.9875691500e-4f);
    p = vfma(p, r, V(1.3981999507e-3f));
    p = vfma(p, r, V(8.3334519073e-3f));
    p = vfma(p, r, V(4.1665795894e-2f));
    p = vfma(p, r, V(1.6666665459e-1f));
    p = vfma(p, r, V(5.0000001201e-1f));
    p = vfma(p, r * r, r + V(1.0f));
    return p * vpow2i(n);
}

// sin and cos of x: x = q pi/2 + r with |r| <= pi/4, the quadrant q mod 4
// choosing between the two polynomials and their signs.
template <class V>
inline void fastSinCosParts(V x, V& sinR, V& cosR, V& quadrant) {
    const V q = vnearest(x * V(0.636619772367581343f));
    V r = x - q * V(1.5703125f);
    r = r - q * V(4.837512969970703125e-4f);
    r = r - q * V(7.54978995489188216e-8f);
    const V z = r * r;
    V s = V(-1.9515295891e-4f);
    s = vfma(s, z, V(8.3321608736e-3f));
    s = vfma(s, z, V(-1.6666654611e-1f));
    sinR = vfma(s * z, r, r);
    V c = V(2.443315711809948e-5f);
    c = vfma(c, z, V(-1.388731625493765e-3f));
    c = vfma(c, z, V(4.166664568298827e-2f));
    cosR = vfma(c * z, z, vfma(V(-0.5f), z, V(1.0f)));
    quadrant = vquadrant(q);
}

template <class V>
inline V fastSin(V x) {
    V s, c, k;
    fastSinCosParts(x, s, c, k);
    const V v = sel(either(k == V(1.0f), k == V(3.0f)), c, s);
    return sel(k >= V(2.0f), V(0.0f) - v, v);
}

template <class V>
inline void fastSinCos(V x, V& sinX, V& cosX) {
    V s, c, k;
    fastSinCosParts(x, s, c, k);
    const auto odd = either(k == V(1.0f), k == V(3.0f));
    const V sv = sel(odd, c, s);
    const V cv = sel(odd, s, c);
    sinX = sel(k >= V(2.0f), V(0.0f) - sv, sv);
    cosX = sel(either(k == V(1.0f), k == V(2.0f)), V(0.0f) - cv, cv);
}

template <class V>
inline V fastAtan2(V y, V x) {
    constexpr float kPi = 3.14159265358979f;
    const V ax = vabs(x), ay = vabs(y);
    const V hi = vmax(ax, ay), lo = vmin(ax, ay);
    const V a = lo / vmax(hi, V(1e-30f));
    const auto reduce = a > V(0.414213562373095f);
    const V t = sel(reduce, (a - V(1.0f)) / (a + V(1.0f)), a);
    const V z = t * t;
    V p = V(8.05374449538e-2f);
    p = vfma(p, z, V(-1.38776856032e-1f));
    p = vfma(p, z, V(1.99777106478e-1f));
    p = vfma(p, z, V(-3.33329491539e-1f));
    V r = vfma(p * z, t, t) + sel(reduce, V(kPi / 4.0f), V(0.0f));
    r = sel(ay > ax, V(kPi / 2.0f) - r, r);
    r = sel(x < V(0.0f), V(kPi) - r, r);
    return sel(y < V(0.0f), V(0.0f) - r, r);
}

}  // namespace brunmoor::ui::shading
