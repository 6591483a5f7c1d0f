// Maths commands (angles in degrees) and the random number generator.
#pragma once

#include <cstdint>

namespace maths {

// Degrees to radians and back, as single-precision constants.
inline constexpr float DEG_TO_RAD = 0x1.1df46ap-6f; // 0.017453292, bits 0x3C8EFA35
inline constexpr float RAD_TO_DEG = 0x1.ca5dc2p+5f; // 57.29578, bits 0x42652EE1

float sinDegrees(float degrees);
float cosDegrees(float degrees);
float tanDegrees(float degrees);
float asinDegrees(float x);
float acosDegrees(float x);
float atanDegrees(float x);
float atan2Degrees(float y, float x);
float sqr(float x);
float floorValue(float x);
float ceilValue(float x);
float expValue(float x);
float logValue(float x);
float log10Value(float x);

// Random numbers (random.cpp). The seed goes back to its default whenever the window opens.
float rnd(float from, float to);
void seedRnd(int32_t seed);
int32_t randomState();
void resetRandomSeed();

} // namespace maths
