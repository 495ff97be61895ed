// SPDX-License-Identifier: MIT
// The trigonometric functions in degrees (Angles.h).
#include "Angles.h"

#include <cmath>
#include <limits>

namespace Varnel {
namespace Math {
namespace detail {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadiansPerDegree = kPi / 180;
constexpr double kDegreesPerRadian = 180 / kPi;
// The nearest doubles of sqrt(1/2), sqrt(3)/2, sqrt(3) and 1/sqrt(3).
constexpr double kSqrtHalf = 0.70710678118654752440;
constexpr double kHalfSqrt3 = 0.86602540378443864676;
constexpr double kSqrt3 = 1.7320508075688772935;
constexpr double kInverseSqrt3 = 0.57735026918962576451;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// x as t + 90 * quarter degrees, t in [-45, 45] and quarter in 0..3; false for an infinite
// or NaN x. fmod is exact, and so is r - 90 * n: the two lie within a factor of two of
// each other wherever n is not 0.
bool Reduce(double x, double* t, int* quarter) {
    if (!std::isfinite(x))
        return false;
    const double r = std::fmod(x, 360.0); // in (-360, 360), exact
    const double n = std::nearbyint(r / 90.0);
    *t = n == 0 ? r : r - 90.0 * n;
    *quarter = static_cast<int>(n) & 3;
    return true;
}

// sin, cos and tan of t degrees, t in [-45, 45].
double SinSmall(double t) {
    const double size = std::fabs(t);
    if (size == 0)
        return 0.0;
    if (size == 30)
        return std::copysign(0.5, t);
    if (size == 45)
        return std::copysign(kSqrtHalf, t);
    return std::sin(t * kRadiansPerDegree);
}

double CosSmall(double t) {
    const double size = std::fabs(t);
    if (size == 0)
        return 1.0;
    if (size == 30)
        return kHalfSqrt3;
    if (size == 45)
        return kSqrtHalf;
    return std::cos(t * kRadiansPerDegree);
}

double TanSmall(double t) {
    const double size = std::fabs(t);
    if (size == 0)
        return 0.0;
    if (size == 30)
        return std::copysign(kInverseSqrt3, t);
    if (size == 45)
        return std::copysign(1.0, t);
    return std::tan(t * kRadiansPerDegree);
}

double CotSmall(double t) {
    const double size = std::fabs(t);
    if (size == 30)
        return std::copysign(kSqrt3, t);
    if (size == 45)
        return std::copysign(1.0, t);
    return 1.0 / std::tan(t * kRadiansPerDegree);
}

// Whether v is, up to its sign, the given value; sets *negative.
bool Is(double v, double value, bool* negative) {
    *negative = std::signbit(v);
    return std::fabs(v) == value;
}

} // namespace

double SinDegrees(double x) {
    double t = 0;
    int quarter = 0;
    if (!Reduce(x, &t, &quarter))
        return kNaN;
    const double s = quarter == 0   ? SinSmall(t)
                     : quarter == 1 ? CosSmall(t)
                     : quarter == 2 ? -SinSmall(t)
                                    : -CosSmall(t);
    return s + 0.0; // -0 as 0
}

double CosDegrees(double x) {
    double t = 0;
    int quarter = 0;
    if (!Reduce(x, &t, &quarter))
        return kNaN;
    const double c = quarter == 0   ? CosSmall(t)
                     : quarter == 1 ? -SinSmall(t)
                     : quarter == 2 ? -CosSmall(t)
                                    : SinSmall(t);
    return c + 0.0;
}

double TanDegrees(double x) {
    double t = 0;
    int quarter = 0;
    if (!Reduce(x, &t, &quarter))
        return kNaN;
    if ((quarter & 1) == 0)
        return TanSmall(t) + 0.0;
    // tan(t + 90) = -cot(t); at t = 0 the sign of the infinity is that of the sine.
    if (t == 0)
        return quarter == 1 ? kInf : -kInf;
    return -CotSmall(t);
}

double SecDegrees(double x) {
    return 1.0 / CosDegrees(x);
}

double CscDegrees(double x) {
    return 1.0 / SinDegrees(x);
}

double CotDegrees(double x) {
    double t = 0;
    int quarter = 0;
    if (!Reduce(x, &t, &quarter))
        return kNaN;
    if ((quarter & 1) != 0)
        return -TanSmall(t) + 0.0; // cot(t + 90) = -tan(t)
    return t == 0 ? kInf : CotSmall(t);
}

double AsinDegrees(double v) {
    bool negative = false;
    double angle = 0;
    if (v == 0)
        return v;
    if (Is(v, 0.5, &negative))
        angle = 30;
    else if (Is(v, kSqrtHalf, &negative))
        angle = 45;
    else if (Is(v, kHalfSqrt3, &negative))
        angle = 60;
    else if (Is(v, 1.0, &negative))
        angle = 90;
    else
        return std::asin(v) * kDegreesPerRadian;
    return negative ? -angle : angle;
}

double AcosDegrees(double v) {
    bool negative = false;
    double angle = 0;
    if (v == 0)
        return 90;
    if (Is(v, kHalfSqrt3, &negative))
        angle = 30;
    else if (Is(v, kSqrtHalf, &negative))
        angle = 45;
    else if (Is(v, 0.5, &negative))
        angle = 60;
    else if (Is(v, 1.0, &negative))
        angle = 0;
    else
        return std::acos(v) * kDegreesPerRadian;
    return negative ? 180 - angle : angle;
}

double AtanDegrees(double v) {
    bool negative = false;
    double angle = 0;
    if (v == 0)
        return v;
    if (Is(v, kInverseSqrt3, &negative))
        angle = 30;
    else if (Is(v, 1.0, &negative))
        angle = 45;
    else if (Is(v, kSqrt3, &negative))
        angle = 60;
    else if (Is(v, kInf, &negative))
        angle = 90;
    else
        return std::atan(v) * kDegreesPerRadian;
    return negative ? -angle : angle;
}

double Atan2Degrees(double y, double x) {
    if (std::isnan(y) || std::isnan(x))
        return kNaN;
    // On an axis or a diagonal the angle is exact; the signs say which.
    double angle = -1;
    if (y == 0 || (std::isinf(x) && std::isfinite(y)))
        angle = std::signbit(x) ? 180 : 0;
    else if (x == 0 || (std::isinf(y) && std::isfinite(x)))
        angle = 90;
    else if (std::fabs(y) == std::fabs(x))
        angle = std::signbit(x) ? 135 : 45;
    if (angle < 0)
        return std::atan2(y, x) * kDegreesPerRadian;
    return std::copysign(angle, y);
}

} // namespace detail
} // namespace Math
} // namespace Varnel
