// Fuzzes the compiler's front end: any bytes as a program go through the lexer, the parser and,
// when they parse, the checker, against the runtime's real command set. Nothing may crash, hang or
// run out of stack, and every message must name a place inside the files read.
//
// The input is the main file "main.kb"; a NUL byte in it starts the text of "a.kb" and a second
// one the text of "b.kb", so that Include is exercised with fuzzed files too. Without them the
// two files hold a small fixed library.
//
// A byte 0x01, some text, 0x01 and a decimal count N stand for the text written N times (the
// whole input grows to at most a megabyte), so that short inputs, and their mutations, nest as
// deep as 100,000 parentheses, signs, powers, calls or blocks: the parser's depth bounds and what
// lies past them are fuzzed too (the seeds in compiler_seeds/ and the dictionary start from there).
#include "compiler/commands.h"
#include "compiler/compiler.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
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

constexpr size_t MAX_EXPANDED = 1 << 20;

// The input with its repetitions written out; a 0x01 that begins none is kept as it is.
std::string expand(const std::string &in) {
    std::string out;
    size_t i = 0;
    while (i < in.size() && out.size() < MAX_EXPANDED) {
        size_t open = in.find('\x01', i);
        size_t close = open == std::string::npos ? open : in.find('\x01', open + 1);
        if (close == std::string::npos) {
            out.append(in, i);
            break;
        }
        out.append(in, i, open - i);
        size_t count = 0;
        for (i = close + 1; i < in.size() && in[i] >= '0' && in[i] <= '9'; ++i)
            count = std::min(count * 10 + static_cast<size_t>(in[i] - '0'), MAX_EXPANDED);
        std::string_view text(in.data() + open + 1, close - open - 1);
        for (size_t k = 0; k < count && !text.empty() && out.size() < MAX_EXPANDED; ++k)
            out.append(text);
    }
    if (out.size() > MAX_EXPANDED)
        out.resize(MAX_EXPANDED);
    return out;
}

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
    std::string input = expand(std::string(reinterpret_cast<const char *>(data), size));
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
    kc::analyse(sources, main, program, commands, diags);
    std::vector<size_t> lines;
    for (size_t i = 0; i < sources.size(); ++i)
        lines.push_back(lineCount(sources.file(static_cast<int>(i)).text));
    for (const kc::Diagnostic &d : diags.list()) {
        if (d.message.empty())
            std::abort();
        if (d.pos.file < 0)
            continue;
        if (static_cast<size_t>(d.pos.file) >= sources.size() || d.pos.line < 1 || d.pos.col < 1)
            std::abort();
        const std::string &text = sources.file(d.pos.file).text;
        if (static_cast<size_t>(d.pos.line) > lines[static_cast<size_t>(d.pos.file)] || static_cast<size_t>(d.pos.col) > text.size() + 1)
            std::abort();
        sources.format(d);
    }
    return 0;
}
