// The language-support subsystem: its open and close steps, its registrar and RuntimeStats.
#include "runtime/subsystems.h"
#include "runtime/symbols.h"
#include "runtime/system.h"

#include <iostream>

void openStrings();
void closeStrings();
void registerStrings();
void registerObjects();
void registerArrays();

// Opens the string pool first, then resets objects, the data pointer and the random seed; this
// step never reports failure.
bool languageOpen() {
    openStrings();
    resetObjects();
    resetDataPointer();
    resetRandomSeed();
    return true;
}

void languageClose() {
    closeStrings();
}

namespace {

// Writes the string and object counts to std::clog, then the address of each live string, oldest
// first.
void runtimeStats() {
    std::clog << "Active strings:" << liveStringCount() << std::endl;
    std::clog << "Active objects:" << activeObjects << std::endl;
    std::clog << "Unreleased Objects:" << unreleasedObjects << std::endl;
    forEachLiveString([](RtString *s) { std::clog << "string@" << static_cast<const void *>(s) << std::endl; });
}

} // namespace

// Registers the language-support commands; of these registrars, registerStrUtil and registerTime
// add nothing.
void registerLanguageSupport() {
    registerStrings();
    registerObjects();
    registerArrays();
    KV_REGISTER("RuntimeStats", runtimeStats);
    registerFileIo();
    registerMisc();
    registerStrUtil();
    registerTime();
    registerMaths();
}
