// The runtime's areas as modules. Each area (a unit of runtime/) exports one Module record, and
// one ordered list (modules.cpp) decides when each area registers its commands, opens and
// closes with the window, and sees the window's messages.
#pragma once

#include <korva/runtime.h>

#include <span>

struct Module {
    const char *name;
    // Enters the area's commands and routines in the SymbolMap (KV_REGISTER).
    void (*registerCommands)() = nullptr;
    // At window creation, in list order; false makes the whole start-up fail.
    bool (*open)() = nullptr;
    // At window destruction, in reverse list order.
    void (*close)() = nullptr;
    // Every window message, in list order, while hooks are not suspended.
    void (*hook)(const KvMessage &message) = nullptr;
    // The program pauses (Stop, the host's pause) and resumes: a full-screen display gives the
    // desktop back meanwhile.
    void (*pause)() = nullptr;
    void (*resume)() = nullptr;
    // The program is about to end or to show a runtime error: leave graphics mode.
    void (*endGraphics)() = nullptr;
};

// The modules in effect, in order: the runtime's own list, or one that a test put in its place.
std::span<const Module *const> modules();
// Puts `list` in place of the runtime's modules (for tests); an empty list brings them back.
void replaceModules(std::span<const Module *const> list);

// Opens every module in order; after a failure closes the opened ones in reverse and gives false.
bool openModules();
// Closes every module, in reverse order.
void closeModules();
// The steps that go to every module that has them, in list order.
void registerModuleCommands();
void passToHooks(const KvMessage &message);
void pauseModules();
void resumeModules();
void endGraphics();
