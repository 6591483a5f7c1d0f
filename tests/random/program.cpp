// Random Korva Basic programs: the generator and the renderer.
//
// Every program is valid and has one right output: loops are bounded by guards (`And 7`, counters),
// integer divisors are kept from zero (`Or 1`), array indexes in bounds (`And 7`), recursion is
// bounded by a counter, objects are only touched through guards against Null. What the program
// computes is printed line by line through a file stream on /dev/stdout.
#include "tests/random/program.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

namespace randprog {

namespace {

// Maps a type to the suffix its names carry: '%' for Int, '#' for Float, and '$' for anything
// else. Every variable, array and function name is built through this, so a name's suffix always
// matches its Ty.
char suffixOf(Ty t) {
    return t == Ty::Int ? '%' : t == Ty::Float ? '#' : '$';
}

// Integer literals for untame programs: small values, values around powers of two, and the limits
// of a 32-bit integer.
const int32_t INTS[] = {0,        1,          -1,         2,         3,           5,         7,        8,
                        10,       16,         31,         32,        33,          100,       255,      256,
                        1000,     65535,      65536,      -65536,    16777215,    16777216,  16777217, -16777217,
                        16777219, 1073741824, 2147483647, INT32_MIN, -2147483647, 123456789, -1000000, 46341};

// Float literals for untame programs: signed zeros, simple fractions, the smallest and largest
// magnitudes a single holds, and values close to the limits of conversion to a 32-bit integer.
const float FLOATS[] = {0.0f,          -0.0f,           0.5f,           1.0f,          -1.0f,         1.5f,
                        2.5f,          -2.5f,           3.5f,           0.1f,          0.2f,          0.3f,
                        1e-45f,        1.17549435e-38f, 3.40282347e38f, 1e30f,         -1e30f,        1e20f,
                        1e10f,         16777216.0f,     16777218.0f,    2147483520.0f, 2147483648.0f, -2147483648.0f,
                        4294967296.0f, 0.333333343f,    123.456f,       1e-7f,         -0.5f,         1e38f,
                        8388608.5f,    -8388609.0f};

// String literals chosen to test conversion to numbers: leading spaces, signs, trailing text,
// exponents, overflowing digits and bytes above 127. None of them contains a quote, which matters
// because literalText writes strings unescaped.
const char *const STRINGS[] = {"",     "a",       "B",           "abc",         "ab",  "ABC",  "0",    "12",
                               "-7",   " -12abc", "3.9",         "2.5xyz",      "1e3", "1e39", "  42", "+5",
                               ".5",   "-0",      "2147483648",  "99999999999", "nan", "inf",  "$1F",  "\xE9t\xE9",
                               "\x80", "1.5e-3",  "-2147483648", "1e-50",       "0.1", "  ",   "zz",   "A"};

// Holds what a statement being generated may use. It is copied by value into nested blocks, so
// narrowing it (a loop variable made read-only, a loop count, inEach) affects only the inner
// block.
struct Scope {
    bool inFunction = false;
    int callable = 0;                  // functions 0 .. callable-1 may be called
    std::vector<std::string> read[3];  // variables that may be read
    std::vector<std::string> write[3]; // and assigned
    int loops = 0;                     // loops around the statement
    // Set inside a For Each walk and inside a Gosub routine. Statements there may not make, delete
    // or move objects, and may not start another walk.
    bool inEach = false;
    // Set inside a Gosub routine, so that no routine holds a Gosub of its own.
    bool inGosub = false;
};

// Builds a Program from a seed. All randomness comes from rng, so the same seed and tame flag
// always give the same program. Literals are appended to p.literals and expressions refer to them
// by index.
class Generator {
public:
    Generator(uint32_t seed, bool tame) : rng(seed), tame(tame) {
    }

    // Functions are generated first, so the main program may call every one of them. Each type
    // then gets four main-program variables, with prefix g or m and index 0 or 1, such as gi0%,
    // mi1% or gs0$.
    Program program() {
        int nFunctions = rnd(4);
        for (int k = 0; k < nFunctions; ++k)
            function(k);
        Scope s;
        s.callable = nFunctions;
        for (Ty t : {Ty::Int, Ty::Float, Ty::Str}) {
            char c = suffixOf(t);
            for (const char *prefix : {"g", "m"})
                for (int i = 0; i < 2; ++i) {
                    // "ifs" indexed by the type number picks the letter: for example prefix "m",
                    // Float (1) and i = 1 give "mf1#".
                    std::string name = std::string(prefix) + "ifs"[static_cast<int>(t)] + std::to_string(i) + c;
                    s.read[static_cast<int>(t)].push_back(name);
                    s.write[static_cast<int>(t)].push_back(name);
                }
        }
        // The variables start at random values, so that reading one is rarely reading 0.
        for (int t = 0; t < 3; ++t)
            for (const std::string &name : s.write[t]) {
                Stmt st;
                st.kind = Stmt::Assign;
                st.exprs.push_back(var(name, static_cast<Ty>(t)));
                // 70% of the start values are literals. The rest are expressions of any type and
                // depth 2, and value() makes them fit the variable's type.
                st.exprs.push_back(chance(70) ? randomLiteral(static_cast<Ty>(t))
                                              : value(static_cast<Ty>(t), anyType(), 2, s));
                p.main.push_back(std::move(st));
            }
        // The main body has 20 to 49 statements at nesting level 0.
        for (Stmt &st : block(s, 20 + rnd(30), 0))
            p.main.push_back(std::move(st));
        // Moves the member Program out, so a Generator makes one program; generate() uses a fresh
        // temporary each time.
        return std::move(p);
    }

private:
    std::mt19937 rng;
    bool tame;
    Program p;

    // Gives a value from 0 to n-1 by taking rng's output modulo n, so n must be positive. Callers
    // check for empty lists before passing their sizes.
    int rnd(int n) {
        return static_cast<int>(rng() % static_cast<uint32_t>(n));
    }
    bool chance(int percent) {
        return rnd(100) < percent;
    }
    // Relies on Ty's values being 0 = Int, 1 = Float, 2 = Str. The read and write arrays, "ifs"
    // and the array-name tables are indexed in that same order.
    Ty anyType() {
        return static_cast<Ty>(rnd(3));
    }
    Ty numberType() {
        return chance(60) ? Ty::Int : Ty::Float;
    }

    // ---- literals ----

    Expr literal(Literal l, bool fixed = false) {
        // Stores the literal in p.literals and points to it by index. A fixed literal is written
        // in place by the Renderer in every mode except Consts, where all literals become
        // constants.
        Expr e;
        e.kind = Expr::Lit;
        e.type = l.type;
        e.fixed = fixed;
        e.literal = static_cast<int>(p.literals.size());
        p.literals.push_back(std::move(l));
        return e;
    }
    Expr intLit(int32_t v, bool fixed = false) {
        Literal l;
        l.type = Ty::Int;
        l.i = v;
        return literal(l, fixed);
    }
    Expr floatLit(float v, bool fixed = false) {
        Literal l;
        l.type = Ty::Float;
        l.f = v;
        return literal(l, fixed);
    }
    Expr randomLiteral(Ty t) {
        Literal l;
        l.type = t;
        switch (t) {
        case Ty::Int:
            // A tame integer lies in -20..20 or -100000..100000, which keeps arithmetic small
            // enough to give the same result however it is computed.
            if (tame)
                l.i = chance(50) ? rnd(41) - 20 : rnd(200001) - 100000;
            else if (chance(55))
                l.i = INTS[rnd(std::size(INTS))];
            else if (chance(60))
                l.i = rnd(41) - 20;
            else
                l.i = static_cast<int32_t>(rng());
            break;
        case Ty::Float:
            if (tame) {
                // The mantissa lies in [1, 2) and carries 23 random bits. Scaling it by
                // 2^-10..2^10 gives magnitudes from about 0.001 up to just under 2048. The other
                // half of tame floats are multiples of 1/8 in -10..10; for example rnd(161) = 83
                // gives 3/8 = 0.375.
                float mantissa = 1.0f + static_cast<float>(rng() & 0x7FFFFF) / 8388608.0f;
                l.f = chance(50) ? static_cast<float>(rnd(161) - 80) / 8.0f
                                 : std::ldexp(mantissa, rnd(21) - 10) * (chance(30) ? -1.0f : 1.0f);
            } else if (chance(50)) {
                l.f = FLOATS[rnd(std::size(FLOATS))];
            } else if (chance(40)) {
                l.f = static_cast<float>(rnd(161) - 80) / 8.0f;
            } else {
                float mantissa = 1.0f + static_cast<float>(rng() & 0x7FFFFF) / 8388608.0f;
                // Untame floats use a wider exponent, -40..49, so they reach both tiny and huge
                // magnitudes.
                l.f = std::ldexp(mantissa, rnd(90) - 40) * (chance(30) ? -1.0f : 1.0f);
            }
            break;
        case Ty::Str:
            // Tame programs draw again while the pick is "1e39" or "inf". Only 2 of the 32 strings
            // are refused, so the loop ends quickly.
            do
                l.s = STRINGS[rnd(std::size(STRINGS))];
            while (tame && (l.s == "1e39" || l.s == "inf"));
            break;
        }
        return literal(l);
    }

    // ---- expressions ----

    static Expr unary(const char *op, Ty type, Expr a) {
        Expr e;
        e.kind = Expr::Unary;
        e.type = type;
        e.text = op;
        e.args.push_back(std::move(a));
        return e;
    }
    static Expr binary(const char *op, Ty type, Expr a, Expr b, bool fixed = false) {
        Expr e;
        e.kind = Expr::Binary;
        e.type = type;
        e.text = op;
        e.fixed = fixed;
        e.args.push_back(std::move(a));
        e.args.push_back(std::move(b));
        return e;
    }
    // The same call node serves built-ins, array elements and program functions; the Renderer
    // writes each one as name(args).
    static Expr call(const std::string &name, Ty type, std::vector<Expr> args) {
        Expr e;
        e.kind = Expr::Call;
        e.type = type;
        e.text = name;
        e.args = std::move(args);
        return e;
    }
    static Expr var(const std::string &name, Ty type) {
        Expr e;
        e.kind = Expr::Var;
        e.type = type;
        e.text = name;
        return e;
    }

    // A value from 0 to `mask` (a loop bound, an index).
    Expr bounded(const Scope &s, int depth, int mask) {
        // The mask is applied with And, so the result lies in 0..mask even for negative operands:
        // for example -5 And 7 = 3. A Float operand is converted to an integer first. The mask
        // literal is fixed, so outside Consts mode it always appears as a number.
        return binary("And", Ty::Int, expr(chance(80) ? Ty::Int : Ty::Float, depth, s), intLit(mask), true);
    }
    // 30% of numeric elements come from the 3-by-3 arrays bri%/brf#, with two indexes in 0..3. All
    // other elements, and every string element, come from the one-dimensional arrays, with an
    // index in 0..7.
    Expr element(Ty t, const Scope &s, int depth) {
        std::vector<Expr> args;
        if (t != Ty::Str && chance(30)) {
            args.push_back(bounded(s, depth, 3));
            args.push_back(bounded(s, depth, 3));
            return call(t == Ty::Int ? "bri%" : "brf#", t, std::move(args));
        }
        const char *names[] = {"ari%", "arf#", "ars$"};
        args.push_back(bounded(s, depth, 7));
        return call(names[static_cast<int>(t)], t, std::move(args));
    }

    // Gives a literal 45% of the time, or always when the scope has no readable variable of type
    // t. Otherwise it gives an array element 10% of the time, with depth 0 so its index is itself
    // a leaf, and a variable in the remaining cases.
    Expr leaf(Ty t, const Scope &s) {
        const std::vector<std::string> &vars = s.read[static_cast<int>(t)];
        if (chance(45) || vars.empty())
            return randomLiteral(t);
        if (chance(10))
            return element(t, s, 0);
        return var(vars[static_cast<size_t>(rnd(static_cast<int>(vars.size())))], t);
    }

    // A call of a program function with result `t`, or false when there is none to call.
    bool functionCall(Ty t, const Scope &s, int depth, Expr &out) {
        // Only functions 0..callable-1 are candidates. Inside function k that means earlier
        // functions only, so calls between functions can never go in a cycle; recursion comes only
        // from the self-call that function() builds.
        std::vector<int> candidates;
        for (int k = 0; k < s.callable; ++k)
            if (p.functions[static_cast<size_t>(k)].result == t)
                candidates.push_back(k);
        if (candidates.empty())
            return false;
        const Function &f =
            p.functions[static_cast<size_t>(candidates[static_cast<size_t>(rnd(static_cast<int>(candidates.size())))])];
        std::vector<Expr> args;
        // Trailing parameters with defaults may be left out.
        size_t given = f.params.size();
        // A non-negative literal index marks a parameter that has a default. Trailing ones are
        // dropped one by one, each with a 50% chance, and the dropping stops at the first
        // parameter kept or the first one without a default.
        while (given > 0 && f.defaults[given - 1].literal >= 0 && chance(50))
            --given;
        for (size_t i = 0; i < given; ++i) {
            // A recursive function's first parameter counts down its depth. Passing 0..7 bounds
            // the recursion: with p0% = 3 the calls go 3, 2, 1, 0, and the last one returns p1
            // without recursing.
            if (f.recursive && i == 0)
                args.push_back(bounded(s, depth - 1, 7));
            else
                args.push_back(value(f.params[i], chance(70) ? f.params[i] : anyType(), depth - 1, s));
        }
        out = call(f.name, t, std::move(args));
        return true;
    }

    // An integer met by a float stays below 2^16 in a tame program: exact as a single, whatever
    // the code generator keeps it in.
    Expr meetFloat(Expr e) {
        // For example, 70000 becomes 70000 And 65535 = 4464.
        if (tame && e.type == Ty::Int)
            return binary("And", Ty::Int, std::move(e), intLit(65535), true);
        return e;
    }
    // A value of type `source` that is converted to `target`.
    Expr value(Ty target, Ty source, int depth, const Scope &s) {
        // Only a Float target is guarded. Conversion to Int or Str is left to the language's own
        // rules for assignment and argument passing.
        Expr e = expr(source, depth, s);
        return target == Ty::Float ? meetFloat(std::move(e)) : e;
    }

    Expr expr(Ty t, int depth, const Scope &s) {
        // Depth 0, or a 20% chance, gives a leaf; otherwise r picks an operator family by range.
        // For Int, r = 40 falls in 35..45 and gives And, Or or Xor. Every branch passes depth - 1,
        // so the recursion ends.
        if (depth <= 0 || chance(20))
            return leaf(t, s);
        Expr e;
        int r = rnd(100);
        switch (t) {
        case Ty::Int:
            if (r < 25) {
                static const char *ops[] = {"+", "-", "*", "/", "Mod"};
                const char *op = ops[rnd(5)];
                Expr b = expr(Ty::Int, depth - 1, s);
                // Or 1 sets the lowest bit, so the divisor is odd and never zero: 0 Or 1 = 1, and
                // -2 Or 1 = -1.
                if (op[0] == '/' || op[0] == 'M')
                    b = binary("Or", Ty::Int, std::move(b), intLit(1), true);
                return binary(op, Ty::Int, expr(Ty::Int, depth - 1, s), std::move(b));
            }
            if (r < 35) {
                static const char *ops[] = {"Shl", "Shr", "Sar"};
                return binary(ops[rnd(3)], Ty::Int, expr(numberType(), depth - 1, s), expr(numberType(), depth - 1, s));
            }
            if (r < 46) {
                static const char *ops[] = {"And", "Or", "Xor"};
                return binary(ops[rnd(3)], Ty::Int, expr(numberType(), depth - 1, s), expr(numberType(), depth - 1, s));
            }
            if (r < 64) {
                static const char *ops[] = {"=", "<>", "<", ">", "<=", ">="};
                // The two sides have the same type 60% of the time; otherwise comparisons mix
                // types. When either side is Float, both sides go through meetFloat.
                Ty a = anyType(), b = chance(60) ? a : anyType();
                Expr x = expr(a, depth - 1, s), y = expr(b, depth - 1, s);
                if (a == Ty::Float || b == Ty::Float) {
                    x = meetFloat(std::move(x));
                    y = meetFloat(std::move(y));
                }
                return binary(ops[rnd(6)], Ty::Int, std::move(x), std::move(y));
            }
            if (r < 69)
                return unary("Not", Ty::Int, expr(anyType(), depth - 1, s));
            if (r < 75)
                return chance(50) ? unary("-", Ty::Int, expr(Ty::Int, depth - 1, s))
                                  : unary("~", Ty::Int, expr(numberType(), depth - 1, s));
            if (r < 86)
                return call("Int", Ty::Int, {expr(anyType(), depth - 1, s)});
            if (r < 89)
                return call(chance(50) ? "Abs" : "Sgn", Ty::Int, {expr(Ty::Int, depth - 1, s)});
            if (r < 91)
                return call("Len", Ty::Int, {expr(Ty::Str, depth - 1, s)});
            // When no callable function returns t, functionCall gives false and the code falls
            // through to an array element, as it also does for r of 91 and above.
            if (r < 97 && functionCall(t, s, depth, e))
                return e;
            return element(t, s, depth - 1);
        case Ty::Float:
            if (r < 40) {
                static const char *ops[] = {"+", "-", "*", "/", "Mod"};
                Ty a = Ty::Float, b = Ty::Float;
                // Half of the arithmetic mixes an Int operand in, on a randomly chosen side.
                if (chance(50))
                    (chance(50) ? a : b) = Ty::Int;
                const char *op = ops[rnd(5)];
                // A tame divisor becomes Abs(y) + 0.5, which is at least 0.5: for example y =
                // -0.25 gives 0.75.
                Expr x = meetFloat(expr(a, depth - 1, s)), y = meetFloat(expr(b, depth - 1, s));
                // A tame divisor is never 0: no infinities or NaNs.
                if (tame && (op[0] == '/' || op[0] == 'M'))
                    y = binary("+", Ty::Float, call("Abs", Ty::Float, {std::move(y)}), floatLit(0.5f), true);
                return binary(op, Ty::Float, std::move(x), std::move(y));
            }
            // A tame exponent is an integer from 0 to 7, which keeps powers finite.
            if (r < 50)
                return binary("^", Ty::Float, meetFloat(expr(numberType(), depth - 1, s)),
                              tame ? bounded(s, depth - 1, 7) : expr(numberType(), depth - 1, s));
            if (r < 58)
                return unary("-", Ty::Float, expr(Ty::Float, depth - 1, s));
            if (r < 74)
                return call("Float", Ty::Float, {value(Ty::Float, anyType(), depth - 1, s)});
            if (r < 80)
                return call(chance(50) ? "Abs" : "Sgn", Ty::Float, {expr(Ty::Float, depth - 1, s)});
            if (r < 92 && functionCall(t, s, depth, e))
                return e;
            return element(t, s, depth - 1);
        case Ty::Str:
            if (r < 45) {
                Ty other = anyType();
                return chance(50) ? binary("+", Ty::Str, expr(Ty::Str, depth - 1, s), expr(other, depth - 1, s))
                                  : binary("+", Ty::Str, expr(other, depth - 1, s), expr(Ty::Str, depth - 1, s));
            }
            if (r < 75)
                return call("Str", Ty::Str, {expr(numberType(), depth - 1, s)});
            // Left takes a count from 0 to 7, which may be longer than the string.
            if (r < 83)
                return call("Left", Ty::Str, {expr(Ty::Str, depth - 1, s), bounded(s, depth - 1, 7)});
            if (r < 94 && functionCall(t, s, depth, e))
                return e;
            return element(t, s, depth - 1);
        }
        // Reached only when t is none of the three types.
        return leaf(t, s);
    }

    // ---- statements ----

    // Variables assigned by the statement's enclosing loops are read but not written in their bodies.
    static Scope without(const Scope &s, const std::string &name, Ty t) {
        // Loop variables such as mfi0% are in neither list at first. They become readable in the
        // body but never writable, so the body cannot change how many times the loop runs.
        Scope inner = s;
        std::vector<std::string> &w = inner.write[static_cast<int>(t)];
        std::erase(w, name);
        if (std::find(inner.read[static_cast<int>(t)].begin(), inner.read[static_cast<int>(t)].end(), name) ==
            inner.read[static_cast<int>(t)].end())
            inner.read[static_cast<int>(t)].push_back(name);
        return inner;
    }

    Stmt check(const Scope &s) {
        // Prints one expression of any type, with depth 2 to 4.
        Stmt st;
        st.kind = Stmt::Check;
        st.exprs.push_back(expr(anyType(), 2 + rnd(3), s));
        return st;
    }

    Stmt statement(const Scope &s, int nest) {
        // r picks the kind of statement: below 34 a check, below 56 an assignment, then If, For,
        // While or Repeat, Select, and Exit. From 87 upwards it picks Gosub, Read or an object
        // statement. Whenever the chosen kind is not allowed in this scope, the statement falls
        // back to a check.
        int r = rnd(100);
        Stmt st;
        int depth = 1 + rnd(3);
        if (r < 34)
            return check(s);
        if (r < 56) {
            Ty t = anyType();
            const std::vector<std::string> &w = s.write[static_cast<int>(t)];
            st.kind = Stmt::Assign;
            // Array elements are always writable, since their indexes are bounded. They are the
            // target when the type has no writable variable, and 15% of the time otherwise.
            if (w.empty() || chance(15))
                st.exprs.push_back(element(t, s, 1));
            else
                st.exprs.push_back(var(w[static_cast<size_t>(rnd(static_cast<int>(w.size())))], t));
            st.exprs.push_back(value(t, chance(60) ? t : anyType(), depth, s));
            return st;
        }
        // Main blocks are at level 0 and function bodies at level 1, and nested blocks go one
        // level deeper. Blocks at level 2 get no If, loop, Select or walk, so nesting stays
        // shallow.
        bool canNest = nest < 2;
        if (r < 63 && canNest) {
            st.kind = Stmt::If;
            int conditions = 1 + (chance(30) ? 1 : 0);
            for (int i = 0; i < conditions; ++i) {
                st.exprs.push_back(expr(anyType(), depth, s));
                st.blocks.push_back(block(s, 1 + rnd(3), nest + 1));
            }
            st.hasElse = chance(50);
            if (st.hasElse)
                st.blocks.push_back(block(s, 1 + rnd(3), nest + 1));
            return st;
        }
        std::string prefix = s.inFunction ? "l" : "m";
        if (r < 71 && canNest) {
            st.kind = Stmt::For;
            Ty t = chance(65) ? Ty::Int : Ty::Float;
            // The name depends on the nesting level, so an inner loop never reuses an outer loop's
            // variable: for example "mfi1%" in main, or "lff0#" in a function. The Renderer's
            // Local line declares exactly lfi0..2, lff0..2 and lw0..2.
            st.var = prefix + (t == Ty::Int ? "fi" : "ff") + std::to_string(nest) + suffixOf(t);
            // Both bounds are in 0..7, and the step is a fixed, non-zero literal.
            st.exprs.push_back(bounded(s, depth, 7));
            st.exprs.push_back(bounded(s, depth, 7));
            if (t == Ty::Int) {
                static const int32_t steps[] = {1, 1, 2, 3, -1, -2};
                st.exprs.push_back(intLit(steps[rnd(6)], true));
            } else {
                static const float steps[] = {1.0f, 0.5f, 1.5f, 0.25f, -0.5f, -1.25f};
                st.exprs.push_back(floatLit(steps[rnd(6)], true));
            }
            Scope inner = without(s, st.var, t);
            inner.loops++;
            st.blocks.push_back(block(inner, 1 + rnd(3), nest + 1));
            return st;
        }
        if (r < 78 && canNest) {
            st.kind = chance(50) ? Stmt::While : Stmt::Repeat;
            // The counter is named by nesting level like the For variable. The Renderer counts it
            // up each pass towards a bound of 0..3.
            st.var = prefix + "w" + std::to_string(nest) + "%";
            st.exprs.push_back(bounded(s, depth, 3));
            Scope inner = without(s, st.var, Ty::Int);
            inner.loops++;
            st.blocks.push_back(block(inner, 1 + rnd(3), nest + 1));
            return st;
        }
        if (r < 84 && canNest) {
            st.kind = Stmt::Select;
            Ty t = chance(50) ? Ty::Int : anyType();
            // Half of the Int subjects are in 0..3, so that the intLit(rnd(4)) case values below
            // can match them.
            st.exprs.push_back(t == Ty::Int && chance(50) ? bounded(s, depth, 3) : expr(t, depth, s));
            int cases = 1 + rnd(3);
            for (int i = 0; i < cases; ++i) {
                int values = 1 + rnd(2);
                st.counts.push_back(values);
                for (int v = 0; v < values; ++v)
                    st.exprs.push_back(chance(40) ? intLit(rnd(4))
                                                  : value(t, chance(60) ? t : anyType(), 1 + rnd(2), s));
                st.blocks.push_back(block(s, 1 + rnd(2), nest + 1));
            }
            st.hasElse = chance(50);
            if (st.hasElse)
                st.blocks.push_back(block(s, 1 + rnd(2), nest + 1));
            return st;
        }
        // Exit is generated only inside a loop or a walk. A Gosub routine resets the count to 0,
        // so an Exit never appears in a routine.
        if (r < 87 && s.loops > 0) {
            st.kind = Stmt::Exit;
            st.exprs.push_back(expr(Ty::Int, depth, s));
            return st;
        }
        if (!s.inFunction && !s.inGosub && r >= 87 && chance(10)) {
            // The routine runs in the main program's scope; it makes, deletes and moves no objects
            // (it may be called inside a walk) and has no loops of its own.
            st.kind = Stmt::Gosub;
            // The routine's block is given level 2, so it gets no nested constructs. inEach keeps
            // objects from being made, deleted or moved; inGosub keeps it from holding another
            // Gosub.
            Scope inner = s;
            inner.inEach = true;
            inner.inGosub = true;
            inner.loops = 0;
            st.blocks.push_back(block(inner, 1 + rnd(3), 2));
            return st;
        }
        if (!s.inFunction && r >= 87 && chance(15)) {
            // Each target variable gets one fixed literal as its Data item: a string for a string
            // target, and an Int or Float literal for a number target. A Read with no target at
            // all becomes a check instead.
            st.kind = Stmt::Read;
            int n = 1 + rnd(3);
            for (int i = 0; i < n; ++i) {
                Ty t = anyType();
                const std::vector<std::string> &w = s.write[static_cast<int>(t)];
                if (w.empty())
                    continue;
                st.exprs.push_back(var(w[static_cast<size_t>(rnd(static_cast<int>(w.size())))], t));
                Expr item = randomLiteral(t == Ty::Str ? Ty::Str : numberType());
                item.fixed = true;
                st.data.push_back(item);
            }
            if (st.exprs.empty())
                return check(s);
            return st;
        }
        if (!s.inFunction && r >= 87) {
            // Objects: made, changed, walked, deleted and moved in the main program only.
            int k = rnd(100);
            // A new object gets all three fields, one expression per type, in field order.
            if (k < 25 && !s.inEach) {
                st.kind = Stmt::ObjNew;
                for (Ty t : {Ty::Int, Ty::Float, Ty::Str})
                    st.exprs.push_back(value(t, chance(70) ? t : anyType(), depth, s));
            } else if (k < 40) {
                st.kind = Stmt::ObjSet;
                st.variant = rnd(3);
                st.exprs.push_back(value(static_cast<Ty>(st.variant), anyType(), depth, s));
            } else if (k < 60 && !s.inEach && canNest) {
                st.kind = Stmt::ObjEach;
                st.variant = rnd(2);
                st.exprs.push_back(expr(anyType(), depth, s));
                st.exprs.push_back(expr(Ty::Int, depth, s));
                Scope inner = s;
                inner.inEach = true;
                inner.loops++;
                st.blocks.push_back(block(inner, rnd(3), nest + 1));
            } else if (k < 72 && !s.inEach) {
                st.kind = Stmt::ObjDel;
                st.variant = rnd(3);
            } else if (k < 86 && !s.inEach) {
                st.kind = Stmt::ObjMove;
                st.variant = rnd(6);
            } else {
                st.kind = Stmt::ObjCheck;
                st.variant = rnd(4);
            }
            return st;
        }
        return check(s);
    }

    std::vector<Stmt> block(const Scope &s, int n, int nest) {
        std::vector<Stmt> b;
        for (int i = 0; i < n; ++i)
            b.push_back(statement(s, nest));
        return b;
    }

    void function(int k) {
        // A function of number k may call only functions 0..k-1, besides itself when it is
        // recursive.
        Function f;
        f.result = anyType();
        f.recursive = chance(30);
        f.name = "fn" + std::to_string(k) + suffixOf(f.result);
        Scope s;
        s.inFunction = true;
        s.callable = k;
        if (f.recursive)
            f.params.push_back(Ty::Int);
        // A recursive function gets at least one parameter after p0%, and its base case returns
        // that parameter. In tame programs p1 has the result type, so Return p1 needs no
        // conversion.
        int extra = (f.recursive ? 1 : 0) + rnd(3);
        for (int i = 0; i < extra; ++i)
            f.params.push_back(tame && f.recursive && i == 0 ? f.result : anyType());
        for (size_t i = 0; i < f.params.size(); ++i) {
            std::string name = "p" + std::to_string(i) + suffixOf(f.params[i]);
            s.read[static_cast<int>(f.params[i])].push_back(name);
            // The counter p0% is readable but never writable, so the body cannot undo the
            // countdown.
            if (!(f.recursive && i == 0))
                s.write[static_cast<int>(f.params[i])].push_back(name);
        }
        // The body also sees the globals gi0%, gf0# and gs0$ and the locals li0%, lf0# and ls0$,
        // which the Renderer declares with Local.
        for (Ty t : {Ty::Int, Ty::Float, Ty::Str}) {
            for (const char *prefix : {"g", "l"}) {
                std::string name = std::string(prefix) + "ifs"[static_cast<int>(t)] + "0" + suffixOf(t);
                s.read[static_cast<int>(t)].push_back(name);
                s.write[static_cast<int>(t)].push_back(name);
            }
        }
        // Trailing parameters may have constant defaults, of any type (converted).
        f.defaults.resize(f.params.size());
        bool defaults = chance(40);
        // Walks back from the last parameter, and stops at the first one that gets no default, so
        // only a trailing run has defaults. A recursive function stops before index 1, so p0% and
        // p1 are always passed.
        for (size_t i = f.params.size(); i-- > (f.recursive ? 2u : 0u);) {
            if (!defaults || chance(30))
                break;
            Ty t = chance(60) ? f.params[i] : anyType();
            // In tame programs a Float parameter never gets an Int default, so no unguarded
            // integer is converted to float.
            if (tame && f.params[i] == Ty::Float && t == Ty::Int)
                t = Ty::Float;
            f.defaults[i] = randomLiteral(t);
            f.defaults[i].fixed = true;
        }
        // The function is in the list before its body is made, so that a recursive one calls itself.
        p.functions.push_back(f);
        // The body has 0 to 3 statements at nesting level 1.
        f.body = block(s, rnd(4), 1);
        if (f.recursive) {
            std::vector<Expr> args;
            // The self-call passes p0% - 1, with the 1 fixed, so each level is one closer to the
            // base case.
            args.push_back(binary("-", Ty::Int, var("p0%", Ty::Int), intLit(1), true));
            for (size_t i = 1; i < f.params.size(); ++i)
                args.push_back(value(f.params[i], chance(70) ? f.params[i] : anyType(), 2, s));
            f.result_expr = call(f.name, f.result, std::move(args));
            // Half of the recursive results combine the call with another expression. Strings can
            // only be joined with "+", while Int results use Xor or +.
            if (chance(50))
                f.result_expr = binary(f.result == Ty::Int ? (chance(50) ? "Xor" : "+") : "+", f.result,
                                       expr(f.result, 2, s), std::move(f.result_expr));
        } else {
            f.result_expr = value(f.result, chance(70) ? f.result : anyType(), 3, s);
        }
        // Replaces the copy pushed before the body was made with the finished function.
        p.functions[static_cast<size_t>(k)] = std::move(f);
    }
};

// ---- rendering ----

std::string floatText(float f) {
    char buf[64];
    // Prints the magnitude with 9 significant digits, enough to give back the same single: 0.1f
    // prints as 1.00000001e-01.
    snprintf(buf, sizeof buf, "%.8e", static_cast<double>(std::fabs(f)));
    // The sign comes from signbit, so -0.0 prints with a leading minus and stays distinct from 0.
    return std::signbit(f) ? std::string("-") + buf : std::string(buf);
}

std::string literalText(const Literal &l) {
    switch (l.type) {
    case Ty::Int:
        return std::to_string(l.i);
    case Ty::Float:
        return floatText(l.f);
    case Ty::Str:
        // The text goes between quotes unchanged.
        return "\"" + l.s + "\"";
    }
    return "";
}

// Turns a Program into source text. The Literals mode decides how literals appear: in place
// (Inline), as K<n> globals (Globals), as C<n> constants (Consts), or, in Mixed mode,
// even-numbered ones in place and odd-numbered ones as globals.
class Renderer {
public:
    Renderer(const Program &p, Literals mode) : p(p), mode(mode) {
    }

    std::string program() {
        line("; random program");
        // Every check writes its line to this stream, and the program closes it before End.
        line("Global out = WriteFile(\"/dev/stdout\")");
        for (size_t i = 0; i < p.literals.size(); ++i) {
            const Literal &l = p.literals[i];
            // The name joins the literal's index and suffix: for example, literal 12 of type Float
            // gives "12#", so "K12#" or "C12#".
            std::string name = std::to_string(i) + suffixOf(l.type);
            if (mode == Literals::Globals || mode == Literals::Mixed)
                line("Global K" + name + " = " + literalText(l));
            else if (mode == Literals::Consts)
                line("Const C" + name + " = " + literalText(l));
        }
        // Only the g variables are declared here; the main program's m variables and loop
        // variables are used without a declaration.
        line("Global gi0%, gi1%, gf0#, gf1#, gs0$, gs1$");
        line("Global go.T0, ge.T0, gm.T0, gk%");
        line("Type T0");
        line("Field i%, f#, s$");
        line("End Type");
        // The index ranges 0..7 and 0..3 match the masks that bounded() applies to indexes.
        line("Dim ari%(7), arf#(7), ars$(7), bri%(3, 3), brf#(3, 3)");
        block(p.main);
        line("CloseFile out");
        line("End");
        // Gosub routines, each after its label; a routine's own Gosubs add more behind it. Then
        // the Data lines of every Read.
        for (size_t i = 0; i < routines.size(); ++i) {
            // The loop runs by index because rendering routine i may push further routines, which
            // this same loop then reaches.
            line(".sub" + std::to_string(i));
            block(*routines[i]);
            line("Return");
        }
        for (const std::string &d : dataLines)
            line(d);
        // Function bodies hold no Read or Gosub, so every label and Data line has already been
        // written when the functions come last.
        for (const Function &f : p.functions) {
            std::string head = "Function " + f.name + "(";
            for (size_t i = 0; i < f.params.size(); ++i) {
                head += (i ? ", p" : "p") + std::to_string(i) + suffixOf(f.params[i]);
                // Defaults are fixed literals, so they are written as numbers or strings, except
                // in Consts mode.
                if (i < f.defaults.size() && f.defaults[i].literal >= 0)
                    head += " = " + expr(f.defaults[i]);
            }
            line(head + ")");
            line("Local li0%, lf0#, ls0$, lw0%, lw1%, lw2%, lfi0%, lfi1%, lfi2%, lff0#, lff1#, lff2#");
            // The base case: p0% at or below 0 returns p1, which every recursive function has.
            if (f.recursive)
                line("If p0% <= 0 Then Return p1" + std::string(1, suffixOf(f.params[1])));
            block(f.body);
            line("Return " + expr(f.result_expr));
            line("End Function");
        }
        return text;
    }

private:
    // The Program is held by reference, and routines keeps pointers into its statements, so it
    // must outlive the Renderer unchanged.
    const Program &p;
    Literals mode;
    std::string text;
    int checks = 0;
    std::vector<std::string> dataLines;              // after the main program: a label and its Data line per Read
    std::vector<const std::vector<Stmt> *> routines; // after the main program: the Gosub routines

    void line(const std::string &s) {
        text += s;
        text += '\n';
    }

    std::string literal(const Expr &e) {
        const Literal &l = p.literals[static_cast<size_t>(e.literal)];
        std::string name = std::to_string(e.literal) + suffixOf(l.type);
        // In Mixed mode the index decides: literal 4 is written in place, while literal 5 becomes
        // K5% unless it is fixed.
        bool inPlace = mode == Literals::Inline || (mode == Literals::Mixed && (e.literal % 2 == 0 || e.fixed));
        if (mode == Literals::Consts)
            return "C" + name;
        if (inPlace || e.fixed) {
            std::string t = literalText(l);
            // A negative literal is parenthesised, so that x minus -7 renders as (x - (-7)).
            return t[0] == '-' ? "(" + t + ")" : t;
        }
        return "K" + name;
    }

    std::string expr(const Expr &e) {
        switch (e.kind) {
        case Expr::Lit:
            return literal(e);
        case Expr::Var:
            return e.text;
        case Expr::Unary:
            // Every unary and binary expression is fully parenthesised, so the language's
            // precedence rules never change what the tree means.
            return "(" + e.text + " " + expr(e.args[0]) + ")";
        case Expr::Binary:
            return "(" + expr(e.args[0]) + " " + e.text + " " + expr(e.args[1]) + ")";
        case Expr::Call: {
            std::string s = e.text + "(";
            for (size_t i = 0; i < e.args.size(); ++i)
                s += (i ? ", " : "") + expr(e.args[i]);
            return s + ")";
        }
        }
        return "";
    }

    std::string checkPrefix() {
        // Each check's line starts with a running number and a colon, so two outputs can be
        // compared line by line and a difference points to its check.
        return "WriteLine out, \"" + std::to_string(++checks) + ": \" + ";
    }

    void block(const std::vector<Stmt> &b) {
        for (const Stmt &s : b)
            stmt(s);
    }

    void stmt(const Stmt &s) {
        static const char *fields[] = {"i%", "f#", "s$"};
        switch (s.kind) {
        case Stmt::Check:
            line(checkPrefix() + expr(s.exprs[0]));
            break;
        case Stmt::Assign:
            line(expr(s.exprs[0]) + " = " + expr(s.exprs[1]));
            break;
        case Stmt::If: {
            size_t conditions = s.exprs.size();
            for (size_t i = 0; i < conditions; ++i) {
                line((i ? "ElseIf " : "If ") + expr(s.exprs[i]) + " Then");
                block(s.blocks[i]);
            }
            if (s.hasElse) {
                line("Else");
                block(s.blocks[conditions]);
            }
            line("EndIf");
            break;
        }
        case Stmt::For:
            line("For " + s.var + " = " + expr(s.exprs[0]) + " To " + expr(s.exprs[1]) + " Step " + expr(s.exprs[2]));
            block(s.blocks[0]);
            line("Next");
            // After the loop ends, its variable's final value is printed as a check of its own.
            line(checkPrefix() + s.var);
            break;
        case Stmt::While:
            // The counter starts at 0 and goes up by one before the body. With a bound of 2 the
            // body runs twice, and with a bound of 0 it never runs.
            line(s.var + " = 0");
            line("While " + s.var + " < " + expr(s.exprs[0]));
            line(s.var + " = " + s.var + " + 1");
            block(s.blocks[0]);
            line("Wend");
            break;
        case Stmt::Repeat:
            line(s.var + " = 0");
            line("Repeat");
            line(s.var + " = " + s.var + " + 1");
            block(s.blocks[0]);
            // Repeat runs at least once. With a bound of 3 the body runs for the counter values 1,
            // 2 and 3.
            line("Until " + s.var + " >= " + expr(s.exprs[0]));
            break;
        case Stmt::Select: {
            line("Select " + expr(s.exprs[0]));
            // exprs[0] is the subject; after it come counts[c] values for each case, taken in
            // order.
            size_t next = 1;
            for (size_t c = 0; c < s.counts.size(); ++c) {
                std::string values;
                for (int v = 0; v < s.counts[c]; ++v)
                    values += (v ? ", " : "") + expr(s.exprs[next++]);
                line("Case " + values);
                block(s.blocks[c]);
            }
            if (s.hasElse) {
                line("Default");
                block(s.blocks[s.counts.size()]);
            }
            line("End Select");
            break;
        }
        case Stmt::Exit:
            // Exit runs when the condition is non-zero.
            line("If " + expr(s.exprs[0]) + " Then Exit");
            break;
        case Stmt::ObjNew:
            line("go = New T0");
            for (size_t i = 0; i < s.exprs.size(); ++i)
                line(std::string("go\\") + fields[i] + " = " + expr(s.exprs[i]));
            break;
        case Stmt::ObjSet:
            line(std::string("If go <> Null Then go\\") + fields[s.variant] + " = " + expr(s.exprs[0]));
            break;
        case Stmt::ObjEach:
            line("For ge = Each T0");
            // The walk prints each object's three fields before the body runs, and may then delete
            // the current object.
            line(checkPrefix() + "ge\\i + \" \" + ge\\f + \" \" + ge\\s");
            if (s.variant)
                line("ge\\i = " + expr(s.exprs[0]));
            block(s.blocks[0]);
            line("If " + expr(s.exprs[1]) + " Then Delete ge");
            line("Next");
            break;
        case Stmt::ObjDel: {
            static const char *forms[] = {"Delete First T0", "Delete Last T0", "Delete go"};
            line(forms[s.variant]);
            break;
        }
        case Stmt::ObjMove: {
            // The last two forms rotate the list: the first object moves behind the last, or the
            // last moves before the first. The test against Last or First skips this when the list
            // holds fewer than two objects.
            static const char *forms[] = {"go = First T0",
                                          "go = Last T0",
                                          "If go <> Null Then go = After go",
                                          "If go <> Null Then go = Before go",
                                          "gm = First T0 : If gm <> Last T0 Then Insert gm After Last T0",
                                          "gm = Last T0 : If gm <> First T0 Then Insert gm Before First T0"};
            line(forms[s.variant]);
            break;
        }
        case Stmt::Read: {
            // Each Read adds two entries to dataLines, so half its size numbers the labels dat0,
            // dat1 and so on.
            std::string label = "dat" + std::to_string(dataLines.size() / 2);
            std::string places, items;
            for (size_t i = 0; i < s.exprs.size(); ++i) {
                places += (i ? ", " : "") + expr(s.exprs[i]);
                items += (i ? ", " : "") + expr(s.data[i]);
            }
            line("Restore " + label);
            line("Read " + places);
            dataLines.push_back("." + label);
            dataLines.push_back("Data " + items);
            break;
        }
        case Stmt::Gosub:
            line("Gosub sub" + std::to_string(routines.size()));
            // The routine is numbered by its position in routines and is rendered after the main
            // program from the pointer kept here.
            routines.push_back(&s.blocks[0]);
            break;
        case Stmt::ObjCheck:
            if (s.variant < 3) {
                static const char *what[] = {"go", "First T0", "Last T0"};
                line(checkPrefix() + "Str(" + what[s.variant] + ")");
            } else {
                // Counts the objects by walking them, and prints the total as a check.
                line("gk = 0");
                line("For gm = Each T0 : gk = gk + 1 : Next");
                line(checkPrefix() + "gk");
            }
            break;
        }
    }
};

} // namespace

Program generate(uint32_t seed, bool tame) {
    // Returns the program for this seed; the same seed and tame flag always give the same program.
    return Generator(seed, tame).program();
}

std::string render(const Program &p, Literals literals) {
    // Renders a Program as source text, with literals written as the mode chooses.
    return Renderer(p, literals).program();
}

} // namespace randprog
