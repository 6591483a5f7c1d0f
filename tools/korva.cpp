// korva: the command-line tool of Korva Basic: the compiler and the runtime's development host.
//
//   korva build [-o IMAGE] [--debug] FILE.kb     compile a source into a ProgramImage (FILE.kvi)
//   korva run [--fullscreen] [--trace] [--stdio] [--fixed-window] PROGRAM
//                                                run a program under a console debugger
//   korva run --debug FILE.kb                    run a source under the source-level debugger
//   korva bundle [--debug] -o GAME PROGRAM       make a standalone game carrying the program
//   korva bundle [--debug] -o DIR/ PROGRAM       make a game folder: the game, its files, lib/
//   korva symbols                                list the command set in enumeration order
//   korva image -o IMAGE OBJ...                  make a ProgramImage from i386 ELF objects
//   korva image --extract -o IMAGE GAME.EXE      write out the program a Windows executable carries
//   korva help [NAME...]                         the command reference: the areas, or NAME's entry
//   korva lsp                                    the language server, for editors (over stdio)
//
// A PROGRAM is a Korva Basic source (told apart by its .kb extension, in any case), a
// ProgramImage, or a Windows executable that carries a program image as resource 1111 (the
// program is taken out of it). `run` compiles a source with debug hooks, runs it in the source's folder
// and names the source file and line of a runtime error; `build` and `bundle` leave the hooks out
// unless --debug asks for them. `run` fits its window to a windowed game and names it after the
// program's file until the program gives it a title; --fixed-window keeps the runtime's 320 x 320
// window, over which the picture is stretched.
#include "compiler/compiler.h"
#include "runtime/core/linker.h"
#include "tools/debugger.h"
#include "tools/elfimage.h"
#include "tools/game_folder.h"
#include "tools/help.h"
#include "tools/lsp/server.h"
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

enum Exit { EXIT_OK = 0, EXIT_USAGE = 1, EXIT_COMPILE = 1, EXIT_RUNTIME_ERROR = 2, EXIT_NO_RUNTIME = 3, EXIT_LINK = 4 };

int usage() {
    fprintf(stderr, "usage:\n"
                    "  korva build [-o IMAGE] [--debug] FILE.kb\n"
                    "  korva run [--fullscreen] [--trace] [--stdio] [--fixed-window] PROGRAM\n"
                    "  korva run [--fullscreen] --debug FILE.kb\n"
                    "  korva bundle [--debug] -o GAME|DIR/ PROGRAM\n"
                    "  korva symbols\n"
                    "  korva image -o IMAGE OBJ...\n"
                    "  korva image --extract -o IMAGE GAME.EXE\n"
                    "  korva help [NAME...]\n"
                    "  korva lsp\n"
                    "PROGRAM: a source FILE.kb, a ProgramImage or a Windows executable\n");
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

// A Korva Basic source, by its extension ".kb" in any case.
bool isSource(const std::string &name) {
    if (name.size() < 3)
        return false;
    std::string ext = name.substr(name.size() - 3);
    return ext[0] == '.' && (ext[1] == 'k' || ext[1] == 'K') && (ext[2] == 'b' || ext[2] == 'B');
}

// The folder part of a path ("" for a bare file name).
std::string folderOf(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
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

// The runtime library's routines that post a message to its window's loop and set the host's
// options (see runtime.h).
void (*runtimePostMessage)(const KvMessage *) = nullptr;
void (*runtimeSetHostOptions)(const KvHostOptions *) = nullptr;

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
    runtimePostMessage = reinterpret_cast<void (*)(const KvMessage *)>(dlsym(handle, "kvPostMessage"));
    runtimeSetHostOptions = reinterpret_cast<void (*)(const KvHostOptions *)>(dlsym(handle, "kvSetHostOptions"));
    return get();
}

// The loaded runtime with its symbols, enumerated once: they give both the compiler's command set
// and the linker's table.
struct LoadedRuntime {
    Runtime *runtime = nullptr;
    std::vector<std::pair<std::string, uint32_t>> symbols;

    kc::CommandSet commands() const {
        std::vector<std::string> names;
        names.reserve(symbols.size());
        for (const auto &sym : symbols)
            names.push_back(sym.first);
        return kc::CommandSet::fromSymbols(names);
    }
};

bool loadRuntimeSymbols(LoadedRuntime &loaded) {
    loaded.runtime = loadRuntime();
    if (!loaded.runtime)
        return false;
    loaded.symbols = linker::runtimeSymbols(*loaded.runtime);
    return true;
}

// Compiles a source; on failure every error line goes to stderr and false is returned.
bool compileSource(const std::string &file, const LoadedRuntime &loaded, bool debugHooks, kc::CompileResult &result) {
    result = kc::compile(file, loaded.commands(), kc::CompileOptions{.debugHooks = debugHooks});
    for (const std::string &error : result.errors)
        fprintf(stderr, "%s\n", error.c_str());
    return result.ok;
}

// The development host's debugger: reports errors on stderr and, with --trace, every debug hook
// on stdout. For a program compiled here it follows the debug hooks (a stack of frames, each with
// its current statement) and names the statement's file and line in a runtime error.
class ConsoleDebugger final : public Debugger {
public:
    // `debug` (may be null) says what the hooks' file numbers mean; it must outlive the run.
    ConsoleDebugger(bool trace, const kc::DebugInfo *debug) : trace(trace), debug(debug) {
        frames.push_back({});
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
    // _kvDebugStmt(file, line): the innermost frame's current statement.
    void debugStmt(int32_t a, int32_t b) override {
        if (trace)
            printf("debugStmt %d %d\n", a, b);
        // A program's own DebugStmt report (a number that names none of its files) is no statement.
        if (debug && (a < 0 || static_cast<size_t>(a) >= debug->files.size()))
            return;
        frames.back() = {a, b};
    }
    // _kvDebugEnter(function, file, line of its header): a new frame.
    void debugEnter(int32_t a, int32_t b, int32_t c) override {
        if (trace)
            printf("debugEnter %d %d %d\n", a, b, c);
        frames.push_back({b, c});
    }
    // _kvDebugLeave(): back to the caller's frame, where the calling statement is current again.
    void debugLeave() override {
        if (trace)
            printf("debugLeave\n");
        if (frames.size() > 1)
            frames.pop_back();
    }
    void showError(const char *text) override {
        fflush(stdout);
        if (strcmp(text, "Error initializing program") == 0) {
            initFailed = true;
            fprintf(stderr, "%s\n", text);
        } else {
            errorShown = true;
            fprintf(stderr, "%s%s\n", place().c_str(), text);
        }
        fflush(stderr);
    }

private:
    struct Frame {
        int32_t file = -1, line = 0;
    };

    // "file:line: " of the current statement, or "" when it is not known.
    std::string place() const {
        const Frame &f = frames.back();
        if (!debug || f.file < 0 || static_cast<size_t>(f.file) >= debug->files.size())
            return "";
        return debug->files[static_cast<size_t>(f.file)] + ":" + std::to_string(f.line) + ": ";
    }

    bool trace;
    const kc::DebugInfo *debug;
    std::vector<Frame> frames; // the main program's, then one per function call in progress
};

int runCommand(int argc, char **argv) {
    bool fullScreen = false, trace = false, sourceDebugger = false, stdio = false, fixedWindow = false;
    const char *programFile = nullptr;
    for (int i = 0; i < argc; ++i) {
        if (strcmp(argv[i], "--fullscreen") == 0)
            fullScreen = true;
        else if (strcmp(argv[i], "--trace") == 0)
            trace = true;
        else if (strcmp(argv[i], "--debug") == 0)
            sourceDebugger = true;
        else if (strcmp(argv[i], "--stdio") == 0)
            stdio = true;
        else if (strcmp(argv[i], "--fixed-window") == 0)
            fixedWindow = true;
        else if (!programFile && argv[i][0] != '-')
            programFile = argv[i];
        else
            return usage();
    }
    if (!programFile)
        return usage();
    if (sourceDebugger && !isSource(programFile)) {
        fprintf(stderr, "korva: --debug needs a Korva Basic source (FILE.kb)\n");
        return EXIT_USAGE;
    }
    if (sourceDebugger && stdio) {
        fprintf(stderr, "korva: --debug reads its commands from standard input: it cannot go with --stdio\n");
        return EXIT_USAGE;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);

    LoadedRuntime loaded;
    if (!loadRuntimeSymbols(loaded))
        return EXIT_NO_RUNTIME;
    Runtime *runtime = loaded.runtime;

    std::vector<uint8_t> image;
    kc::CompileResult compiled;
    bool fromSource = isSource(programFile);
    if (fromSource) {
        if (!compileSource(programFile, loaded, true, compiled))
            return EXIT_COMPILE;
        image = std::move(compiled.image);
        // A game finds its files beside its source, as when started from its own folder.
        std::string folder = folderOf(programFile);
        if (!folder.empty() && chdir(folder.c_str()) != 0) {
            fprintf(stderr, "korva: cannot change to the folder %s\n", folder.c_str());
            return EXIT_USAGE;
        }
    } else if (!readProgram(programFile, image)) {
        return EXIT_LINK;
    }
    runtime->startup(nullptr);
    if (runtimeSetHostOptions) {
        std::string title = std::string(programFile).substr(folderOf(programFile).size());
        KvHostOptions options{.flags = (stdio ? KV_HOST_CONSOLE_STDIO : 0u) | (fixedWindow ? 0u : KV_HOST_FIT_WINDOW),
                              .windowTitle = title.c_str()};
        runtimeSetHostOptions(&options);
    }

    linker::Result linked = linker::link(image.data(), image.size(), linker::linkTable(loaded.symbols));
    if (linked.status == linker::Result::BadImage) {
        fprintf(stderr, "korva: %s is not a valid program image: %s\n", programFile, linked.detail.c_str());
        return EXIT_LINK;
    }
    if (linked.status == linker::Result::Unresolved) {
        fprintf(stderr, "Can't find symbol: %s\n", linked.detail.c_str());
        return EXIT_LINK;
    }

    if (sourceDebugger) {
        int exitCode = korva::runDebugger(*runtime, runtimePostMessage, reinterpret_cast<KvEntry>(linked.entry), fullScreen, compiled.debug,
                                          loaded.symbols);
        runtime->shutdown();
        return exitCode;
    }
    ConsoleDebugger debugger(trace, fromSource ? &compiled.debug : nullptr);
    runtime->execute(reinterpret_cast<KvEntry>(linked.entry), &debugger, fullScreen);
    runtime->shutdown();
    fflush(stdout);
    if (debugger.initFailed)
        return EXIT_NO_RUNTIME;
    return debugger.errorShown ? EXIT_RUNTIME_ERROR : EXIT_OK;
}

int buildCommand(int argc, char **argv) {
    bool debugHooks = false;
    std::string out, source;
    for (int i = 0; i < argc; ++i) {
        if (strcmp(argv[i], "-o") == 0 && i + 1 < argc)
            out = argv[++i];
        else if (strcmp(argv[i], "--debug") == 0)
            debugHooks = true;
        else if (source.empty() && argv[i][0] != '-')
            source = argv[i];
        else
            return usage();
    }
    if (source.empty())
        return usage();
    if (out.empty())
        out = (isSource(source) ? source.substr(0, source.size() - 3) : source) + ".kvi";

    LoadedRuntime loaded;
    if (!loadRuntimeSymbols(loaded))
        return EXIT_NO_RUNTIME;
    kc::CompileResult compiled;
    if (!compileSource(source, loaded, debugHooks, compiled))
        return EXIT_COMPILE;
    if (!writeFile(out, compiled.image, false)) {
        fprintf(stderr, "korva: cannot write %s\n", out.c_str());
        return EXIT_USAGE;
    }
    return EXIT_OK;
}

// korva lsp [--stdio]: editors start the server with the transport named or not.
int lspCommand(int argc, char **argv) {
    for (int i = 0; i < argc; ++i)
        if (strcmp(argv[i], "--stdio") != 0)
            return usage();
    LoadedRuntime loaded;
    if (!loadRuntimeSymbols(loaded))
        return EXIT_NO_RUNTIME;
    return korva::lsp::serve(loaded.commands());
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
    if (!outputAndInputs(argc, argv, out, inputs))
        return usage();
    bool debugHooks = std::erase(inputs, "--debug") > 0;
    if (inputs.size() != 1)
        return usage();
    std::string game = ownDirectory() + "/korva-game";
    std::vector<uint8_t> executable, image, sourceFiles;
    if (!readFile(game, executable)) {
        fprintf(stderr, "korva: cannot read the standalone game %s\n", game.c_str());
        return EXIT_USAGE;
    }
    if (isSource(inputs[0])) {
        LoadedRuntime loaded;
        if (!loadRuntimeSymbols(loaded))
            return EXIT_NO_RUNTIME;
        kc::CompileResult compiled;
        if (!compileSource(inputs[0], loaded, debugHooks, compiled))
            return EXIT_COMPILE;
        image = std::move(compiled.image);
        if (debugHooks)
            for (const std::string &file : compiled.debug.files) {
                sourceFiles.insert(sourceFiles.end(), file.begin(), file.end());
                sourceFiles.push_back('\n');
            }
    } else if (!readProgram(inputs[0], image)) {
        return EXIT_USAGE;
    }
    pf::appendResource(executable, KV_PROGRAM_RESOURCE, pf::RESOURCE_RCDATA, image);
    if (!sourceFiles.empty())
        pf::appendResource(executable, KV_SOURCE_FILES_RESOURCE, pf::RESOURCE_RCDATA, sourceFiles);
    struct stat st;
    if (out.back() == '/' || (stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        // A game folder: the game named after the program's file, beside the files of its folder.
        std::string file = inputs[0].substr(folderOf(inputs[0]).size());
        size_t dot = file.rfind('.');
        korva::GameFolder folder{.folder = out,
                                 .name = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot),
                                 .filesFrom = folderOf(inputs[0]).empty() ? "." : folderOf(inputs[0]),
                                 .leaveOut = inputs[0],
                                 .carriedFiles = ownDirectory() + "/game-lib"};
        if (stat(folder.carriedFiles.c_str(), &st) != 0) {
            fprintf(stderr, "korva: %s is missing: the game folder carries no libraries, soundfont or font\n",
                    folder.carriedFiles.c_str());
            folder.carriedFiles.clear();
        }
        std::string error;
        if (!korva::writeGameFolder(folder, executable, error)) {
            fprintf(stderr, "korva: %s\n", error.c_str());
            return EXIT_USAGE;
        }
        return EXIT_OK;
    }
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
    if (command == "build")
        return buildCommand(argc - 2, argv + 2);
    if (command == "run")
        return runCommand(argc - 2, argv + 2);
    if (command == "symbols")
        return argc == 2 ? symbolsCommand() : usage();
    if (command == "image")
        return imageCommand(argc - 2, argv + 2);
    if (command == "bundle")
        return bundleCommand(argc - 2, argv + 2);
    if (command == "help")
        return korva::helpCommand(argc - 2, argv + 2);
    if (command == "lsp")
        return lspCommand(argc - 2, argv + 2);
    return usage();
}
