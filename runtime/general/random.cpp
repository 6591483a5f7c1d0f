// Random numbers.
//
// The generator is Park and Miller's minimal standard (multiplier 48271, modulus 2^31 - 1),
// computed with Schrage's method so that no intermediate value leaves 32 bits. Its state is one
// integer for the whole program, set to 0x1234 whenever the window opens, so a program
// that never seeds it sees the same sequence on every run.
#include "runtime/general/maths.h"

#include "runtime/core/symbols.h"

namespace {

constexpr int32_t MODULUS = 2147483647; // 2^31 - 1
constexpr int32_t MULTIPLIER = 48271;
constexpr int32_t QUOTIENT = MODULUS / MULTIPLIER;  // 44488
constexpr int32_t REMAINDER = MODULUS % MULTIPLIER; // 3399
constexpr int32_t DEFAULT_SEED = 0x1234;

// The single-precision float nearest to 1/65535 (bits 0x37800080, 65537 * 2^-32).
constexpr float ONE_IN_65535 = 0x1.0001p-16f;

int32_t state = DEFAULT_SEED;

// Rounds through memory, so that each step is a single-precision operation whatever the FPU's
// precision setting.
float single(float x) {
    volatile float f = x;
    return f;
}

} // namespace

namespace maths {

// A value from `from` to `to`: exactly `from` when the draw is 0, `to` up to rounding when it is
// 65535. `from` may be the larger one.
float rnd(float from, float to) {
    state = MULTIPLIER * (state % QUOTIENT) - REMAINDER * (state / QUOTIENT);
    if (state < 0)
        state += MODULUS;
    int32_t k = state & 0xFFFF;
    float span = single(to - from);
    float scaled = single(span * static_cast<float>(k));
    float fraction = single(scaled * ONE_IN_65535);
    return single(from + fraction);
}

// Only the low 16 bits of the seed count; a seed of 0 there would stop the generator at 0.
void seedRnd(int32_t seed) {
    state = seed & 0xFFFF;
    if (state == 0)
        state = 1;
}

int32_t randomState() {
    return state;
}

void resetRandomSeed() {
    state = DEFAULT_SEED;
}

} // namespace maths

namespace {

bool randomOpen() {
    maths::resetRandomSeed();
    return true;
}

void registerCommands() {
    KV_REGISTER("#Rnd#from#to=0", maths::rnd);
    KV_REGISTER("SeedRnd%seed", maths::seedRnd);
}

} // namespace

extern const Module randomModule = {
    .name = "random numbers",
    .registerCommands = registerCommands,
    .open = randomOpen,
};
