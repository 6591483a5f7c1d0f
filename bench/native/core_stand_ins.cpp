// Stand-ins for the runtime's core services that the graphics units call: the run state, the
// display record, runtime errors, the failure check and the symbol registry. The checks are the
// core's own (a flag compared, a failed status caught); errors end the benchmark, which never
// makes one on purpose.
#include "bench/native/registry.h"

#include "runtime/core/symbols.h"
#include "runtime/graphics/graphics.h"
#include "runtime/lang/strings.h"

#include <cstdio>
#include <cstdlib>

RunState rt;
Display display;

std::map<std::string, void *> &nativeSymbols() {
    static std::map<std::string, void *> table;
    return table;
}

void registerSymbol(const char *signature, void *function) {
    nativeSymbols()[signature] = function;
}

void reportError(const std::string &message) {
    std::fprintf(stderr, "runtime error: %s\n", message.c_str());
}

void runtimeError(const std::string &message) {
    reportError(message);
    std::abort();
}

void leaveProgram() {
    std::abort();
}

void runtimeErrorIfFailed(pf::Status status, FailureSource source) {
    if (status != pf::Status::Ok)
        runtimeError("Direct X failure");
}

void notInGraphicsMode() {
    runtimeError("Command only available in graphics mode");
}

// The benchmark makes its string arguments with new; the command takes the text and lets the
// string go, as the string pool's takeText does.
std::string takeText(RtString *s) {
    std::string text = std::move(s->text);
    delete s;
    return text;
}
