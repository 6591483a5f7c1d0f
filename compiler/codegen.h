// The code generator: a checked program into i386 machine code and a ProgramImage.
#pragma once

#include "compiler/ast.h"
#include "compiler/debug_tables.h"

#include <cstdint>
#include <vector>

namespace kc {

struct CodegenOptions {
    // Before every statement _kvDebugStmt(file index, line); at a function's entry
    // _kvDebugEnter(function index, file index, line of its header) and _kvDebugLeave() on every
    // way out.
    bool debugHooks = false;
};

// Writes the ProgramImage of a checked program (one without errors). Code and read-only
// constants come first; everything the program writes starts at the next 4 KB boundary. With
// debug hooks, `tables` (when given) receives what a debugger needs to read the program.
std::vector<uint8_t> generate(const Program &program, const CodegenOptions &options, DebugTables *tables = nullptr);

} // namespace kc
