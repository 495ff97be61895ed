// SPDX-License-Identifier: MIT
// The trigonometric functions on angles in degrees, and their inverses giving degrees, for
// the calculator's degrees mode. This unit does not include the engine.
//
// An angle is reduced in degrees, exactly (the remainder of a division by 360 and then the
// nearest multiple of 90 taken away, neither of which rounds), to an angle between -45 and
// 45 and a quarter turn; only then is it converted to radians. So every multiple of 90 gives
// exact values (sin(180) is 0, cos(90) is 0, tan(45) is 1), and so do 30 and 45 in every
// quarter: sin(30) is 0.5 and cos(45) is sqrt(0.5), each the nearest double. A zero result
// is +0. tan and sec at odd multiples of 90, and csc and cot at multiples of 180, are
// infinite: tan(90) is inf, tan(270) -inf, cot(0) and cot(180) inf. The inverses give 30,
// 45, 60, 90 and their multiples exactly for the nearest doubles of the values these angles
// have (asin(0.5) is 30, atan(1) is 45, acos(-1) is 180, atan2(1, -1) is 135); other
// results are the radian function's times 180/pi. An infinite or NaN angle gives NaN.
#ifndef VARNEL_MATH_ANGLES_H
#define VARNEL_MATH_ANGLES_H

namespace Varnel {
namespace Math {
namespace detail {

double SinDegrees(double x);
double CosDegrees(double x);
double TanDegrees(double x);
double SecDegrees(double x);
double CscDegrees(double x);
double CotDegrees(double x);
double AsinDegrees(double v);
double AcosDegrees(double v);
double AtanDegrees(double v);
double Atan2Degrees(double y, double x);

} // namespace detail
} // namespace Math
} // namespace Varnel

#endif
