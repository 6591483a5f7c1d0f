// The program's own commands: ending (End, RuntimeError), pausing (Stop), the window title and
// the debug hooks that compiled code calls for the host's debugger.
#include "runtime/core/modules.h"
#include "runtime/core/runtime.h"
#include "runtime/core/symbols.h"
#include "runtime/lang/strings.h"

StatementPlaces statementPlaces;

// Graphics mode is left before the unwind. The RtEx carries no text, so ending shows nothing.
void endProgram() {
    broadcastEndGraphics();
    throw RtEx{""};
}

namespace {

void endCommand() {
    endProgram();
}

// pauseProgram sets paused, so poll keeps waiting for messages until a resume or a step clears it.
void stopCommand() {
    pauseProgram();
    poll();
}

void runtimeErrorCommand(RtString *message) {
    runtimeError(takeText(message));
}

void appTitle(RtString *title) {
    setWindowTitle(takeText(title));
}

// Without a Debugger, the statement's place goes into the innermost frame, but only for a file
// index that is known; with fileCount 0 nothing is kept. With a Debugger, stepping is cleared so
// that a step stops again at the next statement, and poll then waits while paused.
void kvDebugStmt(int32_t a, int32_t b) {
    if (!rt.debugger) {
        if (a >= 0 && a < statementPlaces.fileCount)
            statementPlaces.frames.back() = {a, b};
        return;
    }
    rt.debugger->debugStmt(a, b);
    rt.stepping = false;
    poll();
}

// (function, file, line of its header)
void kvDebugEnter(int32_t a, int32_t b, int32_t c) {
    if (rt.debugger)
        rt.debugger->debugEnter(a, b, c);
    else if (statementPlaces.fileCount > 0)
        statementPlaces.frames.push_back({b, c});
}

// The main program's frame is never popped, so frames always keeps at least one place.
void kvDebugLeave() {
    if (rt.debugger)
        rt.debugger->debugLeave();
    else if (statementPlaces.frames.size() > 1)
        statementPlaces.frames.pop_back();
}

void registerCommands() {
    KV_REGISTER("_kvDebugStmt", kvDebugStmt);
    KV_REGISTER("_kvDebugEnter", kvDebugEnter);
    KV_REGISTER("_kvDebugLeave", kvDebugLeave);
    KV_REGISTER("AppTitle$title", appTitle);
    KV_REGISTER("Stop", stopCommand);
    KV_REGISTER("End", endCommand);
    KV_REGISTER("RuntimeError$message", runtimeErrorCommand);
}

} // namespace

extern const Module programCommandsModule = {.name = "program commands", .registerCommands = registerCommands};
