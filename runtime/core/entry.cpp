// The standalone game's entry routine: links the program carried in the executable and runs it.
#include "runtime/core/linker.h"
#include "runtime/core/runtime.h"

#include "platform/system/resource.h"
#include "platform/window/window.h"

#include <korva/runtime.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint32_t PROGRAM_RESOURCE = 1111;

[[noreturn]] void linkFailure(const std::string &text, int exitCode) {
    pf::messageBox(text.c_str(), "Error", pf::BOX_ERROR);
    std::_Exit(exitCode);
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
    if (!pf::loadOwnResource(PROGRAM_RESOURCE, pf::RESOURCE_RCDATA, image))
        linkFailure("Unable to run Korva Basic module", -1);
    linker::Result linked = linker::link(image.data(), image.size(), runtimeSymbols);
    if (linked.status == linker::Result::BadImage)
        linkFailure("Unable to run Korva Basic module", -1);
    if (linked.status == linker::Result::Unresolved)
        linkFailure("Can't find symbol: " + linked.detail, 0);
    runtimeSymbols.clear();
    image.clear();

    // A game in a window shows its pictures at their own size rather than stretched over the
    // development host's small window.
    rt.windowFitsGraphics = windowed != 0;
    runtime->execute(reinterpret_cast<KvEntry>(linked.entry), nullptr, windowed == 0);
    runtime->shutdown();
    std::exit(0);
}
