// The Korva Basic compiler: source files in, a ProgramImage out.
#pragma once

#include "compiler/ast.h"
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
    std::vector<std::string> errors; // "file:line:column: message", sorted by place
    DebugInfo debug;
};

// The front end alone: parses the main file (opened in `sources`) and the files it includes, then
// checks the program unless a mistake in its text left the tree incomplete (literals out of range
// do not: the checks still run and report the program's other mistakes). Errors go to `diags`.
void analyse(SourceSet &sources, int mainFile, Program &program, const CommandSet &commands, Diagnostics &diags);

CompileResult compile(const std::string &mainFile, const CommandSet &commands, const CompileOptions &options,
                      FileReader reader = diskReader());

} // namespace kc
