// The standalone game: the runtime with one compiled program carried inside the executable. It
// runs full screen; `--windowed` runs it in a window instead.
//
// The game runs in the folder of its executable: the files it names relative to itself (pictures,
// sounds, levels, the scores it writes) are those shipped beside it, wherever it is started from
// (a terminal elsewhere, a file manager, a desktop entry).
#include "platform/files/files.h"

#include <korva/runtime.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char **argv) {
    std::string folder = pf::besideExecutable("");
    if (!folder.empty() && chdir(folder.c_str()) != 0)
        fprintf(stderr, "%s: cannot run in the folder %s: %s\n", argv[0], folder.c_str(), strerror(errno));
    kvGameMain(argc > 1 && std::strcmp(argv[1], "--windowed") == 0);
}
