// Maths commands. Angles are in degrees: Sin, Cos and Tan multiply their argument by the
// single-precision DEG_TO_RAD (the product rounded to single precision, as a program's own
// arithmetic would be), the inverse functions multiply their result by RAD_TO_DEG. Results are
// rounded to single precision. Nothing checks its argument: out-of-domain input gives NaN or an
// infinity.
#include "runtime/general/maths.h"

#include "platform/system/cpu.h"
#include "runtime/core/symbols.h"

#include <cmath>

namespace maths {

namespace {

// Programs run the FPU at single precision, which would cut the maths library's double-precision
// intermediate results short; each library call runs at double precision with the caller's
// control word restored afterwards.
template <typename F>
double precise(F f) {
    pf::DoublePrecision precision;
    volatile double r = f();
    return r;
}

// Stores through memory, so that the value is rounded to single precision whatever the FPU's
// precision setting.
float single(double x) {
    volatile float f = static_cast<float>(x);
    return f;
}

float radians(float degrees) {
    volatile float r = degrees * DEG_TO_RAD;
    return r;
}

} // namespace

float sinDegrees(float degrees) {
    float r = radians(degrees);
    return single(precise([r] { return std::sin(static_cast<double>(r)); }));
}

float cosDegrees(float degrees) {
    float r = radians(degrees);
    return single(precise([r] { return std::cos(static_cast<double>(r)); }));
}

float tanDegrees(float degrees) {
    float r = radians(degrees);
    return single(precise([r] { return std::tan(static_cast<double>(r)); }));
}

float asinDegrees(float x) {
    return single(precise([x] { return std::asin(static_cast<double>(x)) * RAD_TO_DEG; }));
}

float acosDegrees(float x) {
    return single(precise([x] { return std::acos(static_cast<double>(x)) * RAD_TO_DEG; }));
}

float atanDegrees(float x) {
    return single(precise([x] { return std::atan(static_cast<double>(x)) * RAD_TO_DEG; }));
}

// The angle of the point (x, y), from -180 to 180.
float atan2Degrees(float y, float x) {
    return single(precise([y, x] { return std::atan2(static_cast<double>(y), static_cast<double>(x)) * RAD_TO_DEG; }));
}

float sqr(float x) {
    return single(precise([x] { return std::sqrt(static_cast<double>(x)); }));
}

float floorValue(float x) {
    return single(std::floor(x));
}

float ceilValue(float x) {
    return single(std::ceil(x));
}

float expValue(float x) {
    return single(precise([x] { return std::exp(static_cast<double>(x)); }));
}

float logValue(float x) {
    return single(precise([x] { return std::log(static_cast<double>(x)); }));
}

float log10Value(float x) {
    return single(precise([x] { return std::log10(static_cast<double>(x)); }));
}

} // namespace maths

namespace {

void registerCommands() {
    using namespace maths;
    KV_REGISTER("#Sin#radians", sinDegrees);
    KV_REGISTER("#Cos#radians", cosDegrees);
    KV_REGISTER("#Tan#radians", tanDegrees);
    KV_REGISTER("#ASin#float", asinDegrees);
    KV_REGISTER("#ACos#float", acosDegrees);
    KV_REGISTER("#ATan#float", atanDegrees);
    KV_REGISTER("#ATan2#floata#floatb", atan2Degrees);
    KV_REGISTER("#Sqr#float", sqr);
    KV_REGISTER("#Floor#float", floorValue);
    KV_REGISTER("#Ceil#float", ceilValue);
    KV_REGISTER("#Exp#float", expValue);
    KV_REGISTER("#Log#float", logValue);
    KV_REGISTER("#Log10#float", log10Value);
}

} // namespace

extern const Module mathsModule = {.name = "maths", .registerCommands = registerCommands};
