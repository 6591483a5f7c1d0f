// The names of a checked program: every declaration with its place, and every place where a name
// is written with what the checker resolved it to. Tools that show a program to its author (the
// language server) ask this index, so that they see each name as the compiler does.
#pragma once

#include "compiler/ast.h"
#include "compiler/source.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kc {

enum class SymbolKind {
    Function,
    Type,
    Field,
    Global,
    Variable, // a variable of the main program or a function's local
    Param,
    Const,
    Array,
    Label,
};

struct Symbol {
    SymbolKind kind = SymbolKind::Variable;
    std::string name;   // as declared, without a suffix
    Type type;          // Function: the result; Array: the element; Type: the object type itself
    Pos pos;            // where the name stands in its declaration (a variable without one: its first use)
    Pos end;            // Function: where its End Function stands
    int function = -1;  // Variable, Param, Label: the function it belongs to (-1: the main program)
    int typeIndex = -1; // Field: the record type it belongs to; Type: its own index
    int dims = 0;       // Array: its number of dimensions
    // Function: its signature ("Distance#(x1#, y1#, x2#, y2# = 0.0)"); Const: its value as source
    // would write it ("3", "2.5", "\"text\"").
    std::string detail;
};

// A name written in the source and what it stands for: a symbol of the program or a command.
struct Reference {
    Pos pos;
    int length = 0; // in bytes, with the name's type suffix
    int symbol = -1;
    const Command *command = nullptr;
};

class SymbolIndex {
public:
    // Indexes a program that check() has gone through (a program with errors gives what could be
    // resolved). `sources` holds the files the program was read from.
    void build(const Program &program, const SourceSet &sources);

    const std::vector<Symbol> &symbols() const {
        return symbols_;
    }
    const Symbol &symbol(int index) const {
        return symbols_[static_cast<size_t>(index)];
    }

    // The name written at `pos` (anywhere inside it), or null.
    const Reference *referenceAt(Pos pos) const;
    // The function whose definition holds `pos`, or -1 for the main program.
    int functionAt(Pos pos) const;

    // Lookups by name, in any case, without a suffix; -1 when there is none.
    int findFunction(std::string_view name) const;
    int findType(std::string_view name) const;
    int findArray(std::string_view name) const;
    int findConst(std::string_view name) const;
    int findField(int typeIndex, std::string_view name) const;
    int findLabel(std::string_view name, int function) const;
    // What a plain name means as a value in `function` (-1: the main program): a constant, else
    // the scope's own variable or parameter, else a global.
    int findVariable(std::string_view name, int function) const;

    // The fields of a record type, in order; the variables and parameters of a function (-1: the
    // main program), the globals.
    std::vector<int> fieldsOf(int typeIndex) const;
    std::vector<int> variablesOf(int function) const;

    // "integer", "float", "string", "Alien" (an object type), "" for no value.
    std::string typeText(Type t) const;
    // The suffix that writes a type after a name: "%", "#", "$", ".Alien"; "" for no value.
    std::string typeSuffix(Type t) const;

private:
    std::vector<Symbol> symbols_;
    std::vector<Reference> references;              // sorted by place
    std::vector<std::pair<Pos, Pos>> functionSpans; // by function: from 'Function' to its End Function
    std::vector<std::string> typeNames;
    std::map<std::string, int> functions, types, arrays, consts, globals;
    std::map<std::pair<int, std::string>, int> variables, labels, fields; // keyed by owner

    class Builder;
};

// A function's signature as its definition writes it: "Distance#(x1#, y1#, x2#, y2# = 0.0)".
std::string functionSignature(const Function &f);

} // namespace kc
