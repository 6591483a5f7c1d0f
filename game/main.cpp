// The standalone game: the runtime with one compiled program carried inside the executable.
#include <korva/runtime.h>

int main() {
    kvWinMain();
}
