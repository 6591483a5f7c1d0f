// Realistic Korva Basic programs of any length, generated for the benchmarks that time the
// compiler (compile_benchmarks.h) and the language server (lsp_benchmarks.h).
#pragma once

#include <string>

namespace generatedprogram {

// The program's lines, each ended by a newline.
class Lines {
public:
    void add(const std::string &line) {
        text += line;
        text += '\n';
        ++count;
    }
    std::string text;
    int count = 0;
};

// One unit of a realistic program, every name in it fresh (suffixed with k), so that the
// checker's tables of types, globals, arrays, functions and main-program locals grow with the
// program: a type with fields of each kind, a global integer and string, an array, a function
// with locals, a counting loop over the array, a New and field accesses, string commands, an
// If/ElseIf/Else, a Select, a While, a For Each and a Return; then main-program statements that
// call the function and some commands. Every line is a statement or a declaration: no blank or
// comment lines.
inline void addUnit(Lines &out, int k) {
    std::string n = std::to_string(k);
    std::string shape = "Shape" + n, score = "score" + n, title = "title" + n + "$", cells = "cells" + n;
    out.add("Type " + shape);
    out.add("\tField x#, y#, name$");
    out.add("\tField hits, other." + shape);
    out.add("End Type");
    out.add("Global " + score + ", " + title + " = \"unit " + n + "\"");
    out.add("Dim " + cells + "(63)");
    out.add("Function Update" + n + "(n, scale# = 1.0)");
    out.add("\tLocal i, sum, s." + shape + ", word$");
    out.add("\tFor i = 0 To n");
    out.add("\t\t" + cells + "(i And 63) = " + cells + "(i And 63) + i * 3");
    out.add("\t\tsum = sum + " + cells + "(i And 63) - (i Shl 1)");
    out.add("\tNext");
    out.add("\ts = New " + shape);
    out.add("\ts\\x = scale * 2.5 + n");
    out.add("\ts\\y = s\\x / 3 + sum");
    out.add("\ts\\name = \"shape\" + Str(n) + \":\" + " + title);
    out.add("\tIf s\\x > 10 Then");
    out.add("\t\ts\\hits = s\\hits + 1");
    out.add("\tElseIf Left(s\\name, 2) = \"sh\" Then");
    out.add("\t\ts\\hits = 0");
    out.add("\tElse");
    out.add("\t\ts\\hits = -1");
    out.add("\tEndIf");
    out.add("\tSelect n Mod 4");
    out.add("\t\tCase 0");
    out.add("\t\t\tword = Upper(s\\name)");
    out.add("\t\tCase 1, 2");
    out.add("\t\t\tword = Mid(s\\name, 2, 3) + Chr(65 + n)");
    out.add("\t\tDefault");
    out.add("\t\t\tword = Trim(\" \" + s\\name)");
    out.add("\tEnd Select");
    out.add("\tWhile sum > 100 And Len(word) < 40");
    out.add("\t\tsum = sum / 2");
    out.add("\t\tword = word + \"!\"");
    out.add("\tWend");
    out.add("\tFor s = Each " + shape);
    out.add("\t\t" + score + " = " + score + " + s\\hits");
    out.add("\t\tIf s\\other = Null Then s\\other = s");
    out.add("\tNext");
    out.add("\t" + title + " = word");
    out.add("\tReturn sum + Len(word)");
    out.add("End Function");
    out.add(score + " = Update" + n + "(" + std::to_string(k % 50) + ", 1.5)");
    out.add("SeedRnd " + score);
    out.add("r" + n + "# = Rnd(0, 100) * " + std::to_string(k % 7 + 1));
    out.add("If r" + n + " > 50 Then Delete Each " + shape);
    out.add("Print " + title + " + \" \" + r" + n);
}

// A program of exactly `lines` lines: units while a whole one fits, then single statements.
inline std::string program(int lines) {
    Lines out;
    Lines unit;
    addUnit(unit, 0);
    int k = 0;
    while (out.count + unit.count <= lines)
        addUnit(out, k++);
    while (out.count < lines)
        out.add("padding = padding + " + std::to_string(out.count % 10));
    return out.text;
}

} // namespace generatedprogram
