// korva: the command-line tool of the Korva Basic runtime.
//
//   korva run [--fullscreen] [--trace] IMAGE   run a program under a console debugger
//   korva symbols                              list the command set in enumeration order
//   korva image -o IMAGE OBJ...                make a ProgramImage from i386 ELF objects
//   korva image --extract -o IMAGE GAME.EXE    write out the program a Windows executable carries
//   korva bundle -o GAME IMAGE                 make a standalone game carrying IMAGE
//
// Wherever a program is read (run, bundle), a Windows executable made by the compiler for
// Windows will do as well as a ProgramImage: the program it carries is taken out of it.
#include "runtime/core/linker.h"
#include "tools/elfimage.h"
#include "tools/peimage.h"

#include "platform/system/resource.h"

#include <korva/runtime.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

enum Exit { EXIT_OK = 0, EXIT_USAGE = 1, EXIT_RUNTIME_ERROR = 2, EXIT_NO_RUNTIME = 3, EXIT_LINK = 4 };

int usage() {
    fprintf(stderr, "usage:\n"
                    "  korva run [--fullscreen] [--trace] IMAGE\n"
                    "  korva symbols\n"
                    "  korva image -o IMAGE OBJ...\n"
                    "  korva image --extract -o IMAGE GAME.EXE\n"
                    "  korva bundle -o GAME IMAGE\n");
    return EXIT_USAGE;
}

std::string ownDirectory() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    path[n] = 0;
    std::string p(path);
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

bool readFile(const std::string &name, std::vector<uint8_t> &bytes) {
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool writeFile(const std::string &name, const std::vector<uint8_t> &bytes, bool executable) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        return false;
    return !executable || chmod(name.c_str(), 0755) == 0;
}

// Reads a program: a ProgramImage, or the one a Windows executable carries (told apart by content).
bool readProgram(const std::string &name, std::vector<uint8_t> &image) {
    std::vector<uint8_t> bytes;
    if (!readFile(name, bytes)) {
        fprintf(stderr, "korva: cannot read %s\n", name.c_str());
        return false;
    }
    if (!korva::isWindowsExecutable(bytes)) {
        image = std::move(bytes);
        return true;
    }
    std::string error;
    if (!korva::extractProgram(bytes, image, error)) {
        fprintf(stderr, "korva: %s: %s\n", name.c_str(), error.c_str());
        return false;
    }
    return true;
}

Runtime *loadRuntime() {
    std::string lib = ownDirectory() + "/libkorvaruntime.so";
    void *handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        fprintf(stderr, "korva: cannot load the runtime: %s\n", dlerror());
        return nullptr;
    }
    auto get = reinterpret_cast<Runtime *(*)()>(dlsym(handle, "runtimeGetRuntime"));
    if (!get) {
        fprintf(stderr, "korva: %s does not export runtimeGetRuntime\n", lib.c_str());
        return nullptr;
    }
    return get();
}

// The development host's debugger: reports errors on stderr and, with --trace, every debug hook
// on stdout.
class ConsoleDebugger final : public Debugger {
public:
    explicit ConsoleDebugger(bool trace) : trace(trace) {
    }

    bool initFailed = false;
    bool errorShown = false;

    void *window() override {
        return nullptr;
    }
    void running() override {
    }
    void stopped() override {
    }
    bool filterMessage(const KvMessage *) override {
        return false;
    }
    void debugStmt(int32_t a, int32_t b) override {
        if (trace)
            printf("debugStmt %d %d\n", a, b);
    }
    void debugEnter(int32_t a, int32_t b, int32_t c) override {
        if (trace)
            printf("debugEnter %d %d %d\n", a, b, c);
    }
    void debugLeave() override {
        if (trace)
            printf("debugLeave\n");
    }
    void showError(const char *text) override {
        fflush(stdout);
        if (strcmp(text, "Error initializing program") == 0)
            initFailed = true;
        else
            errorShown = true;
        fprintf(stderr, "%s\n", text);
        fflush(stderr);
    }

private:
    bool trace;
};

int runCommand(int argc, char **argv) {
    bool fullScreen = false, trace = false;
    const char *imageFile = nullptr;
    for (int i = 0; i < argc; ++i) {
        if (strcmp(argv[i], "--fullscreen") == 0)
            fullScreen = true;
        else if (strcmp(argv[i], "--trace") == 0)
            trace = true;
        else if (!imageFile && argv[i][0] != '-')
            imageFile = argv[i];
        else
            return usage();
    }
    if (!imageFile)
        return usage();
    setvbuf(stdout, nullptr, _IOLBF, 0);

    Runtime *runtime = loadRuntime();
    if (!runtime)
        return EXIT_NO_RUNTIME;
    runtime->startup(nullptr);

    std::vector<uint8_t> image;
    if (!readProgram(imageFile, image))
        return EXIT_LINK;
    linker::Result linked = linker::link(image.data(), image.size(), linker::runtimeLinkTable(*runtime));
    if (linked.status == linker::Result::BadImage) {
        fprintf(stderr, "korva: %s is not a valid program image: %s\n", imageFile, linked.detail.c_str());
        return EXIT_LINK;
    }
    if (linked.status == linker::Result::Unresolved) {
        fprintf(stderr, "Can't find symbol: %s\n", linked.detail.c_str());
        return EXIT_LINK;
    }

    ConsoleDebugger debugger(trace);
    runtime->execute(reinterpret_cast<KvEntry>(linked.entry), &debugger, fullScreen);
    runtime->shutdown();
    fflush(stdout);
    if (debugger.initFailed)
        return EXIT_NO_RUNTIME;
    return debugger.errorShown ? EXIT_RUNTIME_ERROR : EXIT_OK;
}

int symbolsCommand() {
    Runtime *runtime = loadRuntime();
    if (!runtime)
        return EXIT_NO_RUNTIME;
    while (const char *sym = runtime->nextSym())
        printf("%s\n", sym);
    return EXIT_OK;
}

// Parses "-o OUT INPUT..." into out and inputs.
bool outputAndInputs(int argc, char **argv, std::string &out, std::vector<std::string> &inputs) {
    for (int i = 0; i < argc; ++i) {
        if (strcmp(argv[i], "-o") == 0 && i + 1 < argc)
            out = argv[++i];
        else
            inputs.push_back(argv[i]);
    }
    return !out.empty() && !inputs.empty();
}

int extractCommand(int argc, char **argv) {
    std::string out;
    std::vector<std::string> inputs;
    if (!outputAndInputs(argc, argv, out, inputs) || inputs.size() != 1)
        return usage();
    std::vector<uint8_t> file, image;
    if (!readFile(inputs[0], file)) {
        fprintf(stderr, "korva: cannot read %s\n", inputs[0].c_str());
        return EXIT_USAGE;
    }
    std::string error;
    if (!korva::extractProgram(file, image, error)) {
        fprintf(stderr, "korva: %s: %s\n", inputs[0].c_str(), error.c_str());
        return EXIT_USAGE;
    }
    if (!writeFile(out, image, false)) {
        fprintf(stderr, "korva: cannot write %s\n", out.c_str());
        return EXIT_USAGE;
    }
    return EXIT_OK;
}

int imageCommand(int argc, char **argv) {
    if (argc > 0 && strcmp(argv[0], "--extract") == 0)
        return extractCommand(argc - 1, argv + 1);
    std::string out;
    std::vector<std::string> inputs;
    if (!outputAndInputs(argc, argv, out, inputs))
        return usage();
    std::vector<korva::ObjectFile> objects;
    for (const std::string &name : inputs) {
        korva::ObjectFile obj{name, {}};
        if (!readFile(name, obj.bytes)) {
            fprintf(stderr, "korva: cannot read %s\n", name.c_str());
            return EXIT_USAGE;
        }
        objects.push_back(std::move(obj));
    }
    std::vector<uint8_t> image;
    std::string error;
    if (!korva::buildProgramImage(objects, image, error)) {
        fprintf(stderr, "korva: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    if (!writeFile(out, image, false)) {
        fprintf(stderr, "korva: cannot write %s\n", out.c_str());
        return EXIT_USAGE;
    }
    return EXIT_OK;
}

int bundleCommand(int argc, char **argv) {
    std::string out;
    std::vector<std::string> inputs;
    if (!outputAndInputs(argc, argv, out, inputs) || inputs.size() != 1)
        return usage();
    std::string game = ownDirectory() + "/korva-game";
    std::vector<uint8_t> executable, image;
    if (!readFile(game, executable)) {
        fprintf(stderr, "korva: cannot read the standalone game %s\n", game.c_str());
        return EXIT_USAGE;
    }
    if (!readProgram(inputs[0], image))
        return EXIT_USAGE;
    pf::appendResource(executable, 1111, pf::RESOURCE_RCDATA, image);
    if (!writeFile(out, executable, true)) {
        fprintf(stderr, "korva: cannot write %s\n", out.c_str());
        return EXIT_USAGE;
    }
    return EXIT_OK;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2)
        return usage();
    std::string command = argv[1];
    if (command == "run")
        return runCommand(argc - 2, argv + 2);
    if (command == "symbols")
        return argc == 2 ? symbolsCommand() : usage();
    if (command == "image")
        return imageCommand(argc - 2, argv + 2);
    if (command == "bundle")
        return bundleCommand(argc - 2, argv + 2);
    return usage();
}
