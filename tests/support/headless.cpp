// Test programs run headless unless their environment names other drivers: SDL's dummy video and
// audio drivers, for them and for the programs they start. Tests of real windows remove the video
// driver for the programs they run on the X server.
#include <cstdlib>

namespace {

struct Headless {
    Headless() {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
    }
} headless;

} // namespace
