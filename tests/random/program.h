// Random Korva Basic programs: a small syntax tree that a seed fills in, that renders to source
// text with its literals written in one of several ways, and that a reducer can cut down.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace randprog {

enum class Ty { Int, Float, Str };

struct Literal {
    Ty type = Ty::Int;
    int32_t i = 0;
    float f = 0;
    std::string s;
};

struct Expr {
    enum Kind { Lit, Var, Unary, Binary, Call } kind = Lit;
    Ty type = Ty::Int;
    std::string text; // Var: the name with its suffix; Unary and Binary: the operator; Call: the name
    int literal = -1; // Lit: index into Program::literals
    // Lit: a place that needs a constant (a For step): written as a literal or a named constant,
    // never as a variable. Other kinds: a guard (an index kept in bounds, a divisor kept from 0)
    // that the reducer must not take away, though it may cut down what is inside.
    bool fixed = false;
    std::vector<Expr> args;
};

struct Stmt {
    enum Kind {
        Check,    // WriteLine out, "N: " + (e0)
        Assign,   // e0 = e1 (e0 a variable or an array element)
        If,       // If e0 ... ElseIf e1 ... Else ... EndIf: blocks per condition, one more with `hasElse`
        For,      // For var = e0 To e1 Step e2 ... Next, then a check of var
        While,    // var = 0 : While var < e0 : var = var + 1 ... Wend
        Repeat,   // var = 0 : Repeat : var = var + 1 ... Until var >= e0
        Select,   // Select e0, Case values (counts[i] of them per case) ..., Default when `hasElse`
        Exit,     // If e0 Then Exit
        ObjNew,   // go = New T0 with its fields set from e0, e1, e2
        ObjSet,   // If go <> Null Then go\field = e0
        ObjEach,  // For ge = Each T0: check the fields, ge\i = e0, block, If e1 Then Delete ge: Next
        ObjDel,   // Delete First T0 / Last T0 / go
        ObjMove,  // go = First / Last / After / Before, Insert
        ObjCheck, // a check of Str(go) / Str(First T0) / the count of T0
        Read,     // Restore to a Data line of `data` of its own, Read into the places exprs
        Gosub     // Gosub to a label of its own, after the main program, where blocks[0] runs
    } kind = Check;
    int variant = 0;
    bool hasElse = false;
    std::string var;
    std::vector<Expr> exprs;
    std::vector<int> counts;
    std::vector<std::vector<Stmt>> blocks;
    std::vector<Expr> data; // Read: constant literals
};

struct Function {
    std::string name; // with the suffix of its result
    Ty result = Ty::Int;
    std::vector<Ty> params;
    std::vector<Expr> defaults; // per parameter: a constant literal, or literal -1 for none
    bool recursive = false;     // first parameter n%: returns p1 at n <= 0, else calls itself with n - 1
    std::vector<Stmt> body;
    Expr result_expr;
};

struct Program {
    std::vector<Literal> literals;
    std::vector<Function> functions;
    std::vector<Stmt> main;
};

// How literals are written: in place (the checker folds every expression of literals), as global
// variables set once (nothing folds), as named constants (folded through Const), or every other
// literal in place (partly folded).
enum class Literals { Inline, Globals, Consts, Mixed };

// A tame program keeps away from what the code generator computes in a wider format than single
// precision: integers that meet floats stay below 2^16, floats stay far from the ends of the range,
// divisors of floats are never 0.
Program generate(uint32_t seed, bool tame = false);
std::string render(const Program &p, Literals literals);

} // namespace randprog
