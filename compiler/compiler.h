// The Korva Basic compiler: source files in, a ProgramImage out.
#pragma once

#include "compiler/commands.h"
#include "compiler/debug_tables.h"
#include "compiler/source.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kc {

struct CompileOptions {
    bool debugHooks = false; // see CodegenOptions
};

// What the debug hooks' numbers mean: _kvDebugStmt(file, line) names files[file];
// _kvDebugEnter(function, file, line) names functions[function].
struct DebugInfo {
    std::vector<std::string> files;     // as shown in messages (relative to the main file's folder)
    std::vector<std::string> functions; // as written in the source
    DebugTables tables;                 // with debug hooks: lines, variables, arrays, records
};

struct CompileResult {
    bool ok = false;
    std::vector<uint8_t> image;      // the ProgramImage, when ok
    std::vector<std::string> errors; // "file:line:column: message", in source order of finding
    DebugInfo debug;
};

CompileResult compile(const std::string &mainFile, const CommandSet &commands, const CompileOptions &options,
                      FileReader reader = diskReader());

} // namespace kc
