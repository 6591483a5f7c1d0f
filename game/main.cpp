// The standalone game: the runtime with one compiled program carried inside the executable. It
// runs full screen; `--windowed` runs it in a window instead.
#include <korva/runtime.h>

#include <cstring>

int main(int argc, char **argv) {
    kvGameMain(argc > 1 && std::strcmp(argv[1], "--windowed") == 0);
}
