// The parser: tokens into the syntax tree, following Include as it goes.
#pragma once

#include "compiler/ast.h"
#include "compiler/source.h"

namespace kc {

// Parses the main file (already opened in `sources`) and every file it includes into `program`.
// An Include is replaced by the statements of the file it names, parsed at that point (a file
// included before is skipped). Errors are reported and parsing goes on at the next statement.
void parseProgram(SourceSet &sources, int mainFile, Program &program, Diagnostics &diags);

} // namespace kc
