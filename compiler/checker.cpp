// The checker: turns the parser's tree into the resolved tree that ast.h describes.
//
// It works in plain passes:
//   1. record types and their fields; functions with their result and parameter types; labels;
//   2. every Const, Global and Dim anywhere in the source, then each scope's Local declarations
//      (a Local counts for its whole function, so that it shadows a global throughout);
//   3. the values of the constants (each computed on first need, so that one may use another
//      declared later) and the functions' default arguments;
//   4. the statements of the main program and then of each function, in order: names resolved
//      (an unknown name becomes a local of its scope), every expression typed, conversions made
//      explicit, defaults filled in and constants folded;
//   5. the Data items.
// After an error the expression gets the poison type, which quietly stops every check that would
// only repeat the error.
#include "compiler/checker.h"
#include "compiler/lexer.h"

#include "compiler/symbols.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string_view>
#include <tuple>

namespace kc {

namespace {

// The type of an expression whose type could not be worked out (an error has been reported).
constexpr Type POISON{BaseType::Void, -2};

// POISON is Void with typeIndex -2. Type's == ignores typeIndex for anything but Object, so POISON
// == Type::of(Void) holds. Poison must be told apart from a plain Void, the result of a call
// without a value, by testing typeIndex too.
bool isPoison(Type t) {
    return t.base == BaseType::Void && t.typeIndex == -2;
}

bool isNumber(Type t) {
    return t.base == BaseType::Int || t.base == BaseType::Float;
}

// Int, Float or String: the types that convert into each other.
bool isScalar(Type t) {
    return isNumber(t) || t.base == BaseType::String;
}

// Null counts here because the literal Null has no record type until convert() or objectComparison
// gives it one.
bool isObjectOrNull(Type t) {
    return t.base == BaseType::Object || t.base == BaseType::Null;
}

// Nesting deeper than this (expressions, blocks, constants defined by constants) is reported
// rather than followed, so that no tree can exhaust the stack.
constexpr int MAX_DEPTH = 1500;

// The handlers of the recursive walk stay out of line, so that a level of nesting costs one
// small frame rather than the frames of every kind of node inlined into one.
#define NOINLINE [[gnu::noinline]]

// Concatenations of literals longer than this are left to run time.
constexpr size_t MAX_FOLDED_TEXT = 65536;

// ---- the runtime's number conversions, computed as the program computes them ----

std::string intText(int32_t value) {
    // std::to_string gives the plain signed decimal, e.g. -42 -> "-42", the text Int -> String
    // produces.
    return std::to_string(value);
}

// Sign, the integer part truncated, '.', and six digits of the fraction, all in single precision.
std::string floatText(float value) {
    // The work is done on a double copy, with the sign taken off first, so that -1.25 becomes "-"
    // followed by the text of 1.25: "-1.250000". NaN fails x < 0, so it never gets a minus sign.
    double x = value;
    std::string out;
    if (x < 0) {
        out = "-";
        x = -x;
    }
    // Infinities and NaN keep the six-zero tail: negative infinity gives "-inf.000000".
    if (!std::isfinite(x))
        return out + (std::isnan(x) ? "nan" : "inf") + ".000000";
    // The volatile stores make each step round to single precision rather than stay in a wider
    // register, so the digits match the program's float arithmetic. Example: 2.5 gives whole 2,
    // fraction 0.5, scaled 500000.
    volatile float whole = std::floor(static_cast<float>(x));
    volatile float fraction = static_cast<float>(x) - whole;
    volatile float scaled = fraction * 1000000.0f;
    int32_t digits = static_cast<int32_t>(scaled);
    // Keeps the fraction to six digits should the single-precision scaling ever reach 1000000.
    if (digits > 999999)
        digits = 999999;
    char buf[64];
    // The integer part comes from the double, truncated; for the non-negative x here it equals
    // `whole`.
    double integer = std::trunc(x);
    // Below 2^31 the integer fits int32 and prints like an Int. Larger values, up to the single
    // maximum near 3.4e38, go through "%.0f": 3e9 gives "3000000000.000000".
    if (integer < 2147483648.0)
        out += intText(static_cast<int32_t>(integer));
    else
        out.append(buf, static_cast<size_t>(snprintf(buf, sizeof buf, "%.0f", integer)));
    // %06d pads on the left, so digits 5 gives ".000005" and 250000 gives ".250000".
    snprintf(buf, sizeof buf, ".%06d", static_cast<int>(digits));
    return out + buf;
}

// Space and '\t' through '\r' (tab, newline, vertical tab, form feed, carriage return).
bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The leading integer of a text; beyond 32 bits it saturates.
int32_t textToInt(std::string_view text) {
    // Blanks are skipped, then an optional sign and the leading digits are read, and anything
    // after them is ignored. " -12ab" gives -12, "abc" gives 0, "99999999999" gives 2147483647.
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping the running value at 2^31 keeps the int64 from overflowing on long digit runs.
        // It also lets "-2147483648" and anything more negative land exactly on INT32_MIN after
        // negation.
        if (value > 2147483648LL)
            value = 2147483648LL;
    }
    if (negative)
        value = -value;
    // Only a positive value can be 2^31 here; it saturates to INT32_MAX.
    if (value > INT32_MAX)
        value = INT32_MAX;
    return static_cast<int32_t>(value);
}

// The longest leading decimal number of a text, to the nearest double and then the nearest single.
float textToFloat(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    std::string number;
    // A '+' is consumed but not copied, since std::from_chars accepts a leading minus but not a
    // plus.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-')
            number += '-';
        ++i;
    }
    // Digits on both sides of the point are counted, so ".5" is a number but ".", "-" or "e5"
    // alone give 0.
    size_t mantissaDigits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++mantissaDigits)
        number += text[i];
    if (i < text.size() && text[i] == '.') {
        number += text[i++];
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++mantissaDigits)
            number += text[i];
    }
    if (mantissaDigits == 0)
        return 0.0f;
    // The exponent is kept only when a digit follows: "2e" and "2e+" give 2, "2e-3" gives 0.002,
    // and "-2.5e3x" gives -2500.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        std::string exponent = "e";
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            exponent += text[j++];
        size_t expDigits = 0;
        for (; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j, ++expDigits)
            exponent += text[j];
        if (expDigits)
            number += exponent;
    }
    double value = 0;
    // from_chars leaves `value` untouched on out_of_range, so strtod supplies the overflow or
    // underflow result: "1e999" gives HUGE_VAL and then infinity as a single.
    auto res = std::from_chars(number.data(), number.data() + number.size(), value);
    if (res.ec == std::errc::result_out_of_range)
        value = std::strtod(number.c_str(), nullptr);
    // The volatile store forces the rounding from double to single, so the value is rounded twice:
    // once to the nearest double, then to the nearest single.
    volatile float single = static_cast<float>(value);
    return single;
}

// The processor's conversion: to nearest, halves to even; out of range (or NaN) gives INT_MIN.
int32_t floatToInt(float x) {
    // nearbyint uses the current rounding mode, by default to nearest with halves to even: 2.5 ->
    // 2, 3.5 -> 4, -2.5 -> -2. The range test is negated so that NaN, which fails every
    // comparison, also gives INT32_MIN, as 3e9 does.
    float r = std::nearbyint(x);
    if (!(r >= -2147483648.0f && r < 2147483648.0f))
        return INT32_MIN;
    return static_cast<int32_t>(r);
}

// ---- literals ----

bool isLiteral(const Expr &e) {
    // The literal Null is not a literal here; the callers that accept a converted Null
    // (evalDefaults, cloneConstant) test for it themselves.
    return e.kind == ExprKind::IntLit || e.kind == ExprKind::FloatLit || e.kind == ExprKind::StrLit;
}

// The literal builders set the type at once, because they replace nodes that have already been
// checked and are not visited again.
ExprPtr intLit(Pos pos, int32_t v) {
    auto e = std::make_unique<Expr>(ExprKind::IntLit, pos);
    e->type = Type::of(BaseType::Int);
    e->intValue = v;
    return e;
}

ExprPtr floatLit(Pos pos, float v) {
    auto e = std::make_unique<Expr>(ExprKind::FloatLit, pos);
    e->type = Type::of(BaseType::Float);
    e->floatValue = v;
    return e;
}

ExprPtr strLit(Pos pos, std::string text) {
    auto e = std::make_unique<Expr>(ExprKind::StrLit, pos);
    e->type = Type::of(BaseType::String);
    e->text = std::move(text);
    return e;
}

// Null of a record type: the literal Null converted.
ExprPtr nullOf(Pos pos, Type t) {
    // The same Convert(NullLit) shape that convert() builds for Null -> Object, so the code
    // generator meets only one form of a typed Null.
    auto n = std::make_unique<Expr>(ExprKind::NullLit, pos);
    n->type = Type::of(BaseType::Null);
    auto c = std::make_unique<Expr>(ExprKind::Convert, pos);
    c->type = t;
    c->operand = std::move(n);
    return c;
}

// The default value of a type as a constant expression.
ExprPtr defaultOf(Pos pos, Type t) {
    // Int, and also Void and poison (whose base is Void), fall to the default case and give the
    // integer 0.
    switch (t.base) {
    case BaseType::Float:
        return floatLit(pos, 0.0f);
    case BaseType::String:
        return strLit(pos, "");
    case BaseType::Object:
        return nullOf(pos, t);
    default:
        return intLit(pos, 0);
    }
}

// A copy of a constant (a literal or converted Null) placed at `pos`.
ExprPtr cloneConstant(const Expr &e, Pos pos) {
    // Each use gets its own node at the use's position, so messages and the debug hooks point at
    // the use. A converted Null, or any other form, is rebuilt from its type through defaultOf.
    switch (e.kind) {
    case ExprKind::IntLit:
        return intLit(pos, e.intValue);
    case ExprKind::FloatLit:
        return floatLit(pos, e.floatValue);
    case ExprKind::StrLit:
        return strLit(pos, e.text);
    default:
        return defaultOf(pos, e.type);
    }
}

// countText(1, "dimension") gives "1 dimension"; countText(3, "dimension") gives "3 dimensions".
std::string countText(size_t n, const char *one) {
    return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

// Operators as written, in the order of their enums.
const char *binaryText(BinaryOp op) {
    // The table is indexed by the enum's value, so it must list the operators in BinaryOp's order.
    static const char *const names[] = {"^", "*",  "/", "Mod", "Shl", "Shr", "Sar", "+",  "-",
                                        "=", "<>", "<", ">",   "<=",  ">=",  "And", "Or", "Xor"};
    return names[static_cast<int>(op)];
}

const char *unaryText(UnaryOp op) {
    static const char *const names[] = {"-", "+", "~", "Not"};
    return names[static_cast<int>(op)];
}

bool isComparison(BinaryOp op) {
    return op == BinaryOp::Eq || op == BinaryOp::Ne || op == BinaryOp::Lt || op == BinaryOp::Gt || op == BinaryOp::Le ||
           op == BinaryOp::Ge;
}

template <typename T>
bool compare(BinaryOp op, const T &a, const T &b) {
    switch (op) {
    case BinaryOp::Eq:
        return a == b;
    case BinaryOp::Ne:
        return a != b;
    case BinaryOp::Lt:
        return a < b;
    case BinaryOp::Gt:
        return a > b;
    case BinaryOp::Le:
        return a <= b;
    default:
        return a >= b;
    }
}

// Maps a command's result or parameter type character; 0, which a command without a result has,
// and any other character give Void.
Type commandType(char c) {
    switch (c) {
    case '%':
        return Type::of(BaseType::Int);
    case '#':
        return Type::of(BaseType::Float);
    case '$':
        return Type::of(BaseType::String);
    default:
        return Type::of(BaseType::Void);
    }
}

// A constant's evaluation state. Busy marks a constant on the current chain of evaluation, so
// meeting it again means it depends on itself.
struct ConstInfo {
    Decl *decl = nullptr;
    enum State { Pending, Busy, Done } state = Pending;
    bool ok = false; // Done: decl->init is a literal of `type`
    // Stays POISON unless evalConst finds a valid type.
    Type type = POISON;
};

// The names a part of the program sees besides the globals and constants: the main program's or
// one function's variables and labels.
struct Scope {
    Function *function = nullptr; // null: the main program
    // Every variable named in this part, implicit ones included, keyed by lower-cased name;
    // globals are kept apart in Checker::globals.
    std::map<std::string, Variable *> vars;
    std::map<std::string, Label *> labels;
    std::set<std::string> declared; // parameters and Local names
};

// All name maps are keyed by lower-cased names, so names match whatever their case. The Checker is
// built for one run() over one Program.
class Checker {
public:
    Checker(Program &program, const CommandSet &commands, Diagnostics &diags)
        : prog(program), commands(commands), diags(diags) {
    }

    // The passes run in this order because each needs the names the earlier ones declared.
    void run() {
        declareTypes();
        declareFunctions();
        mainScope.function = nullptr;
        // The main program's labels are known before any statement is checked, so a Goto may jump
        // forward.
        for (auto &l : prog.mainLabels)
            addLabel(mainScope, l.get());
        // Every Const, Global and Dim of main and of every function is collected before any Local,
        // so that declareLocals can see all globals and constants.
        collect(prog.main);
        for (auto &f : prog.functions)
            collect(f->body);
        // Runs after all Dims, so every Dim of an array has been seen before dims are settled and
        // names are compared with functions.
        finishArrays();
        declareLocals(prog.main, mainScope);
        for (size_t i = 0; i < prog.functions.size(); ++i) {
            Scope &s = functionScopes[i];
            // Parameters are checked against constants here, since the constants are complete only
            // after collect() has run.
            for (Param &p : prog.functions[i]->params)
                if (consts.count(lower(p.name.name)))
                    error(p.name.pos, "'" + p.name.name + "' is a constant");
            declareLocals(prog.functions[i]->body, s);
        }
        // Every constant is evaluated in declaration order, even an unused one, so errors in it
        // are still reported. evalConst recurses into the constants it names, so one may use
        // another declared later.
        for (const std::string &key : constOrder)
            evalConst(consts[key], consts[key].decl->name.pos);
        // Defaults come after the constants because a default may name one.
        for (auto &f : prog.functions)
            evalDefaults(*f);

        scope = &mainScope;
        block(prog.main);
        for (size_t i = 0; i < prog.functions.size(); ++i) {
            scope = &functionScopes[i];
            // Each function starts outside any loop; main needs no reset because loopDepth starts
            // at 0.
            loopDepth = 0;
            block(prog.functions[i]->body);
        }
        // Data items are checked with the main program as the current scope.
        scope = &mainScope;
        checkData();
        // Buffered errors reach Diagnostics only now, after every pass has had its chance to
        // replace one.
        reportErrors();
    }

private:
    Program &prog;
    const CommandSet &commands;
    Diagnostics &diags;

    std::map<std::string, TypeDecl *> types;
    std::map<std::string, Function *> functions;
    std::map<std::string, ArrayDecl *> arrays;
    std::map<std::string, ConstInfo> consts;
    std::vector<std::string> constOrder;
    std::map<std::string, Variable *> globals;
    Scope mainScope;
    // Parallel to prog.functions by index. It is sized once in declareFunctions and never resized,
    // so references into it stay valid.
    std::vector<Scope> functionScopes;

    // The part of the program whose statements are being checked; lookup() and variable() resolve
    // names in it.
    Scope *scope = &mainScope;
    bool constMode = false; // names may only be constants (Const values, defaults, Step, Data)
    // The number of loops around the current statement; Exit is allowed only when it is above 0.
    int loopDepth = 0;
    // The current nesting of walk(), block() and expr() calls, held up by Nest and tested by
    // tooDeep.
    int depth = 0;
    bool deepReported = false;

    // Errors are found pass by pass and handed over at the end (Diagnostics puts them in source
    // order), so that a later pass may still replace one (see unknownType).
    std::vector<Diagnostic> errors;

    // Errors are only stored here; reportErrors hands them over at the end.
    void error(Pos pos, std::string message) {
        errors.push_back({pos, std::move(message)});
    }

    void reportErrors() {
        for (Diagnostic &d : errors)
            diags.error(d.pos, std::move(d.message));
    }

    // Raises depth for one scope and lowers it on every way out, the early returns included, so
    // depth always matches the current nesting.
    struct Nest {
        int &depth;
        explicit Nest(int &d) : depth(d) {
            ++depth;
        }
        ~Nest() {
            --depth;
        }
    };

    // An unknown type name is reported once a line, where it first stands: `For a.Ship = Each
    // Ship` is one mistake. The value is the error's index.
    std::map<std::tuple<std::string, int, int>, size_t> unknownTypes;

    // The key is the lower-cased name with the file and line. Passes do not visit a line from left
    // to right, so a later report further left replaces the first. In `For a.Ship = Each Ship`,
    // the type after Each is reported first; then `a.Ship` to its left replaces it, leaving one
    // message at the leftmost place.
    void unknownType(Pos pos, const std::string &name) {
        auto [it, added] = unknownTypes.emplace(std::make_tuple(lower(name), pos.file, pos.line), errors.size());
        if (added)
            error(pos, "unknown type '" + name + "'");
        else if (pos.col < errors[it->second].pos.col)
            errors[it->second] = {pos, "unknown type '" + name + "'"};
    }

    // The message is added once per program, but the test stays true past the limit, so every
    // walker stops descending.
    bool tooDeep(Pos pos) {
        if (depth <= MAX_DEPTH)
            return false;
        if (!deepReported)
            error(pos, "the program is nested too deeply");
        deepReported = true;
        return true;
    }

    // ---- describing things in messages ----

    std::string typeName(int index) const {
        // "?" stands for index -1 or -2 (unknown or poisoned types).
        if (index < 0 || static_cast<size_t>(index) >= prog.types.size())
            return "?";
        return prog.types[static_cast<size_t>(index)]->name;
    }

    // Both POISON and a plain Void are described as "no value".
    std::string describe(Type t) const {
        switch (t.base) {
        case BaseType::Int:
            return "an integer";
        case BaseType::Float:
            return "a float";
        case BaseType::String:
            return "a string";
        case BaseType::Object:
            return "an object of type '" + typeName(t.typeIndex) + "'";
        case BaseType::Null:
            return "Null";
        default:
            return "no value";
        }
    }

    std::string describeArray(const ArrayDecl &a) const {
        switch (a.element.base) {
        case BaseType::Int:
            return "'" + a.name + "' is an array of integers";
        case BaseType::Float:
            return "'" + a.name + "' is an array of floats";
        case BaseType::String:
            return "'" + a.name + "' is an array of strings";
        default:
            return "'" + a.name + "' is an array of objects of type '" + typeName(a.element.typeIndex) + "'";
        }
    }

    // For example "#" for score#, ".Alien" for a.Alien, or empty when nothing was written.
    static std::string suffixOf(const TypedName &n) {
        if (n.suffix == '.')
            return "." + n.typeName;
        return n.suffix ? std::string(1, n.suffix) : std::string();
    }

    // "line 3" for a place in the file of `from`, else "inc.kb:3".
    std::string where(Pos pos, Pos from) const {
        if (pos.file == from.file || pos.file < 0 || static_cast<size_t>(pos.file) >= prog.fileNames.size())
            return "line " + std::to_string(pos.line);
        return prog.fileNames[static_cast<size_t>(pos.file)] + ":" + std::to_string(pos.line);
    }

    // ---- names and suffixes ----

    int findType(const std::string &name) const {
        // -1 when no type has that name in any case.
        auto it = types.find(lower(name));
        return it == types.end() ? -1 : it->second->index;
    }

    // The type a written name's suffix gives (none: integer). An unknown record type is reported.
    Type typeOf(const TypedName &n) {
        // No suffix and '%' both fall to the default case and give Int.
        switch (n.suffix) {
        case '#':
            return Type::of(BaseType::Float);
        case '$':
            return Type::of(BaseType::String);
        case '.': {
            int index = findType(n.typeName);
            if (index < 0) {
                unknownType(n.pos, n.typeName);
                return POISON;
            }
            return Type::of(BaseType::Object, index);
        }
        default:
            return Type::of(BaseType::Int);
        }
    }

    // Whether the suffix written on `n` (if any) fits type t.
    bool suffixFits(const TypedName &n, Type t) {
        // No suffix fits anything, and poison on either side counts as fitting, so an error
        // already reported is not repeated as a suffix mismatch.
        if (n.suffix == 0 || isPoison(t))
            return true;
        Type written = typeOf(n);
        return isPoison(written) || written == t;
    }

    void checkSuffix(const TypedName &n, Type t, const std::string &what) {
        if (!suffixFits(n, t))
            error(n.pos, what + "; it cannot be used with '" + suffixOf(n) + "'");
    }

    // A global goes to prog.globals, a function's variable to its function, a main variable to
    // prog.mainVariables. Each owner's vector is in creation order, and index is the variable's
    // place in it.
    Variable *newVariable(Scope &s, const TypedName &n, Type t, Storage storage) {
        auto v = std::make_unique<Variable>();
        v->name = n.name;
        v->type = t;
        v->storage = storage;
        v->pos = n.pos;
        Variable *raw = v.get();
        if (storage == Storage::Global) {
            v->index = static_cast<int>(prog.globals.size());
            prog.globals.push_back(std::move(v));
        } else if (s.function) {
            v->owner = s.function;
            v->index = static_cast<int>(s.function->variables.size());
            s.function->variables.push_back(std::move(v));
        } else {
            v->index = static_cast<int>(prog.mainVariables.size());
            prog.mainVariables.push_back(std::move(v));
        }
        // Only non-globals enter the scope's map; the caller records globals in Checker::globals.
        // A later variable of the same key replaces the earlier entry, so a repeated parameter
        // name resolves to the later parameter.
        if (storage != Storage::Global)
            s.vars[lower(n.name)] = raw;
        return raw;
    }

    // The variable a name means in the current scope, or null: in a function its own variables
    // come before the globals; in the main program the globals and its variables never share a name.
    Variable *lookup(const std::string &key) {
        // A function's own variables come first, so a Local declared anywhere in the function
        // shadows a global of that name in all of it.
        auto it = scope->vars.find(key);
        if (it != scope->vars.end())
            return it->second;
        auto g = globals.find(key);
        return g == globals.end() ? nullptr : g->second;
    }

    // The variable `n` names, made a local of the current scope when it is new.
    Variable *variable(const TypedName &n) {
        // An unknown name becomes a local declared by its first use, typed by that use's suffix:
        // first written `score#`, it is a float, and a later `score` fits. A later `score$` is an
        // error.
        Variable *v = lookup(lower(n.name));
        if (!v)
            return newVariable(*scope, n, typeOf(n), scope->function ? Storage::Local : Storage::MainLocal);
        checkSuffix(n, v->type, "'" + n.name + "' is " + describe(v->type));
        return v;
    }

    // ---- pass 1: types, functions, labels ----

    void declareTypes() {
        // All indexes and names are registered before any field is typed, so a field may name a
        // type declared later, or its own type.
        for (size_t i = 0; i < prog.types.size(); ++i) {
            TypeDecl &t = *prog.types[i];
            t.index = static_cast<int>(i);
            // On a duplicate the first declaration keeps the name; the second still gets its own
            // index in prog.types.
            if (!types.emplace(lower(t.name), &t).second)
                error(t.pos, "type '" + t.name + "' is already declared");
        }
        for (auto &t : prog.types) {
            std::set<std::string> names;
            for (FieldDecl &f : t->fields) {
                if (!names.insert(lower(f.name.name)).second)
                    error(f.name.pos, "type '" + t->name + "' already has a field '" + f.name.name + "'");
                f.type = typeOf(f.name);
            }
        }
    }

    void declareFunctions() {
        // Sized once before any reference is taken; see functionScopes.
        functionScopes.resize(prog.functions.size());
        for (size_t i = 0; i < prog.functions.size(); ++i) {
            Function &f = *prog.functions[i];
            f.index = static_cast<int>(i);
            // On a duplicate the first function keeps the name; the later one still gets its scope
            // and is checked.
            if (!functions.emplace(lower(f.name.name), &f).second)
                error(f.name.pos, "function '" + f.name.name + "' is already defined");
            f.result = typeOf(f.name);
            Scope &s = functionScopes[i];
            s.function = &f;
            // Once one parameter has a default, every later one needs one too: f(a, b = 1, c)
            // reports c.
            bool defaults = false;
            for (Param &p : f.params) {
                std::string key = lower(p.name.name);
                if (!s.declared.insert(key).second)
                    error(p.name.pos, "parameter '" + p.name.name + "' is already declared");
                if (p.defaultValue)
                    defaults = true;
                else if (defaults)
                    error(p.name.pos, "parameter '" + p.name.name +
                                          "' needs a default value, as the parameters before it have one");
                // Every parameter gets its own variable, even a repeated name, so that the
                // parameters keep their places.
                Variable *v = newVariable(s, p.name, typeOf(p.name), Storage::Param);
                p.var = v;
            }
            for (auto &l : f.labels)
                addLabel(s, l.get());
        }
    }

    void addLabel(Scope &s, Label *l) {
        // A duplicate label is reported, and the first one keeps the name.
        if (!s.labels.emplace(lower(l->name), l).second)
            error(l->pos, "label '" + l->name + "' is already defined");
    }

    // ---- pass 2: Const, Global, Dim, Local ----

    static bool isElseIf(const Stmt &s) {
        // An ElseIf is represented as an If standing alone in the Else block.
        return s.kind == StmtKind::If && s.elseBody.size() == 1 && s.elseBody[0] && s.elseBody[0]->kind == StmtKind::If;
    }

    // Calls fn on every statement of a block and of the blocks inside it.
    template <typename Fn>
    void walk(Block &b, Fn &&fn) {
        // Each nested block costs one level of depth; an ElseIf chain is followed in the inner
        // loop rather than by recursion, so a long chain costs no extra depth.
        Nest nest(depth);
        for (auto &sp : b) {
            if (!sp)
                continue;
            if (tooDeep(sp->pos))
                return;
            for (Stmt *s = sp.get(); s; s = isElseIf(*s) ? s->elseBody[0].get() : nullptr) {
                fn(*s);
                walk(s->body, fn);
                // The ElseIf node itself becomes the next `s` in the loop, so it is not also
                // walked as an Else block.
                if (!isElseIf(*s))
                    walk(s->elseBody, fn);
                for (Case &c : s->cases)
                    walk(c.body, fn);
            }
        }
    }

    void collect(Block &b) {
        // Pass 2's first half: Const, Global and Dim are collected wherever they stand, inside
        // loops and Ifs included.
        walk(b, [&](Stmt &s) {
            if (s.kind == StmtKind::Const) {
                for (Decl &d : s.decls)
                    declareConst(d);
            } else if (s.kind == StmtKind::Global) {
                for (Decl &d : s.decls)
                    declareGlobal(d);
            } else if (s.kind == StmtKind::Dim) {
                declareArray(s);
            }
        });
    }

    // A constant and a global may not share a name; whichever is collected first keeps it, and the
    // other is reported.
    void declareConst(Decl &d) {
        std::string key = lower(d.name.name);
        if (consts.count(key))
            error(d.name.pos, "constant '" + d.name.name + "' is already declared");
        else if (globals.count(key))
            error(d.name.pos, "'" + d.name.name + "' is already declared as a global");
        else {
            consts[key].decl = &d;
            constOrder.push_back(key);
        }
    }

    void declareGlobal(Decl &d) {
        std::string key = lower(d.name.name);
        auto it = globals.find(key);
        if (it != globals.end()) {
            error(d.name.pos, "global '" + d.name.name + "' is already declared");
            // A repeated Global reuses the first one's variable, so its initializer still converts
            // to a real type later.
            d.var = it->second;
        } else if (consts.count(key)) {
            error(d.name.pos, "'" + d.name.name + "' is already declared as a constant");
        } else {
            d.var = newVariable(mainScope, d.name, typeOf(d.name), Storage::Global);
            globals[key] = d.var;
        }
    }

    // The first Dim of an array (the main program's in order, then each function's) gives its
    // element type: the suffix written, integer without one. A later Dim may leave the suffix
    // out; one with another suffix is an error that names the first.
    void declareArray(Stmt &s) {
        std::string key = lower(s.name.name);
        ArrayDecl *a;
        auto it = arrays.find(key);
        if (it == arrays.end()) {
            auto decl = std::make_unique<ArrayDecl>();
            decl->name = s.name.name;
            decl->element = typeOf(s.name);
            // A first Dim without indexes records 0 dimensions here; finishArrays raises it to 1.
            decl->dims = static_cast<int>(s.args.size());
            decl->pos = s.name.pos;
            a = decl.get();
            prog.arrays.push_back(std::move(decl));
            arrays[key] = a;
        } else {
            a = it->second;
            if (static_cast<int>(s.args.size()) != a->dims)
                error(s.name.pos, "'" + a->name + "' has " + countText(static_cast<size_t>(a->dims), "dimension") +
                                      " in its first Dim, not " + std::to_string(s.args.size()));
            if (!suffixFits(s.name, a->element))
                error(s.name.pos, describeArray(*a) + " (first Dim at " + where(a->pos, s.name.pos) +
                                      "); it cannot be dimensioned with '" + suffixOf(s.name) + "'");
        }
        if (s.args.empty())
            error(s.name.pos, "Dim needs at least one dimension");
        // The statement is tied to its array even after a count or suffix error, so later checks
        // still find it.
        s.array = a;
    }

    // call() looks for arrays before functions, so an array that shares a function's name would be
    // taken as the array; this reports it.
    void finishArrays() {
        for (auto &a : prog.arrays) {
            if (a->dims < 1)
                a->dims = 1;
            if (functions.count(lower(a->name)))
                error(a->pos, "'" + a->name + "' is both an array and a function");
        }
    }

    // Pass 2's second half. In the main program a Local may not take a global's name, so that
    // lookup() never has to choose. In a function it may, and shadows the global.
    void declareLocals(Block &b, Scope &s) {
        walk(b, [&](Stmt &st) {
            if (st.kind != StmtKind::Local)
                return;
            for (Decl &d : st.decls) {
                std::string key = lower(d.name.name);
                if (consts.count(key)) {
                    error(d.name.pos, "'" + d.name.name + "' is a constant");
                    continue;
                }
                if (!s.function && globals.count(key)) {
                    error(d.name.pos, "'" + d.name.name + "' is already declared as a global");
                    // After an error the declaration reuses the variable already under that name,
                    // so its initializer still has a type to convert to.
                    d.var = globals[key];
                    continue;
                }
                if (!s.declared.insert(key).second) {
                    error(d.name.pos, "'" + d.name.name + "' is already declared");
                    d.var = s.vars[key];
                    continue;
                }
                d.var = newVariable(s, d.name, typeOf(d.name), s.function ? Storage::Local : Storage::MainLocal);
            }
        });
    }

    // ---- pass 3: constants and defaults ----

    // Checks `e` where only constants may be named, and converts it to t.
    void constantExpr(ExprPtr &e, Type t) {
        // constMode is saved and restored, not just cleared, because evaluating one constant can
        // start evaluating another from inside this call.
        bool saved = constMode;
        constMode = true;
        value(e);
        convert(e, t);
        constMode = saved;
    }

    // Example: with `Const A = B + 1` and `Const B = 2`, evaluating A meets B while it is Pending,
    // evaluates it, and folds A to 3; B's own turn in constOrder then finds it Done. `Const A = A
    // + 1` meets A while it is Busy and reports at that use.
    bool evalConst(ConstInfo &c, Pos usePos) {
        if (c.state == ConstInfo::Done)
            return c.ok;
        Decl &d = *c.decl;
        if (c.state == ConstInfo::Busy) {
            error(usePos, "constant '" + d.name.name + "' is defined in terms of itself");
            return false;
        }
        c.state = ConstInfo::Busy;
        // A constant's type comes only from its suffix; a record type is refused, since constants
        // are scalar.
        Type t = typeOf(d.name);
        if (!isPoison(t) && !isScalar(t)) {
            error(d.name.pos, "a constant must be an integer, a float or a string");
            t = POISON;
        }
        c.type = t;
        if (!d.init) {
            error(d.name.pos, "constant '" + d.name.name + "' needs a value");
        } else {
            constantExpr(d.init, t);
            // After conversion and folding, a value computed only from literals, constants and
            // operators has become one literal; anything else remained an expression.
            if (isLiteral(*d.init) && !isPoison(t))
                c.ok = true;
            else if (!isPoison(d.init->type) && !isPoison(t))
                error(d.init->pos, "the value of constant '" + d.name.name +
                                       "' must be computed from literals, constants and operators");
        }
        // Done even after an error, so the error is not reported again; ok stays false and every
        // use of the constant becomes poison.
        c.state = ConstInfo::Done;
        return c.ok;
    }

    void evalDefaults(Function &f) {
        for (Param &p : f.params) {
            if (!p.defaultValue || !p.var)
                continue;
            Type t = p.var->type;
            constantExpr(p.defaultValue, t);
            const Expr &d = *p.defaultValue;
            // An object parameter's default can only be Null, which after conversion is a Convert
            // over NullLit rather than a literal.
            bool ok =
                isLiteral(d) || (d.kind == ExprKind::Convert && d.operand && d.operand->kind == ExprKind::NullLit);
            if (!ok) {
                if (!isPoison(d.type) && !isPoison(t))
                    error(d.pos, "the default value of '" + p.name.name + "' must be a constant");
                // A failed default is replaced by its type's default, so later calls still get an
                // argument of the right type.
                p.defaultValue = defaultOf(d.pos, isPoison(t) ? Type::of(BaseType::Int) : t);
            }
        }
    }

    // ---- conversions ----

    // Converts e to type `to` with a Convert node (folded when e is a literal). Objects convert only
    // from Null and, for Str(), to a string. False after an error (reported here) or a poisoned side.
    NOINLINE bool convert(ExprPtr &e, Type to, bool objectToString = false) {
        // A Void operand (a call without a result) is refused quietly; call() reports that case
        // itself.
        Type from = e->type;
        if (isPoison(from) || isPoison(to) || from.base == BaseType::Void)
            return false;
        // Equal types need no node; for objects this requires the same record type.
        if (from == to)
            return true;
        // Allowed: any scalar into any scalar, Null into any record type, and an object into a
        // string only for Str().
        bool ok = (isScalar(from) && isScalar(to)) || (from.base == BaseType::Null && to.base == BaseType::Object) ||
                  (from.base == BaseType::Object && to.base == BaseType::String && objectToString);
        if (!ok) {
            error(e->pos, "cannot convert " + describe(from) + " to " + describe(to));
            return false;
        }
        // The node replaces e in place, taking ownership of the old expression, so the caller's
        // pointer now sees the conversion.
        auto c = std::make_unique<Expr>(ExprKind::Convert, e->pos);
        c->type = to;
        c->operand = std::move(e);
        e = std::move(c);
        foldConvert(e);
        return true;
    }

    // Only literal operands are folded; Null -> Object stays a Convert node. Examples:
    // Int("12abc") gives 12, Float(3) gives 3.0, Str(2.5) gives "2.500000".
    void foldConvert(ExprPtr &e) {
        const Expr &op = *e->operand;
        if (!isLiteral(op))
            return;
        Pos pos = e->pos;
        switch (e->type.base) {
        case BaseType::Int:
            // Int -> Int never reaches here (convert returns early), so the operand is a float or
            // a string.
            e = intLit(pos, op.kind == ExprKind::FloatLit ? floatToInt(op.floatValue) : textToInt(op.text));
            break;
        case BaseType::Float:
            e = floatLit(pos, op.kind == ExprKind::IntLit ? static_cast<float>(op.intValue) : textToFloat(op.text));
            break;
        case BaseType::String:
            e = strLit(pos, op.kind == ExprKind::IntLit ? intText(op.intValue) : floatText(op.floatValue));
            break;
        default:
            break;
        }
    }

    // ---- expressions ----

    // An expression that must give a value.
    void value(ExprPtr &e) {
        // statement is false, so a call without a result is reported as giving no value.
        expr(e, false);
    }

    // A condition keeps its own type; only the literal Null (which has no record type) becomes 0.
    void condition(ExprPtr &e) {
        // A lone Null has no record type to test; it becomes the false value 0.
        value(e);
        if (e && e->kind == ExprKind::NullLit)
            e = intLit(e->pos, 0);
    }

    void expr(ExprPtr &e, bool statement) {
        if (!e)
            return;
        Nest nest(depth);
        // Past the depth limit the subtree is left unchecked and poisoned, so nothing above it
        // reports again.
        if (tooDeep(e->pos)) {
            e->type = POISON;
            return;
        }
        switch (e->kind) {
        case ExprKind::IntLit:
            e->type = Type::of(BaseType::Int);
            break;
        case ExprKind::FloatLit:
            e->type = Type::of(BaseType::Float);
            break;
        case ExprKind::StrLit:
            // Texts reach the runtime zero-terminated: a zero byte ends them, in folding too.
            if (size_t z = e->text.find('\0'); z != std::string::npos)
                e->text.resize(z);
            e->type = Type::of(BaseType::String);
            break;
        case ExprKind::NullLit:
            e->type = Type::of(BaseType::Null);
            break;
        case ExprKind::Var:
            varExpr(e);
            break;
        case ExprKind::Call:
            call(e, statement);
            break;
        case ExprKind::Field:
            field(*e);
            break;
        case ExprKind::New:
        case ExprKind::First:
        case ExprKind::Last: {
            int index = findType(e->name.name);
            if (index < 0) {
                // A name position with file < 0 was never filled in; the expression's own position
                // stands in.
                unknownType(e->name.pos.file >= 0 ? e->name.pos : e->pos, e->name.name);
                e->type = POISON;
            } else {
                e->type = Type::of(BaseType::Object, index);
            }
            break;
        }
        case ExprKind::After:
        case ExprKind::Before:
            value(e->operand);
            // After and Before give an object of the operand's own record type.
            e->type = needObject(e->operand, e->kind == ExprKind::After ? "After" : "Before");
            break;
        case ExprKind::Unary:
            unary(e);
            break;
        case ExprKind::Binary:
            binary(e);
            break;
        case ExprKind::Element:
        case ExprKind::Convert:
            // Already resolved (a tree is only checked once); nothing to add.
            break;
        }
    }

    // The object type of an operand that must be an object (After, Before, Insert); poison after
    // an error.
    NOINLINE Type needObject(const ExprPtr &operand, const char *what) {
        // The literal Null is refused as well: it has base Null, not Object.
        if (!operand)
            return POISON;
        Type t = operand->type;
        if (isPoison(t) || t.base == BaseType::Object)
            return t;
        error(operand->pos, std::string(what) + " needs an object, not " + describe(t));
        return POISON;
    }

    NOINLINE void varExpr(ExprPtr &e) {
        // A constant's name is replaced by a copy of its literal, so no Var node for a constant
        // reaches the code generator. In constant mode any other name is an error rather than a
        // new variable.
        std::string key = lower(e->name.name);
        auto c = consts.find(key);
        if (c != consts.end()) {
            if (!evalConst(c->second, e->pos)) {
                e->type = POISON;
                return;
            }
            checkSuffix(e->name, c->second.type, "'" + e->name.name + "' is " + describe(c->second.type));
            e = cloneConstant(*c->second.decl->init, e->pos);
            return;
        }
        if (constMode) {
            error(e->pos, "'" + e->name.name + "' is not a constant");
            e->type = POISON;
            return;
        }
        Variable *v = variable(e->name);
        e->var = v;
        e->type = v->type;
    }

    NOINLINE void field(Expr &e) {
        // The type starts as poison, so each early return leaves the field poisoned.
        value(e.operand);
        e.type = POISON;
        if (!e.operand)
            return;
        Type t = e.operand->type;
        if (isPoison(t))
            return;
        if (t.base != BaseType::Object) {
            error(e.pos, "field '" + e.name.name + "' needs an object, not " + describe(t));
            return;
        }
        // An Object type's index always comes from findType, so it is a valid index into
        // prog.types.
        TypeDecl &td = *prog.types[static_cast<size_t>(t.typeIndex)];
        std::string key = lower(e.name.name);
        // Fields are matched in any case; the first match wins.
        for (size_t i = 0; i < td.fields.size(); ++i) {
            if (lower(td.fields[i].name.name) != key)
                continue;
            e.fieldIndex = static_cast<int>(i);
            e.type = td.fields[i].type;
            checkSuffix(e.name, e.type, "field '" + td.fields[i].name.name + "' is " + describe(e.type));
            return;
        }
        error(e.name.pos.file >= 0 ? e.name.pos : e.pos, "type '" + td.name + "' has no field '" + e.name.name + "'");
    }

    NOINLINE void unary(ExprPtr &e) {
        // The operand is checked first; a poisoned operand poisons the whole expression without a
        // new message.
        value(e->operand);
        Type t = e->operand ? e->operand->type : POISON;
        if (isPoison(t)) {
            e->type = POISON;
            return;
        }
        UnaryOp op = e->unaryOp;
        // Not takes any type, as a condition does, and gives Int; the operand keeps its own type.
        // Literals fold: Not 0 -> 1, Not 0.0 -> 1, Not "" -> 1, Not Null -> 1.
        if (op == UnaryOp::Not) {
            e->type = Type::of(BaseType::Int);
            const Expr &o = *e->operand;
            if (o.kind == ExprKind::IntLit)
                e = intLit(e->pos, o.intValue == 0);
            else if (o.kind == ExprKind::FloatLit)
                e = intLit(e->pos, o.floatValue == 0.0f);
            else if (o.kind == ExprKind::StrLit)
                e = intLit(e->pos, o.text.empty());
            else if (o.kind == ExprKind::NullLit)
                e = intLit(e->pos, 1);
            return;
        }
        if (!isNumber(t)) {
            error(e->pos, std::string("operator '") + unaryText(op) + "' cannot be used with " + describe(t));
            e->type = POISON;
            return;
        }
        // ~ works on integers, so a float operand is converted first: ~2.5 becomes ~2 (halves to
        // even), which is -3.
        if (op == UnaryOp::BitNot) {
            convert(e->operand, Type::of(BaseType::Int));
            t = Type::of(BaseType::Int);
        }
        e->type = t;
        const Expr &o = *e->operand;
        if (o.kind == ExprKind::IntLit) {
            // Unsigned arithmetic wraps instead of overflowing: -(-2147483648) folds to
            // -2147483648.
            uint32_t v = static_cast<uint32_t>(o.intValue);
            if (op == UnaryOp::Neg)
                v = 0u - v;
            else if (op == UnaryOp::BitNot)
                v = ~v;
            e = intLit(e->pos, static_cast<int32_t>(v));
        } else if (o.kind == ExprKind::FloatLit) {
            // Unary plus on a literal folds to the literal itself.
            e = floatLit(e->pos, op == UnaryOp::Neg ? -o.floatValue : o.floatValue);
        }
    }

    NOINLINE void binary(ExprPtr &e) {
        // Both sides are checked before either type is looked at, so errors in both sides are
        // reported.
        value(e->left);
        value(e->right);
        e->type = POISON;
        if (!e->left || !e->right)
            return;
        Type l = e->left->type, r = e->right->type;
        if (isPoison(l) || isPoison(r))
            return;
        BinaryOp op = e->binaryOp;
        bool anyString = l.base == BaseType::String || r.base == BaseType::String;
        bool anyFloat = l.base == BaseType::Float || r.base == BaseType::Float;
        Type t;
        // Object comparisons are taken first, so `a = Null` never reaches the number rules.
        if (isComparison(op) && (isObjectOrNull(l) || isObjectOrNull(r))) {
            objectComparison(e);
            return;
        }
        // With + or a comparison, one string side makes both sides strings: "Score " + 5 gives
        // "Score 5", and 5 < "10" compares "5" with "10" as text, giving 0. Any other operator
        // with a string side fails the number test below.
        if ((op == BinaryOp::Add || isComparison(op)) && anyString) {
            for (Type side : {l, r})
                if (!isScalar(side))
                    return operandError(*e, side);
            t = Type::of(BaseType::String);
        } else {
            for (Type side : {l, r})
                if (!isNumber(side))
                    return operandError(*e, side);
            // ^ always computes on Float (2 ^ 3 gives 8.0); shifts and And, Or, Xor always on Int,
            // so 2.5 And 1 becomes 2 And 1, which is 0.
            switch (op) {
            case BinaryOp::Pow:
                t = Type::of(BaseType::Float);
                break;
            case BinaryOp::Shl:
            case BinaryOp::Shr:
            case BinaryOp::Sar:
            case BinaryOp::And:
            case BinaryOp::Or:
            case BinaryOp::Xor:
                t = Type::of(BaseType::Int);
                break;
            default:
                // Other arithmetic is Float when either side is: 7 / 2 gives 3, 7 / 2.0 gives 3.5.
                t = Type::of(anyFloat ? BaseType::Float : BaseType::Int);
                break;
            }
        }
        convert(e->left, t);
        convert(e->right, t);
        e->operandType = t;
        // Comparisons give Int, while operandType keeps the type that was compared, for the code
        // generator and for foldBinary.
        e->type = isComparison(op) ? Type::of(BaseType::Int) : t;
        foldBinary(e);
    }

    // It returns nothing, so the caller can write `return operandError(...)`; the expression is
    // left poisoned.
    NOINLINE void operandError(Expr &e, Type side) {
        error(e.pos, std::string("operator '") + binaryText(e.binaryOp) + "' cannot be used with " + describe(side));
        e.type = POISON;
    }

    // = and <> between objects (by identity) or with Null.
    NOINLINE void objectComparison(ExprPtr &e) {
        BinaryOp op = e->binaryOp;
        Type l = e->left->type, r = e->right->type;
        if (op != BinaryOp::Eq && op != BinaryOp::Ne) {
            error(e->pos, "objects can only be compared with = and <>");
            return;
        }
        // Two objects must share a record type; an object against a number or string is refused
        // too.
        if (!isObjectOrNull(l) || !isObjectOrNull(r) ||
            (l.base == BaseType::Object && r.base == BaseType::Object && l.typeIndex != r.typeIndex)) {
            error(e->pos, "cannot compare " + describe(l) + " with " + describe(r));
            return;
        }
        // Null = Null folds to 1 and Null <> Null to 0, since neither side has a record type to
        // convert to.
        if (l.base == BaseType::Null && r.base == BaseType::Null) {
            e = intLit(e->pos, op == BinaryOp::Eq);
            return;
        }
        // The Null side takes the object side's record type.
        Type t = l.base == BaseType::Object ? l : r;
        convert(e->left, t);
        convert(e->right, t);
        e->operandType = t;
        e->type = Type::of(BaseType::Int);
    }

    NOINLINE void foldBinary(ExprPtr &e) {
        // Both sides have already been converted to operandType, so two literals here are of the
        // same kind.
        const Expr &a = *e->left, &b = *e->right;
        if (!isLiteral(a) || !isLiteral(b))
            return;
        BinaryOp op = e->binaryOp;
        Pos pos = e->pos;
        switch (e->operandType.base) {
        case BaseType::Int: {
            int32_t x = a.intValue, y = b.intValue;
            // Unsigned arithmetic wraps as the program's 32-bit integers do: 2147483647 + 1 folds
            // to -2147483648.
            uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
            if (isComparison(op)) {
                e = intLit(pos, compare(op, x, y));
                return;
            }
            uint32_t r;
            switch (op) {
            case BinaryOp::Mul:
                r = ux * uy;
                break;
            case BinaryOp::Div:
            case BinaryOp::Mod:
                // A zero divisor is left for the program to meet; division by -1 wraps as negation.
                if (y == 0)
                    return;
                // INT_MIN / -1 would overflow in C++, so a divisor of -1 is taken apart:
                // -2147483648 / -1 gives -2147483648, and any Mod -1 gives 0.
                if (y == -1)
                    r = op == BinaryOp::Div ? 0u - ux : 0u;
                else
                    r = static_cast<uint32_t>(op == BinaryOp::Div ? x / y : x % y);
                break;
            case BinaryOp::Shl:
                // The shift count is masked to five bits: 1 Shl 33 gives 2.
                r = ux << (uy & 31);
                break;
            case BinaryOp::Shr:
                r = ux >> (uy & 31);
                break;
            case BinaryOp::Sar:
                // Shr shifts in zeros and Sar copies the sign: -8 Shr 1 gives 2147483644, -8 Sar 1
                // gives -4.
                r = static_cast<uint32_t>(x >> (uy & 31));
                break;
            case BinaryOp::Add:
                r = ux + uy;
                break;
            case BinaryOp::Sub:
                r = ux - uy;
                break;
            case BinaryOp::And:
                r = ux & uy;
                break;
            case BinaryOp::Or:
                r = ux | uy;
                break;
            case BinaryOp::Xor:
                r = ux ^ uy;
                break;
            // Comparisons returned earlier, and ^ always computes on Float, so nothing folds here.
            default:
                return;
            }
            e = intLit(pos, static_cast<int32_t>(r));
            return;
        }
        case BaseType::Float: {
            float x = a.floatValue, y = b.floatValue;
            if (isComparison(op)) {
                e = intLit(pos, compare(op, x, y));
                return;
            }
            // The volatile store rounds each result to single precision, as the running program
            // would.
            volatile float r;
            switch (op) {
            case BinaryOp::Pow:
                r = std::pow(x, y);
                break;
            case BinaryOp::Mul:
                r = x * y;
                break;
            case BinaryOp::Div:
                // Unlike the integer case, a float division by zero folds to an infinity or NaN.
                r = x / y;
                break;
            case BinaryOp::Mod:
                r = std::fmod(x, y);
                break;
            case BinaryOp::Add:
                r = x + y;
                break;
            case BinaryOp::Sub:
                r = x - y;
                break;
            // Shifts and the bitwise operators always have Int operands, so nothing else needs
            // folding.
            default:
                return;
            }
            e = floatLit(pos, r);
            return;
        }
        case BaseType::String:
            if (isComparison(op)) {
                // compare()'s result is tested against 0 with the same operator: "abc" < "abd"
                // folds to 1.
                e = intLit(pos, compare(op, a.text.compare(b.text), 0));
            } else if (op == BinaryOp::Add && a.text.size() + b.text.size() <= MAX_FOLDED_TEXT) {
                e = strLit(pos, a.text + b.text);
            }
            return;
        default:
            return;
        }
    }

    // ---- calls ----

    // "1 argument", "2 to 4 arguments", "up to 3 arguments", "no arguments".
    static std::string argumentsText(size_t required, size_t count) {
        if (count == 0)
            return "no arguments";
        if (required == count)
            return countText(count, "argument");
        if (required == 0)
            return "up to " + countText(count, "argument");
        return std::to_string(required) + " to " + countText(count, "argument");
    }

    // Checks the number of arguments; after an error the arguments are still checked on their own.
    NOINLINE bool argumentCount(ExprPtr &e, size_t required, size_t count, const std::string &name,
                                const std::string &signature) {
        size_t n = e->args.size();
        if (n >= required && n <= count)
            return true;
        // Surplus arguments are reported at the first extra one; missing ones at the call itself.
        Pos pos = n > count && e->args[count] ? e->args[count]->pos : e->pos;
        error(pos, "'" + name + "' takes " + argumentsText(required, count) + ": " + signature);
        // The arguments are still checked, so errors inside them appear and the names they
        // introduce are declared.
        for (ExprPtr &a : e->args)
            value(a);
        return false;
    }

    NOINLINE void call(ExprPtr &e, bool statement) {
        const std::string &name = e->name.name;
        std::string key = lower(name);
        // Order of resolution: arrays, then program functions (which take a name before the
        // built-ins and commands), then Int, Float, Str, Abs and Sgn, then runtime commands.
        if (auto a = arrays.find(key); a != arrays.end()) {
            element(e, *a->second);
            if (statement) {
                error(e->pos, "'" + name + "' is an array; an array element is not a statement");
                e->type = POISON;
            }
            return;
        }
        if (auto f = functions.find(key); f != functions.end()) {
            functionCall(e, *f->second);
        } else if (key == "int" || key == "float" || key == "str") {
            // conversionCall replaces e and makes its own statement check, so the value check
            // below is skipped.
            conversionCall(e, key, statement);
            return;
        } else if (key == "abs" || key == "sgn") {
            absSgnCall(e, key == "abs");
        } else if (const Command *c = commands.find(name)) {
            commandCall(e, *c);
        } else {
            error(e->pos, "unknown command or function '" + name + "'");
            e->type = POISON;
            return;
        }
        // A call used in an expression must give a value; as a statement its result is discarded.
        if (!statement && e->type.base == BaseType::Void && !isPoison(e->type)) {
            error(e->pos, "'" + name + "' does not return a value");
            e->type = POISON;
        }
    }

    NOINLINE void element(ExprPtr &e, ArrayDecl &a) {
        checkSuffix(e->name, a.element, describeArray(a));
        // After a count error the indexes are still checked and the node still becomes an Element.
        if (e->args.size() != static_cast<size_t>(a.dims))
            error(e->pos, "'" + a.name + "' needs " + std::to_string(a.dims) + (a.dims == 1 ? " index" : " indexes") +
                              ", not " + std::to_string(e->args.size()));
        for (ExprPtr &i : e->args) {
            value(i);
            // Indexes are converted to Int, so a(1.5) reads element 2 (halves to even).
            if (i)
                convert(i, Type::of(BaseType::Int));
        }
        e->kind = ExprKind::Element;
        e->array = &a;
        e->type = a.element;
    }

    NOINLINE void functionCall(ExprPtr &e, Function &f) {
        checkSuffix(e->name, f.result, "'" + f.name.name + "' returns " + describe(f.result));
        // The required count is the run of leading parameters without defaults.
        size_t required = 0;
        while (required < f.params.size() && !f.params[required].defaultValue)
            ++required;
        e->callee = CalleeKind::Function;
        e->function = &f;
        e->type = f.result;
        // The callee and type are set first, so even a call with the wrong argument count leaves a
        // typed node.
        if (!argumentCount(e, required, f.params.size(), f.name.name, functionSignature(f)))
            return;
        for (size_t i = 0; i < e->args.size(); ++i) {
            value(e->args[i]);
            if (e->args[i] && f.params[i].var)
                convert(e->args[i], f.params[i].var->type);
        }
        // Missing trailing arguments are filled from the defaults, so every call carries one
        // argument per parameter.
        for (size_t i = e->args.size(); i < f.params.size(); ++i) {
            const Param &p = f.params[i];
            Type t = p.var ? p.var->type : Type::of(BaseType::Int);
            e->args.push_back(p.defaultValue ? cloneConstant(*p.defaultValue, e->pos) : defaultOf(e->pos, t));
            // A default not computed yet (a call inside a constant's value) or poisoned stands
            // for the parameter type's default.
            if (e->args.back()->type != t && !isPoison(t))
                e->args.back() = defaultOf(e->pos, t);
        }
    }

    NOINLINE void commandCall(ExprPtr &e, const Command &c) {
        Type result = commandType(c.result);
        if (e->name.suffix) {
            if (c.result == 0)
                error(e->name.pos,
                      "'" + c.name + "' does not return a value; it cannot be used with '" + suffixOf(e->name) + "'");
            else
                checkSuffix(e->name, result, "'" + c.name + "' returns " + describe(result));
        }
        size_t required = 0;
        // Required means up to the last parameter that has no default; every parameter after it
        // has one.
        for (size_t i = 0; i < c.params.size(); ++i)
            if (!c.params[i].hasDefault)
                required = i + 1;
        e->callee = CalleeKind::Command;
        e->command = &c;
        e->type = result;
        if (!argumentCount(e, required, c.params.size(), c.name, CommandSet::describe(c)))
            return;
        for (size_t i = 0; i < e->args.size(); ++i) {
            value(e->args[i]);
            if (e->args[i])
                convert(e->args[i], commandType(c.params[i].type));
        }
        // Defaults come from the command set; a Float default is taken from defaultInt.
        for (size_t i = e->args.size(); i < c.params.size(); ++i) {
            const CommandParam &p = c.params[i];
            if (p.type == '$')
                e->args.push_back(strLit(e->pos, p.defaultText));
            else if (p.type == '#')
                e->args.push_back(floatLit(e->pos, static_cast<float>(p.defaultInt)));
            else
                e->args.push_back(intLit(e->pos, p.defaultInt));
        }
    }

    // Int(x), Float(x), Str(x): the argument converted, or the argument itself.
    NOINLINE void conversionCall(ExprPtr &e, const std::string &key, bool statement) {
        Type to = Type::of(key == "int" ? BaseType::Int : key == "float" ? BaseType::Float : BaseType::String);
        const char *name = key == "int" ? "Int" : key == "float" ? "Float" : "Str";
        if (statement) {
            error(e->pos, std::string("'") + name + "' gives a value; it is not a statement");
            e->type = POISON;
            return;
        }
        checkSuffix(e->name, to, std::string("'") + name + "' returns " + describe(to));
        // After a count error the node is still typed `to`, so the expression around it keeps
        // checking.
        if (!argumentCount(e, 1, 1, name, std::string(name) + "(value)")) {
            e->type = to;
            return;
        }
        value(e->args[0]);
        // The Call node disappears: Int(3) becomes the literal 3, and Int(x#) becomes a Convert of
        // x#.
        ExprPtr arg = std::move(e->args[0]);
        if (!arg) {
            e->type = POISON;
            return;
        }
        if (arg->kind == ExprKind::NullLit && to.base == BaseType::String) {
            e = strLit(arg->pos, "[NULL]"); // the runtime's text of a null object
            return;
        }
        // A refused conversion such as Int(o) poisons the argument, so nothing above reports
        // again; Str(o) passes with objectToString.
        if (!convert(arg, to, true) && !isPoison(arg->type) && arg->type != to)
            arg->type = POISON;
        e = std::move(arg);
    }

    NOINLINE void absSgnCall(ExprPtr &e, bool isAbs) {
        const char *name = isAbs ? "Abs" : "Sgn";
        // The node stays poisoned until the argument is known to be a number.
        e->type = POISON;
        if (!argumentCount(e, 1, 1, name, std::string(name) + "(number)"))
            return;
        value(e->args[0]);
        if (!e->args[0])
            return;
        const Expr &a = *e->args[0];
        Type t = a.type;
        if (isPoison(t))
            return;
        if (!isNumber(t)) {
            error(a.pos, std::string("'") + name + "' needs a number, not " + describe(t));
            return;
        }
        checkSuffix(e->name, t, std::string("'") + name + "' of " + describe(t) + " returns " + describe(t));
        e->callee = isAbs ? CalleeKind::Abs : CalleeKind::Sgn;
        e->type = t;
        if (a.kind == ExprKind::IntLit) {
            int32_t v = a.intValue;
            // Abs is computed unsigned, so Abs(-2147483648) folds to -2147483648; Sgn(-5) gives
            // -1.
            int32_t r = isAbs ? (v < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : v) : (v > 0) - (v < 0);
            e = intLit(e->pos, r);
        } else if (a.kind == ExprKind::FloatLit) {
            float v = a.floatValue;
            // Sgn(NaN) folds to 0, since NaN is neither above nor below 0.
            float r = isAbs ? (v < 0 ? -v : v) : (v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f);
            e = floatLit(e->pos, r);
        }
    }

    // ---- statements ----

    void block(Block &b) {
        // Past the depth limit the rest of the block is left unchecked.
        Nest nest(depth);
        for (auto &s : b) {
            if (!s)
                continue;
            if (tooDeep(s->pos))
                return;
            stmt(*s);
        }
    }

    // An assignment target: a variable, an array element or a field. False after an error.
    NOINLINE bool target(ExprPtr &t) {
        if (!t)
            return false;
        switch (t->kind) {
        case ExprKind::Var: {
            std::string key = lower(t->name.name);
            // A constant is refused before variable() could make a local of its name.
            if (consts.count(key)) {
                error(t->pos, "cannot assign to constant '" + t->name.name + "'");
                t->type = POISON;
                return false;
            }
            Variable *v = variable(t->name);
            t->var = v;
            t->type = v->type;
            return !isPoison(t->type);
        }
        // `a(1) = 5` is parsed as a call; only an array name makes it a target.
        case ExprKind::Call: {
            auto a = arrays.find(lower(t->name.name));
            if (a == arrays.end()) {
                error(t->pos, "'" + t->name.name + "' is not an array");
                t->type = POISON;
                return false;
            }
            element(t, *a->second);
            return !isPoison(t->type);
        }
        case ExprKind::Field:
            value(t);
            return !isPoison(t->type);
        default:
            error(t->pos, "only a variable, an array element or a field can be assigned");
            t->type = POISON;
            return false;
        }
    }

    Label *findLabel(Scope &s, const std::string &name) {
        auto it = s.labels.find(lower(name));
        return it == s.labels.end() ? nullptr : it->second;
    }

    static Pos namePos(const Stmt &s) {
        return s.name.pos.file >= 0 ? s.name.pos : s.pos;
    }

    NOINLINE void stmt(Stmt &s) {
        switch (s.kind) {
        case StmtKind::ExprStmt:
            // A bare name such as `Cls` is parsed as a variable; as a statement it means a call
            // without arguments.
            if (s.expr && s.expr->kind == ExprKind::Var)
                s.expr->kind = ExprKind::Call; // a bare name: a call without arguments
            if (s.expr && s.expr->kind != ExprKind::Call) {
                error(s.expr->pos, "expected a command or function call");
                break;
            }
            expr(s.expr, true);
            break;
        case StmtKind::Assign:
            assign(s.target, s.expr);
            break;
        case StmtKind::If:
            // An ElseIf chain is an If alone in each Else: followed in a loop, however long.
            for (Stmt *st = &s;;) {
                condition(st->expr);
                block(st->body);
                if (!isElseIf(*st)) {
                    block(st->elseBody);
                    break;
                }
                st = st->elseBody[0].get();
            }
            break;
        case StmtKind::While:
            condition(s.expr);
            loop(s.body);
            break;
        case StmtKind::Repeat:
            loop(s.body);
            // Repeat's body comes before its Until, as written; a null expr means Forever.
            if (s.expr)
                condition(s.expr);
            break;
        case StmtKind::For:
            forStmt(s);
            break;
        case StmtKind::ForEach:
            forEachStmt(s);
            break;
        case StmtKind::Exit:
            if (loopDepth == 0)
                error(s.pos, "Exit is only allowed inside a For, While or Repeat loop");
            break;
        case StmtKind::Select:
            selectStmt(s);
            break;
        case StmtKind::Goto:
        case StmtKind::Gosub: {
            // Gosub is refused inside functions, but its label is still looked up.
            if (s.kind == StmtKind::Gosub && scope->function)
                error(s.pos, "Gosub is only allowed in the main program");
            // Goto and Gosub see only the labels of their own part of the program.
            s.label = findLabel(*scope, s.name.name);
            if (!s.label)
                error(namePos(s), "label '" + s.name.name + "' not found");
            break;
        }
        case StmtKind::Return:
            if (scope->function) {
                if (s.expr) {
                    value(s.expr);
                    convert(s.expr, scope->function->result);
                }
            } else if (s.expr) {
                error(s.expr->pos, "Return with a value is only allowed in a function");
                value(s.expr);
            }
            break;
        case StmtKind::Label:
        case StmtKind::End:
        case StmtKind::Const:
        case StmtKind::Data:
            break;
        case StmtKind::Read:
            for (ExprPtr &t : s.targets) {
                // Read can fill only integer, float and string targets, not objects.
                if (target(t) && !isScalar(t->type))
                    error(t->pos, "Read cannot read into " + describe(t->type));
            }
            break;
        case StmtKind::Restore:
            restoreStmt(s);
            break;
        case StmtKind::Dim:
            for (ExprPtr &a : s.args) {
                value(a);
                if (a)
                    convert(a, Type::of(BaseType::Int));
            }
            break;
        case StmtKind::Delete:
            value(s.expr);
            // Delete takes an object or Null; Delete Null does nothing at run time.
            if (s.expr && !isPoison(s.expr->type) && !isObjectOrNull(s.expr->type))
                error(s.expr->pos, "Delete needs an object, not " + describe(s.expr->type));
            break;
        case StmtKind::DeleteEach:
            s.typeIndex = findType(s.name.name);
            if (s.typeIndex < 0)
                unknownType(namePos(s), s.name.name);
            break;
        case StmtKind::Insert: {
            value(s.expr);
            value(s.target);
            Type a = needObject(s.expr, "Insert");
            Type b = needObject(s.target, "Insert");
            // Insert moves an object next to another of the same record type.
            if (a.base == BaseType::Object && b.base == BaseType::Object && a != b)
                error(s.target->pos,
                      "Insert needs two objects of the same type, not " + describe(a) + " and " + describe(b));
            break;
        }
        case StmtKind::Local:
        case StmtKind::Global:
            // The names were declared in pass 2, so only the initializers are checked and
            // converted here.
            if (s.kind == StmtKind::Global && scope->function)
                error(s.pos, "Global is only allowed outside functions");
            for (Decl &d : s.decls) {
                if (!d.init)
                    continue;
                value(d.init);
                if (d.var)
                    convert(d.init, d.var->type);
            }
            break;
        }
    }

    // The target comes first, so a variable first met here gets its type from its suffix before
    // the value is converted to it.
    NOINLINE void assign(ExprPtr &to, ExprPtr &from) {
        bool ok = target(to);
        value(from);
        if (ok && from)
            convert(from, to->type);
    }

    void loop(Block &body) {
        ++loopDepth;
        block(body);
        --loopDepth;
    }

    // The loop variable must be a plain Int or Float variable; first and last value are converted
    // to its type.
    NOINLINE void forStmt(Stmt &s) {
        bool ok = target(s.target);
        Type t = ok ? s.target->type : POISON;
        if (ok && s.target->kind != ExprKind::Var) {
            error(s.target->pos, "For needs a variable");
            t = POISON;
        } else if (ok && !isNumber(t)) {
            error(s.target->pos, "For needs an integer or float variable, not " + describe(t));
            t = POISON;
        }
        value(s.expr);
        value(s.limit);
        if (s.expr)
            convert(s.expr, t);
        if (s.limit)
            convert(s.limit, t);
        // Without a Step, the step is 1 of the variable's type.
        if (!s.step) {
            s.step = t.base == BaseType::Float ? floatLit(s.pos, 1.0f) : intLit(s.pos, 1);
        } else {
            // The Step is checked in constant mode and converted to the variable's type, so `For i
            // = 1 To 10 Step 0.5` with an integer i converts 0.5 to 0 (halves to even) and reports
            // a Step of 0.
            constantExpr(s.step, t);
            if (!isPoison(t) && !isPoison(s.step->type)) {
                if (!isLiteral(*s.step))
                    error(s.step->pos, "the Step of a For loop must be a constant");
                else if ((s.step->kind == ExprKind::IntLit && s.step->intValue == 0) ||
                         (s.step->kind == ExprKind::FloatLit && s.step->floatValue == 0.0f))
                    error(s.step->pos, "the Step of a For loop must not be 0");
            }
        }
        loop(s.body);
    }

    // A new loop variable takes the iterated record type unless its own suffix names another type.
    NOINLINE void forEachStmt(Stmt &s) {
        s.typeIndex = findType(s.name.name);
        if (s.typeIndex < 0)
            unknownType(namePos(s), s.name.name);
        Type t = s.typeIndex < 0 ? POISON : Type::of(BaseType::Object, s.typeIndex);
        ExprPtr &v = s.target;
        if (v && v->kind == ExprKind::Var) {
            std::string key = lower(v->name.name);
            if (consts.count(key)) {
                error(v->pos, "cannot assign to constant '" + v->name.name + "'");
            } else {
                Variable *var = lookup(key);
                if (!var)
                    var = newVariable(*scope, v->name, v->name.suffix ? typeOf(v->name) : t,
                                      scope->function ? Storage::Local : Storage::MainLocal);
                else
                    checkSuffix(v->name, var->type, "'" + v->name.name + "' is " + describe(var->type));
                v->var = var;
                v->type = var->type;
                if (!isPoison(t) && !isPoison(var->type) && var->type != t)
                    error(v->pos, "'" + v->name.name + "' is " + describe(var->type) + "; For Each " +
                                      typeName(t.typeIndex) + " needs " + describe(t));
            }
        } else if (v) {
            error(v->pos, "For Each needs a variable");
        }
        loop(s.body);
    }

    NOINLINE void selectStmt(Stmt &s) {
        value(s.expr);
        Type t = s.expr ? s.expr->type : POISON;
        if (t.base == BaseType::Null) {
            error(s.expr->pos, "Select needs a value, not Null");
            t = POISON;
        }
        for (Case &c : s.cases) {
            for (ExprPtr &v : c.values) {
                value(v);
                if (!v)
                    continue;
                // With an object selector, each Case value must be an object or Null; convert()
                // then refuses a different record type.
                if (t.base == BaseType::Object && !isObjectOrNull(v->type) && !isPoison(v->type))
                    error(v->pos, "cannot compare " + describe(t) + " with " + describe(v->type));
                else
                    convert(v, t);
            }
            block(c.body);
        }
        block(s.elseBody);
    }

    // Restore to a label of this part of the program, else of the main program, else of any
    // function: the Data items are one list for the whole program.
    NOINLINE void restoreStmt(Stmt &s) {
        // Restore without a name goes back to the first Data item.
        s.dataIndex = 0;
        s.label = nullptr;
        if (s.name.name.empty())
            return;
        Label *l = findLabel(*scope, s.name.name);
        if (!l)
            l = findLabel(mainScope, s.name.name);
        for (size_t i = 0; !l && i < functionScopes.size(); ++i)
            l = findLabel(functionScopes[i], s.name.name);
        if (!l) {
            error(namePos(s), "label '" + s.name.name + "' not found");
            return;
        }
        s.label = l;
        s.dataIndex = l->dataIndex;
    }

    // ---- pass 5: Data ----

    void checkData() {
        // Data items are checked in constant mode, so each must fold to a literal.
        for (ExprPtr &d : prog.data) {
            if (!d)
                continue;
            bool saved = constMode;
            constMode = true;
            value(d);
            constMode = saved;
            if (!isLiteral(*d) && !isPoison(d->type))
                error(d->pos, "a Data item must be a constant number or string");
        }
    }
};

} // namespace

// Each call builds a fresh Checker, whose name maps last only for that one run over the program.
void check(Program &program, const CommandSet &commands, Diagnostics &diags) {
    Checker(program, commands, diags).run();
}

} // namespace kc
