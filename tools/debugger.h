// korva run --debug: a console source-level debugger over the runtime's Debugger interface,
// driven by lines on standard input (commands and answers in debugger.cpp).
#pragma once

#include "compiler/compiler.h"

#include <korva/runtime.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace korva {

// Runs a linked program, compiled here with debug hooks, under the debugger. `debug` is what the
// compiler told about it; `runtimeSymbols` the runtime's symbol enumeration (the debugger calls
// the routines that give a float's and an object's text); `postMessage` the runtime's
// kvPostMessage, which wakes a paused program when commands arrive. Returns korva run's exit
// code: 0 the program ended, 2 it ended in a runtime error or fault, 3 the runtime could not
// start it.
int runDebugger(Runtime &runtime, void (*postMessage)(const KvMessage *), KvEntry entry, bool fullScreen,
                const kc::DebugInfo &debug, const std::vector<std::pair<std::string, uint32_t>> &runtimeSymbols);

} // namespace korva
