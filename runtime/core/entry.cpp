// The standalone game's entry routine: links the program carried in the executable and runs it.
// A runtime error ends the game as any end does (the window closes); its message goes to the
// standard error, named by source file and line when the game carries its source files' names
// (bundled with debug hooks), and the process exits with status 2.
#include "runtime/core/linker.h"
#include "runtime/core/runtime.h"

#include "platform/system/resource.h"
#include "platform/window/window.h"

#include <korva/runtime.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int EXIT_RUNTIME_ERROR = 2;

[[noreturn]] void linkFailure(const std::string &text, int exitCode) {
    pf::messageBox(text.c_str(), "Error", pf::BOX_ERROR);
    std::_Exit(exitCode);
}

// The names of the source files that the statement hooks number, or none.
std::vector<std::string> sourceFileNames() {
    std::vector<uint8_t> bytes;
    std::vector<std::string> names;
    if (!pf::loadOwnResource(KV_SOURCE_FILES_RESOURCE, pf::RESOURCE_RCDATA, bytes))
        return names;
    std::string name;
    for (uint8_t byte : bytes) {
        if (byte == '\n') {
            names.push_back(name);
            name.clear();
        } else {
            name += static_cast<char>(byte);
        }
    }
    return names;
}

// "file:line: " of the statement that was running, or "".
std::string errorPlace(const std::vector<std::string> &files) {
    const StatementPlaces::Place &at = statementPlaces.frames.back();
    if (at.file < 0 || static_cast<size_t>(at.file) >= files.size())
        return "";
    return files[static_cast<size_t>(at.file)] + ":" + std::to_string(at.line) + ": ";
}

} // namespace

extern "C" KORVA_EXPORT void kvWinMain() {
    kvGameMain(0);
}

extern "C" KORVA_EXPORT void kvGameMain(int windowed) {
    Runtime *runtime = runtimeGetRuntime();
    runtime->startup(nullptr);

    std::map<std::string, uint32_t> runtimeSymbols = linker::runtimeLinkTable(*runtime);
    std::vector<uint8_t> image;
    if (!pf::loadOwnResource(KV_PROGRAM_RESOURCE, pf::RESOURCE_RCDATA, image))
        linkFailure("Unable to run Korva Basic module", -1);
    linker::Result linked = linker::link(image.data(), image.size(), runtimeSymbols);
    if (linked.status == linker::Result::BadImage)
        linkFailure("Unable to run Korva Basic module", -1);
    if (linked.status == linker::Result::Unresolved)
        linkFailure("Can't find symbol: " + linked.detail, 0);
    runtimeSymbols.clear();
    image.clear();
    std::vector<std::string> files = sourceFileNames();
    statementPlaces.fileCount = static_cast<int32_t>(files.size());

    // A game in a window shows its pictures at their own size rather than stretched over the
    // development host's small window.
    rt.windowFitsGraphics = windowed != 0;
    runtime->execute(reinterpret_cast<KvEntry>(linked.entry), nullptr, windowed == 0);
    runtime->shutdown();
    if (!rt.unshownError.empty()) {
        fprintf(stderr, "%s%s\n", errorPlace(files).c_str(), rt.unshownError.c_str());
        std::exit(EXIT_RUNTIME_ERROR);
    }
    std::exit(0);
}
