// The runtime's areas as modules. Each area exports one Module record, and one ordered list
// (modules.cpp) decides the whole lifecycle: when each area registers its commands, opens and
// closes with the window, and sees the window's messages. No area opens, closes, registers or
// hooks another: what must happen before or after something else follows from the list's order.
#pragma once

#include <korva/runtime.h>

#include <span>

// Filled with designated initialisers, naming each step it has:
//   extern const Module soundModule = {.name = "sound samples", .registerCommands = registerCommands,
//                                      .open = openSound, .close = closeSound};
struct Module {
    const char *name = nullptr;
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
    // The broadcast that the program is about to end or to show a runtime error: leave graphics
    // mode.
    void (*endGraphicsBroadcast)() = nullptr;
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
// Tells every module that the program is about to end or to show a runtime error.
void broadcastEndGraphics();
