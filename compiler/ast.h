// The syntax tree of a Korva Basic program.
//
// The parser builds it from the source; the checker then resolves every name, gives every
// expression its type, makes every conversion an explicit Convert node, fills in default
// arguments and folds constants, so that the code generator only walks a tree in which each
// operation already has operands of its own type. Fields marked "checker" are empty until then.
#pragma once

#include "compiler/diagnostics.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kc {

struct Command;
struct Function;
struct TypeDecl;
struct Variable;
struct ArrayDecl;
struct Label;

// ---- types ----

enum class BaseType : uint8_t {
    Void,   // no value: a command or statement without a result
    Int,    // 32-bit signed, wrapping
    Float,  // 32-bit single
    String, // an RtString pointer (owned by whoever holds it)
    Object, // an RtObject pointer of the record type typeIndex
    Null,   // the type of the literal Null before it is converted to an object type
};

struct Type {
    BaseType base = BaseType::Void;
    int typeIndex = -1; // Object: index into Program::types

    static Type of(BaseType b, int typeIndex = -1) {
        return Type{b, typeIndex};
    }
    bool operator==(const Type &o) const {
        return base == o.base && (base != BaseType::Object || typeIndex == o.typeIndex);
    }
    bool operator!=(const Type &o) const {
        return !(*this == o);
    }
};

// A name as written where a type can follow it: `score`, `score#`, `a.Alien`.
struct TypedName {
    std::string name;     // as written, without the suffix
    char suffix = 0;      // 0, '%', '#', '$', or '.' with typeName
    std::string typeName; // suffix '.': the record type's name as written
    Pos pos;
};

// ---- expressions ----

enum class ExprKind {
    IntLit,   // intValue
    FloatLit, // floatValue
    StrLit,   // text (bytes)
    NullLit,  // Null
    Var,      // a variable: name (parser); var (checker)
    Call,     // name(args) (parser). The checker resolves it to a call (callee) or to an Element
    Element,  // checker: array element, array + args as indexes (already converted to Int)
    Field,    // operand\fieldName; checker: fieldIndex, and operand's type names the record type
    New,      // New T: typeName; checker: type
    First,    // First T
    Last,     // Last T
    After,    // After operand
    Before,   // Before operand
    Unary,    // unaryOp operand
    Binary,   // left binaryOp right
    Convert,  // checker: operand converted to `type` (see the conversions below)
};

enum class UnaryOp { Neg, Plus, BitNot, Not };

enum class BinaryOp {
    Pow,
    Mul, Div, Mod, Shl, Shr, Sar,
    Add, Sub,
    Eq, Ne, Lt, Gt, Le, Ge,
    And, Or, Xor,
};

// What a resolved Call calls.
enum class CalleeKind {
    Unresolved,
    Function, // a program function (function); it replaces a command of the same name
    Command,  // a runtime command (command)
    Abs,      // the built-in Abs of an Int or Float operand (result of the same type)
    Sgn,      // the built-in Sgn, likewise
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
    ExprKind kind;
    Pos pos;
    Type type; // checker: the type of the value it gives (Void for a call without a result)

    // literals
    int32_t intValue = 0;
    float floatValue = 0;
    std::string text;

    // Var and Call: the name as written (with suffix); Field: fieldName in name.name;
    // New/First/Last: the record type in name.name.
    TypedName name;

    Variable *var = nullptr;           // checker, Var
    CalleeKind callee = CalleeKind::Unresolved; // checker, Call
    Function *function = nullptr;      // checker, Call of a program function
    const Command *command = nullptr;  // checker, Call of a runtime command
    ArrayDecl *array = nullptr;        // checker, Element
    int fieldIndex = -1;               // checker, Field: index into the record type's fields

    UnaryOp unaryOp = UnaryOp::Neg;
    BinaryOp binaryOp = BinaryOp::Add;
    // checker, Binary: the type both operands were converted to (Int, Float, String, or Object
    // for = and <> between objects). Comparisons give Int; Pow computes on Float.
    Type operandType;

    ExprPtr operand;           // Unary, Convert, Field, After, Before
    ExprPtr left, right;       // Binary
    std::vector<ExprPtr> args; // Call (checker: one per parameter, defaults filled in, each converted
                               // to its parameter's type), Element (indexes)

    Expr(ExprKind kind, Pos pos) : kind(kind), pos(pos) {
    }
};

// Conversions (Convert, operand type -> type):
//   Int -> Float     exact up to 2^24, else the nearest single
//   Float -> Int     round to nearest, halves to even (the FPU's mode)
//   Int -> String    integer text (_kvStrFromInt)
//   Float -> String  float text (_kvStrFromFloat)
//   String -> Int    _kvStrToInt;  String -> Float  _kvStrToFloat
//   Object -> String the object's text form (_kvObjToStr); only made for Str(o)
//   Null -> Object   the null object of that record type
// The built-ins Int(x), Float(x) and Str(x) become Convert nodes (or nothing, when x already has
// the type). A condition (If, ElseIf, While, Until, the operand of Not) keeps its own type: it is
// true when a number is non-zero, a string is not empty, an object is not Null or deleted.

// ---- statements ----

enum class StmtKind {
    ExprStmt, // a call whose result, if any, is discarded: expr (a Call)
    Assign,   // target (Var, Element or Field) = expr
    If,       // expr: condition; body; elseBody (an ElseIf is an If alone in elseBody)
    While,    // expr; body
    Repeat,   // body; expr: the Until condition, or null for Forever
    For,      // target (Var); expr: first; limit: last; step (checker: a literal of the variable's
              // type, 1 when not written); body
    ForEach,  // target (Var of object type); name: the record type (checker: typeIndex); body
    Exit,     // leaves the innermost For, ForEach, While or Repeat
    Select,   // expr: the selector; cases; elseBody: Default (hasDefault)
    Goto,     // name; checker: label
    Gosub,    // name; checker: label (main program only)
    Return,   // expr or null (checker: converted to the function's result type)
    Label,    // label
    End,      // the End command
    Read,     // targets: variables, elements or fields
    Restore,  // name empty: to the first item; else the label; checker: dataIndex
    Dim,      // name (with suffix: the element type); args: highest indexes; checker: array
    Delete,   // expr: the object (Delete Null does nothing)
    DeleteEach, // name: the record type; checker: typeIndex
    Insert,   // expr: the object moved; target: the reference object; before (else after)
    Local,    // decls
    Global,   // decls
    Const,    // decls (no code)
    Data,     // nothing to run: its items are in Program::data
};

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;
using Block = std::vector<StmtPtr>;

// One name of a Local, Global or Const statement.
struct Decl {
    TypedName name;
    ExprPtr init;             // may be null (Local, Global)
    Variable *var = nullptr;  // checker (Local, Global)
};

struct Case {
    Pos pos;
    std::vector<ExprPtr> values; // checker: converted to the selector's type
    Block body;
};

struct Stmt {
    StmtKind kind;
    Pos pos; // where the statement starts: the debug hooks and runtime errors name its line

    ExprPtr expr, target, limit, step;
    std::vector<ExprPtr> args;    // Dim
    std::vector<ExprPtr> targets; // Read
    TypedName name;
    Block body, elseBody;
    std::vector<Case> cases;
    bool hasDefault = false;
    bool before = false;          // Insert
    std::vector<Decl> decls;

    Label *label = nullptr;       // Label (parser); Goto, Gosub, Restore (checker)
    int typeIndex = -1;           // checker: ForEach, DeleteEach
    ArrayDecl *array = nullptr;   // checker: Dim
    int dataIndex = 0;            // checker: Restore (the index into Program::data)

    Stmt(StmtKind kind, Pos pos) : kind(kind), pos(pos) {
    }
};

// ---- declarations ----

enum class Storage {
    Global,    // Global: seen by the main program and every function
    MainLocal, // a variable of the main program (lives for the whole run)
    Local,     // a function's local
    Param,     // a function's parameter (a local that the caller sets)
};

struct Variable {
    std::string name; // as first written, without suffix
    Type type;
    Storage storage = Storage::MainLocal;
    Function *owner = nullptr; // Local, Param: the function
    int index = 0;             // its place among its owner's variables (params first, in order)
    Pos pos;                   // first declaration or use
};

struct Label {
    std::string name; // as written, without the dot
    Pos pos;
    Function *owner = nullptr; // null: the main program
    int dataIndex = 0;         // Data items before it in source order (a Restore to it starts there)
    int id = 0;                // unique in the program (symbol _l_<id><name>)
};

struct FieldDecl {
    TypedName name;
    Type type; // checker
};

struct TypeDecl {
    std::string name;
    Pos pos;
    std::vector<FieldDecl> fields;
    int index = 0; // in Program::types
};

struct ArrayDecl {
    std::string name;
    Type element; // Int, Float, String or Object
    int dims = 1;
    Pos pos;      // its first Dim
};

struct Param {
    TypedName name;
    ExprPtr defaultValue;     // a constant; checker: a literal of the parameter's type
    Variable *var = nullptr;  // checker
};

struct Function {
    TypedName name; // the suffix gives the result type
    Pos pos;
    Pos end;        // where its End Function stands (where its body stopped when that is missing)
    Type result;    // checker (Int when no suffix)
    std::vector<Param> params;
    Block body;
    std::vector<std::unique_ptr<Label>> labels;       // parser
    std::vector<std::unique_ptr<Variable>> variables; // checker: parameters first, then locals
    int index = 0;  // in Program::functions (the debug hooks' function number)
};

struct Program {
    Block main;                                           // the main program's statements
    std::vector<std::unique_ptr<Function>> functions;     // in source order
    std::vector<std::unique_ptr<TypeDecl>> types;         // in source order
    std::vector<std::unique_ptr<Label>> mainLabels;       // parser
    std::vector<ExprPtr> data;                            // Data items in source order (checker: literals)
    std::vector<std::string> fileNames;                   // parser: each file's name as messages show it, by Pos::file
    std::vector<std::unique_ptr<Variable>> globals;       // checker
    std::vector<std::unique_ptr<Variable>> mainVariables; // checker
    std::vector<std::unique_ptr<ArrayDecl>> arrays;       // checker
};

} // namespace kc
