// Fuzzes the compiler's front end: any bytes as a program go through the lexer, the parser and,
// when they parse, the checker, against the runtime's real command set. Nothing may crash, hang or
// run out of stack, and every message must name a place inside the files read.
//
// The input is the main file "main.kb"; a NUL byte in it starts the text of "a.kb" and a second
// one the text of "b.kb", so that Include is exercised with fuzzed files too. Without them the
// two files hold a small fixed library.
#include "compiler/checker.h"
#include "compiler/commands.h"
#include "compiler/parser.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#ifndef KORVA_SYMBOLS_FILE
#error "KORVA_SYMBOLS_FILE names the output of 'korva symbols'"
#endif

namespace {

kc::CommandSet commands;

const char *const LIBRARY_A = "Function IncA#(x#, n = 2)\n"
                              "  Return x * n\n"
                              "End Function\n"
                              "Type IncT\n"
                              "  Field v, link.IncT, s$\n"
                              "End Type\n"
                              ".incData\n"
                              "Data 1, -2.5, \"three\"\n"
                              "Include \"b.kb\"\n";
const char *const LIBRARY_B = "Const IncC = 3, IncS$ = \"s\"\n"
                              "Global incG.IncT = New IncT\n";

size_t lineCount(const std::string &text) {
    size_t n = 1;
    for (char c : text)
        n += c == '\n';
    return n;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    std::ifstream in(KORVA_SYMBOLS_FILE);
    std::vector<std::string> symbols;
    for (std::string line; std::getline(in, line);)
        symbols.push_back(line);
    commands = kc::CommandSet::fromSymbols(symbols);
    if (commands.size() == 0) {
        std::fprintf(stderr, "no commands in %s\n", KORVA_SYMBOLS_FILE);
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string input(reinterpret_cast<const char *>(data), size);
    std::string texts[3] = {input, LIBRARY_A, LIBRARY_B};
    size_t nul = input.find('\0');
    if (nul != std::string::npos) {
        texts[0] = input.substr(0, nul);
        std::string rest = input.substr(nul + 1);
        size_t second = rest.find('\0');
        texts[1] = rest.substr(0, second);
        texts[2] = second == std::string::npos ? std::string() : rest.substr(second + 1);
    }
    const char *const names[3] = {"main.kb", "a.kb", "b.kb"};
    kc::SourceSet sources([&](const std::string &path, std::string &text) {
        for (int i = 0; i < 3; ++i)
            if (path == names[i]) {
                text = texts[i];
                return true;
            }
        return false;
    });
    int main = sources.openMain("main.kb");
    kc::Program program;
    kc::Diagnostics diags;
    kc::parseProgram(sources, main, program, diags);
    if (!diags.any())
        kc::check(program, commands, diags);
    for (const kc::Diagnostic &d : diags.list()) {
        if (d.message.empty())
            std::abort();
        if (d.pos.file < 0)
            continue;
        if (static_cast<size_t>(d.pos.file) >= sources.size() || d.pos.line < 1 || d.pos.col < 1)
            std::abort();
        const std::string &text = sources.file(d.pos.file).text;
        if (static_cast<size_t>(d.pos.line) > lineCount(text) || static_cast<size_t>(d.pos.col) > text.size() + 1)
            std::abort();
        sources.format(d);
    }
    return 0;
}
