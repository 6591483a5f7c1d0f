// The language support: pooled strings, program-defined types and arrays opened and closed
// together with the window, and the RuntimeStats report. Its parts are one module, not three:
// they share the block storage that its close frees after the strings are gone, so the order of
// their steps is this unit's own.
#include "runtime/lang/language.h"

#include "runtime/core/modules.h"
#include "runtime/core/symbols.h"
#include "runtime/lang/blocks.h"
#include "runtime/lang/objects.h"
#include "runtime/lang/strings.h"

#include <iostream>

bool languageOpen() {
    openStrings();
    resetObjects();
    resetDataPointer();
    return true;
}

void languageClose() {
    closeStrings();
    freeAllBlocks();
}

namespace {

void runtimeStats() {
    std::clog << "Active strings:" << liveStringCount() << std::endl;
    std::clog << "Active objects:" << activeObjects << std::endl;
    std::clog << "Unreleased Objects:" << unreleasedObjects << std::endl;
    forEachLiveString([](RtString *s) { std::clog << "string@" << static_cast<const void *>(s) << std::endl; });
}

void registerCommands() {
    registerStrings();
    registerObjects();
    registerArrays();
    KV_REGISTER("RuntimeStats", runtimeStats);
}

} // namespace

extern const Module languageModule = {
    .name = "language support",
    .registerCommands = registerCommands,
    .open = languageOpen,
    .close = languageClose,
};
