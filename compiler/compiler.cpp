/*
 * Drives one compilation. analyse parses, then checks only a complete tree. compile opens the main
 * file, runs analyse and records file and function names for the debug hooks, then either formats
 * the errors or generates the image.
 */
#include "compiler/compiler.h"

#include "compiler/checker.h"
#include "compiler/codegen.h"
#include "compiler/parser.h"

namespace kc {

void analyse(SourceSet &sources, int mainFile, Program &program, const CommandSet &commands, Diagnostics &diags) {
    parseProgram(sources, mainFile, program, diags);
    if (diags.treeComplete())
        check(program, commands, diags);
}

CompileResult compile(const std::string &mainFile, const CommandSet &commands, const CompileOptions &options,
                      FileReader reader) {
    CompileResult result;
    SourceSet sources(std::move(reader));
    int main = sources.openMain(mainFile);
    // A negative index means the main file could not be read; ok stays false and no image is made.
    if (main < 0) {
        result.errors.push_back(mainFile + ": cannot read the file");
        return result;
    }
    Diagnostics diags;
    Program program;
    analyse(sources, main, program, commands, diags);
    // The names are recorded even when there are errors, in the order whose indexes the hooks use.
    for (size_t i = 0; i < sources.size(); ++i)
        result.debug.files.push_back(sources.file(static_cast<int>(i)).name);
    for (const auto &f : program.functions)
        result.debug.functions.push_back(f->name.name);
    if (diags.any()) {
        for (const Diagnostic &d : diags.list())
            result.errors.push_back(sources.format(d));
        // A count above the listed size means not every diagnostic was kept: 25 counted with 20
        // listed adds "5 more errors not shown".
        if (diags.count() > diags.list().size())
            result.errors.push_back(std::to_string(diags.count() - diags.list().size()) + " more errors not shown");
        return result;
    }
    // Reached only with no diagnostics at all.
    result.image = generate(program, CodegenOptions{options.debugHooks}, &result.debug.tables);
    result.ok = true;
    return result;
}

} // namespace kc
