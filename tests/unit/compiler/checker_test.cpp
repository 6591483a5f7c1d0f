// The checker through real source: text is parsed, checked, and the resolved tree (printed in a
// compact form) or the errors compared with what the language says.
#include "compiler/checker.h"
#include "compiler/parser.h"

#include "tests/unit/published.h"

#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>

namespace {

using namespace kc;

// A few commands with the shapes the real set has: defaults, results, every parameter type.
const CommandSet &testCommands() {
    // Built on the first call and shared by every test, so a command the checker resolves can be
    // compared by pointer with `testCommands().find(...)`. Each string gives an optional result
    // suffix, the name, then a suffix and name per parameter, with "=" giving a default. For
    // example, "DrawImage%image%x%y%frame=0" is reported in the arity errors as DrawImage(image%,
    // x%, y%, frame% = 0).
    static const CommandSet set = CommandSet::fromSymbols({
        "DrawImage%image%x%y%frame=0",
        "Cls",
        "%MilliSecs",
        "$Left$string%count",
        "#Rnd#from#to=0",
        "Print$text=\"\"",
        "%Len$string",
        "$Chr%ascii",
        "#Sqr#float",
        "%WriteFile$file",
        "WriteLine%file$text",
        "%KeyHit%key",
        "%Asc$string",
        "$Right$string%count",
    });
    return set;
}

// One checked source. The program is resolved in place by check(), so show() reads variables,
// types and conversions straight from it.
struct Checked {
    Program program;
    // A source that fails to parse leaves the single entry "parse error" here instead.
    std::vector<std::string> errors; // "line:column: message"
};

// Parses and checks one file; a parse error fails the test (the checker never sees such a tree).
std::unique_ptr<Checked> checkSource(const std::string &text, bool expectParsed = true) {
    auto out = std::make_unique<Checked>();
    // Only the path "main.kb" resolves, to the given text; any other path returns false, so a
    // program is always the single string.
    SourceSet sources([&](const std::string &path, std::string &content) {
        if (path != "main.kb")
            return false;
        content = text;
        return true;
    });
    int main = sources.openMain("main.kb");
    Diagnostics diags;
    // Parse errors and check errors go to the same Diagnostics. That is why the parse result is
    // inspected before check() runs.
    parseProgram(sources, main, out->program, diags);
    // The checker never sees a tree that failed to parse. Robustness callers pass expectParsed =
    // false, since most of their inputs do not parse.
    if (diags.any()) {
        if (expectParsed)
            ADD_FAILURE() << "does not parse: " << sources.format(diags.list()[0]) << "\n" << text;
        // Recording a placeholder makes errorsOf() non-empty, so a case that expects no errors
        // still fails.
        out->errors.push_back("parse error");
        return out;
    }
    // diags is empty at this point, so every diagnostic listed after this call comes from the
    // checker.
    check(out->program, testCommands(), diags);
    for (const Diagnostic &d : diags.list())
        out->errors.push_back(std::to_string(d.pos.line) + ":" + std::to_string(d.pos.col) + ": " + d.message);
    return out;
}

// Prints a float the way the folding tables expect. std::to_chars gives the shortest text that
// reads back as the same float, so 0.1f + 0.2f prints "0.3". ".0" is added only when the text has
// no '.', exponent, "inf" or "nan": 8 becomes "8.0", while "inf" stays as it is.
std::string floatText(float v) {
    char buf[64];
    // to_chars returns a pointer just past the last character written; the string spans from buf
    // up to it.
    std::string s(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    if (s.find_first_of(".ein") == std::string::npos)
        s += ".0";
    return s;
}

// Gives the suffix a resolved variable is shown with: %, #, $, or "." plus the record type's name
// looked up by typeIndex in p.types. Any other base type shows nothing.
std::string typeText(const Program &p, Type t) {
    switch (t.base) {
    case BaseType::Int:
        return "%";
    case BaseType::Float:
        return "#";
    case BaseType::String:
        return "$";
    case BaseType::Object:
        return "." + p.types[static_cast<size_t>(t.typeIndex)]->name;
    case BaseType::Null:
        return "Null";
    default:
        return "";
    }
}

// Indexed by the enumerator's value, so the 18 names must follow the declaration order of
// BinaryOp.
const char *binaryText(BinaryOp op) {
    static const char *names[] = {"^", "*",  "/", "Mod", "Shl", "Shr", "Sar", "+",  "-",
                                  "=", "<>", "<", ">",   "<=",  ">=",  "And", "Or", "Xor"};
    return names[static_cast<int>(op)];
}

// The tree in a compact form: variables carry their type's suffix, conversions are written as
// Int(..), Float(..), Str(..) or TypeName(..), binary operators as (a op b), elements as a[i].
std::string show(const Program &p, const Expr &e) {
    // Shows the arguments separated by ", ", each through show() recursively. Defaults the checker
    // filled in appear here too, as in Rnd(1.0, 0.0).
    auto list = [&](const std::vector<ExprPtr> &args) {
        std::string s;
        for (size_t i = 0; i < args.size(); ++i)
            s += (i ? ", " : "") + show(p, *args[i]);
        return s;
    };
    switch (e.kind) {
    case ExprKind::IntLit:
        return std::to_string(e.intValue);
    case ExprKind::FloatLit:
        return floatText(e.floatValue);
    case ExprKind::StrLit:
        return "\"" + e.text + "\"";
    case ExprKind::NullLit:
        return "Null";
    // The suffix comes from the variable the checker resolved, not from the source text: a plain
    // `i = 1` shows as i%.
    case ExprKind::Var:
        return e.var->name + typeText(p, e.var->type);
    // Only the bare name is shown: "Left$(...)" in source prints as Left(...).
    case ExprKind::Call:
        return e.name.name + "(" + list(e.args) + ")";
    // Elements use brackets so an array read can be told apart from a call with the same
    // parenthesised source.
    case ExprKind::Element:
        return e.array->name + "[" + list(e.args) + "]";
    case ExprKind::Field:
        return show(p, *e.operand) + "\\" + e.name.name;
    case ExprKind::New:
        return "New " + e.name.name;
    case ExprKind::First:
        return "First " + e.name.name;
    case ExprKind::Last:
        return "Last " + e.name.name;
    case ExprKind::After:
        return "After " + show(p, *e.operand);
    case ExprKind::Before:
        return "Before " + show(p, *e.operand);
    // Indexed by UnaryOp's value. "Not " carries its own space, giving "(Not s$)" but "(-x)".
    case ExprKind::Unary: {
        static const char *ops[] = {"-", "+", "~", "Not "};
        return std::string("(") + ops[static_cast<int>(e.unaryOp)] + show(p, *e.operand) + ")";
    }
    case ExprKind::Binary:
        return "(" + show(p, *e.left) + " " + binaryText(e.binaryOp) + " " + show(p, *e.right) + ")";
    // The table is indexed by the target's base type, and only Int, Float and String have names. A
    // record target prints the type's name instead, so Null converted to T shows as T(Null).
    case ExprKind::Convert: {
        static const char *names[] = {"", "Int", "Float", "Str", "", ""};
        std::string to = e.type.base == BaseType::Object ? p.types[static_cast<size_t>(e.type.typeIndex)]->name
                                                         : names[static_cast<int>(e.type.base)];
        return to + "(" + show(p, *e.operand) + ")";
    }
    }
    // Reached only for a kind the switch does not list. The "?" then makes any comparison fail
    // visibly.
    return "?";
}

// The last statement of the main program.
const Stmt &lastStmt(const Checked &c) {
    // Type blocks and Function definitions do not occupy places in main; Global, Const and For
    // statements do.
    return *c.program.main.back();
}

// "target = value" of the last statement, an assignment.
std::string lastAssignment(const Checked &c) {
    const Stmt &s = lastStmt(c);
    // EXPECT rather than ASSERT: the failure is recorded, and the empty return keeps the caller
    // from dereferencing a target that is not there.
    EXPECT_EQ(s.kind, StmtKind::Assign);
    if (s.kind != StmtKind::Assign)
        return "";
    return show(c.program, *s.target) + " = " + show(c.program, *s.expr);
}

// Each error is followed by a newline, so "" means none and every expected error text in the
// tables ends in "\n".
std::string errorsOf(const Checked &c) {
    std::string s;
    for (const std::string &e : c.errors)
        s += e + "\n";
    return s;
}

// ---- constant folding ----

struct Fold {
    // An expression placed after "If", so it is checked as a condition.
    const char *expr;
    std::string folded; // as show() prints it
};

// Each expression must fold to a single literal that matches the running program's arithmetic.
// Anything left unfolded shows in its operator form.
TEST(CheckerFolding, ComputesLikeTheProgram) {
    const Fold cases[] = {
        // integers: 32-bit wrapping, truncating division, remainder with the dividend's sign
        {"7 / 2", "3"},
        {"-7 / 2", "-3"},
        {"-7 Mod 3", "-1"},
        {"7 Mod -3", "1"},
        {"2147483647 + 1", "-2147483648"},
        {"$7FFFFFFF * 2", "-2"},
        {"-2147483648 - 1", "2147483647"},
        {"-(-2147483648)", "-2147483648"},
        // shifts: counts modulo 32, Shr logical, Sar arithmetic
        {"1 Shl 33", "2"},
        {"-8 Shr 1", "2147483644"},
        {"-8 Sar 1", "-4"},
        {"1 Shl -1", "-2147483648"},
        {"~5", "-6"},
        {"~2.5", "-3"},
        {"6 And 3", "2"},
        {"3.5 And 1", "0"},
        {"2.5 Or 1", "3"},
        {"5 Xor 1", "4"},
        // floats in single precision; ^ always float
        {"1 + 2.5", "3.5"},
        {"0.1 + 0.2", "0.3"}, // not 0.30000000000000004: single precision
        {"16777217 + 0.0", "16777216.0"},
        {"2 ^ 3", "8.0"},
        {"2 ^ -1", "0.5"},
        {"-2 ^ 2", "-4.0"},
        {"7.5 Mod 2", "1.5"},
        {"-7.5 Mod 2", "-1.5"},
        {"1 / 4.0", "0.25"},
        {"Pi * 2", "6.2831855"},
        // comparisons give 1 or 0; strings compare by unsigned bytes, a prefix is smaller
        {"2 > 3", "0"},
        {"1 = 1.0", "1"},
        {"\"abc\" < \"abd\"", "1"},
        {"\"ab\" < \"abc\"", "1"},
        {"\"\x80\" > \"a\"", "1"},
        {"\"b\" <= \"a\"", "0"},
        {"Null = Null", "1"},
        // Not of each kind of value
        {"Not 0", "1"},
        {"Not 0.0", "1"},
        {"Not \"\"", "1"},
        {"Not \"a\"", "0"},
        {"Not Null", "1"},
        // strings: concatenation with numbers as text
        {"\"a\" + 1", "\"a1\""},
        {"1.5 + \"x\"", "\"1.500000x\""},
        {"\"n=\" + -2147483648", "\"n=-2147483648\""},
        // built-in conversions: to nearest with halves to even, leading numbers of text
        {"Int(2.5)", "2"},
        {"Int(3.5)", "4"},
        {"Int(-2.5)", "-2"},
        {"Int(1e10)", "-2147483648"},
        {"Int(\" -12abc\")", "-12"},
        {"Int(\"99999999999\")", "2147483647"},
        {"Int(\"abc\")", "0"},
        {"Float(\"1.5e2x\")", "150.0"},
        {"Float(\" -.5\")", "-0.5"},
        {"Float(7) / 2", "3.5"},
        {"Str(1.5)", "\"1.500000\""},
        {"Str(-0.5)", "\"-0.500000\""},
        {"Str(123456.789)", "\"123456.789062\""},
        {"Str(3.14159)", "\"3.141590\""},
        {"Str(1e10)", "\"10000000000.000000\""},
        {"Str$(-2147483648)", "\"-2147483648\""},
        {"Str(Null)", "\"[NULL]\""},
        {"Abs(-2147483648)", "-2147483648"},
        {"Abs(-2.5)", "2.5"},
        {"Sgn(-3)", "-1"},
        {"Sgn(0.0)", "0.0"},
        {"Sgn(2.5)", "1.0"},
        // a zero divisor is left to run time; division by -1 wraps
        {"1 / 0", "(1 / 0)"},
        {"1 Mod 0", "(1 Mod 0)"},
        {"-2147483648 / -1", "-2147483648"},
        {"-2147483648 Mod -1", "0"},
        {"2.5 / 0", "inf"},
    };
    for (const Fold &f : cases) {
        // A condition keeps its own type: the folded value is what the expression gives.
        auto c = checkSource(std::string("If ") + f.expr + " Then Cls");
        // ASSERT inside the loop ends the whole test at the first case that reports an error, so
        // later cases are not run.
        ASSERT_EQ(errorsOf(*c), "") << f.expr;
        // The If's condition after checking: "7 / 2" has become the literal 3, while "1 / 0" is
        // still the Binary node "(1 / 0)".
        EXPECT_EQ(show(c->program, *lastStmt(*c).expr), f.folded) << f.expr;
    }
}

// ---- types and conversions ----

struct Shape {
    const char *source;   // its last statement is an assignment
    const char *resolved; // "target = value" as show() prints them
};

TEST(CheckerConversions, EveryConversionIsExplicit) {
    // ":" puts several statements on one line, and only the final assignment is compared. A name
    // written without a suffix is an integer, which is why `i = 1` gives i%.
    const Shape cases[] = {
        // assignment converts to the target's type
        {"i = 1 : f# = i", "f# = Float(i%)"},
        {"f# = 1 : i = f", "i% = Int(f#)"},
        {"i = 1 : s$ = i", "s$ = Str(i%)"},
        {"s$ = \"1\" : f# = s", "f# = Float(s$)"},
        // operands: float when either is, string for + with a string
        {"i = 1 : f# = 2 : g# = i * f", "g# = (Float(i%) * f#)"},
        {"i = 1 : s$ = \"\" : t$ = s + i", "t$ = (s$ + Str(i%))"},
        {"i = 1 : j = i / 2", "j% = (i% / 2)"},
        {"i = 1 : f# = i ^ 2", "f# = (Float(i%) ^ 2.0)"},
        {"f# = 1 : i = f Shl 1", "i% = (Int(f#) Shl 1)"},
        {"f# = 1 : i = f And 1", "i% = (Int(f#) And 1)"},
        {"f# = 1 : i = ~f", "i% = (~Int(f#))"},
        {"s$ = \"\" : i = s = 1", "i% = (s$ = \"1\")"},
        {"f# = 1 : i = 1 < f", "i% = (1.0 < f#)"},
        {"s$ = \"\" : i = Not s", "i% = (Not s$)"},
        // names keep the type of their first suffix, written again or not
        {"score# = 1.5 : score = score * 2", "score# = (score# * 2.0)"},
        {"n% = 5 : n = n + 1", "n% = (n% + 1)"},
        {"name$ = \"a\" : name$ = name + \"c\"", "name$ = (name$ + \"c\")"},
        // the built-ins
        {"f# = 1 : i = Int(f)", "i% = Int(f#)"},
        {"i = 1 : f# = Float(i)", "f# = Float(i%)"},
        {"s$ = \"\" : s = Str(s)", "s$ = s$"},
        {"i = 2 : j = Abs(i)", "j% = Abs(i%)"},
        {"f# = 2 : g# = Sgn(f)", "g# = Sgn(f#)"},
        // objects: Null converts to any record type, Str(o) gives the object's text
        {"Type T\nField x\nEnd Type\na.T = Null", "a.T = T(Null)"},
        {"Type T\nField x\nEnd Type\na.T = New T\ns$ = Str(a)", "s$ = Str(a.T)"},
        {"Type T\nField x\nEnd Type\na.T = New T\ni = a = Null", "i% = (a.T = T(Null))"},
        {"Type T\nField x#\nEnd Type\na.T = New T\na\\x = 1", "a.T\\x = 1.0"},
        {"Type T\nField n.T\nEnd Type\na.T = New T\na\\n\\n = First T", "a.T\\n\\n = First T"},
        {"Type T\nField x\nEnd Type\nb.T = After Last T", "b.T = After Last T"},
    };
    for (const Shape &s : cases) {
        // EXPECT, not ASSERT, so every case reports even after an earlier one fails.
        auto c = checkSource(s.source);
        EXPECT_EQ(errorsOf(*c), "") << s.source;
        EXPECT_EQ(lastAssignment(*c), s.resolved) << s.source;
    }
}

TEST(CheckerConversions, OperatorTypesAreRecorded) {
    // The first line holds three statements and the next three lines one each, so the four
    // compared assignments are the last four entries of main.
    auto c = checkSource("i = 1 : f# = 2 : s$ = \"\"\n"
                         "a = i < f\nb = s <> i\nc# = i ^ i\nd = f Mod 2");
    ASSERT_EQ(errorsOf(*c), "");
    const Block &m = c->program.main;
    const size_t n = m.size();
    // Comparing an integer with a float is done on floats, but the comparison itself gives an
    // integer.
    EXPECT_EQ(m[n - 4]->expr->operandType, Type::of(BaseType::Float));
    EXPECT_EQ(m[n - 4]->expr->type, Type::of(BaseType::Int));
    // `s <> i` compares as strings, i being converted to text.
    EXPECT_EQ(m[n - 3]->expr->operandType, Type::of(BaseType::String));
    // `^` on two integers still works on floats and gives a float.
    EXPECT_EQ(m[n - 2]->expr->operandType, Type::of(BaseType::Float));
    EXPECT_EQ(m[n - 2]->expr->type, Type::of(BaseType::Float));
    // d is an integer, so the top node is the Int conversion. The float Mod sits inside it as its
    // operand.
    EXPECT_EQ(m[n - 1]->expr->kind, ExprKind::Convert); // the float remainder converted to d
    EXPECT_EQ(m[n - 1]->expr->operand->operandType, Type::of(BaseType::Float));
}

// ---- calls ----

TEST(CheckerCalls, ResolveToArraysFunctionsBuiltinsAndCommands) {
    // Arguments convert to their parameter types: 12 becomes "12" for Len, and 2.5 becomes 2 for
    // Left's count, half to even. Rnd's omitted default 0 is filled in as 0.0.
    const Shape cases[] = {
        // commands: arguments converted to their parameters, defaults filled in
        {"x = Len(12)", "x% = Len(\"12\")"},
        {"s$ = Left$(\"hello\", 2.5)", "s$ = Left(\"hello\", 2)"},
        {"f# = Rnd#(1)", "f# = Rnd(1.0, 0.0)"},
        {"x = MilliSecs()", "x% = MilliSecs()"},
        // arrays: indexes converted to integers
        {"Dim a#(3, 4)\na(1.5, \"2\") = 1", "a[2, 2] = 1.0"},
        {"Dim n$(3)\nx = n(1)", "x% = Int(n[1])"},
    };
    for (const Shape &s : cases) {
        auto c = checkSource(s.source);
        EXPECT_EQ(errorsOf(*c), "") << s.source;
        EXPECT_EQ(lastAssignment(*c), s.resolved) << s.source;
    }
    // a program function, called before its definition, with its defaults filled in
    auto c = checkSource("f# = Dist(3)\nFunction Dist#(a, b# = 2, c$ = \"x\", o.T = Null)\nEnd Function\n"
                         "Type T\nField x\nEnd Type");
    // The function is called before its definition and has a parameter typed with T, which is
    // declared after it. The checker must therefore see every declaration before resolving calls.
    ASSERT_EQ(errorsOf(*c), "");
    // The assignment's value is the call itself: f# and Dist# are both float, so no conversion
    // wraps it.
    const Expr &call = *c->program.main[0]->expr;
    // Every default is filled in and converted: b# = 2 becomes 2.0, and o.T = Null becomes
    // T(Null).
    EXPECT_EQ(show(c->program, call), "Dist(3, 2.0, \"x\", T(Null))");
    EXPECT_EQ(call.callee, CalleeKind::Function);
    EXPECT_EQ(call.function, c->program.functions[0].get());
    EXPECT_EQ(call.type, Type::of(BaseType::Float));
}

TEST(CheckerCalls, CalleeKinds) {
    // Function definitions take no place in main, so m[0] to m[4] are Cls, DrawImage, f# = 1, the
    // Abs assignment and the Sgn assignment.
    auto c = checkSource("Function Cls()\nEnd Function\n"
                         "Cls\nDrawImage 1, 2, 3\nf# = 1 : g# = Abs(f)\ni = Sgn(2 - MilliSecs())\n");
    ASSERT_EQ(errorsOf(*c), "");
    const Block &m = c->program.main;
    EXPECT_EQ(m[0]->expr->callee, CalleeKind::Function); // a function replaces the command
    EXPECT_EQ(m[1]->expr->callee, CalleeKind::Command);
    // The call points at the same entry of the shared command set that find returns.
    EXPECT_EQ(m[1]->expr->command, testCommands().find("drawimage"));
    // frame was not written, so its default 0 is appended as the fourth argument.
    EXPECT_EQ(show(c->program, *m[1]->expr), "DrawImage(1, 2, 3, 0)");
    // A command with no result prefix in its symbol string has type Void.
    EXPECT_EQ(m[1]->expr->type.base, BaseType::Void);
    EXPECT_EQ(m[3]->expr->callee, CalleeKind::Abs);
    // Abs keeps its argument's type: Abs of a float is a float.
    EXPECT_EQ(m[3]->expr->type, Type::of(BaseType::Float));
    EXPECT_EQ(m[4]->expr->callee, CalleeKind::Sgn);
    // 2 - MilliSecs() is an integer, so Sgn gives an integer here, while Sgn(2.5) folds to 1.0.
    EXPECT_EQ(m[4]->expr->type, Type::of(BaseType::Int));
}

// ---- scopes ----

std::string variables(const Checked &c, const std::vector<std::unique_ptr<Variable>> &list) {
    // Indexed by the Storage value of each variable, so the names follow that enum's declaration
    // order.
    static const char *storage[] = {"global", "main", "local", "param"};
    std::string s;
    for (size_t i = 0; i < list.size(); ++i) {
        const Variable &v = *list[i];
        // Each list numbers its variables densely from 0, and a variable's index is its place in
        // its list.
        EXPECT_EQ(v.index, static_cast<int>(i));
        s += (i ? " " : "") + v.name + typeText(c.program, v.type) + ":" + storage[static_cast<int>(v.storage)];
    }
    return s;
}

TEST(CheckerScopes, EachNameBelongsToItsScope) {
    auto c = checkSource("Global g = 10, gs$\n"
                         "Const LIMIT = 3\n"
                         "m = 5 + LIMIT\n"
                         "Local lm# = 4\n"
                         "Function ReadMain(p$)\n"
                         "  x = m + lm + g + LIMIT\n"
                         "  Return x\n"
                         "End Function\n"
                         "Function Shadow()\n"
                         "  g = g + 1\n" // the Local below counts for the whole function
                         "  Local g$\n"
                         "  Return Len(g)\n"
                         "End Function\n"
                         "gs = unset\n");
    ASSERT_EQ(errorsOf(*c), "");
    // Globals appear in declaration order with their declared suffixes; g has none, so it is an
    // integer.
    EXPECT_EQ(variables(*c, c->program.globals), "g%:global gs$:global");
    // Main's variables do not include globals. lm# is listed before m even though m is assigned
    // first, and `unset`, only ever read, still becomes an integer variable.
    EXPECT_EQ(variables(*c, c->program.mainVariables), "lm#:main m%:main unset%:main");
    // Inside ReadMain, m and lm are new integer locals rather than main's variables: lm is lm%
    // here, not lm#. The parameter p$ comes first.
    EXPECT_EQ(variables(*c, c->program.functions[0]->variables), "p$:param x%:local m%:local lm%:local");
    // The g used before `Local g$` is already that local, so Shadow has one variable and the
    // global g is untouched.
    EXPECT_EQ(variables(*c, c->program.functions[1]->variables), "g$:local");
    const Function &f = *c->program.functions[0];
    // Function variables point back to their owning function.
    EXPECT_EQ(f.variables[1]->owner, &f);
    // LIMIT is a literal wherever it is used
    EXPECT_EQ(show(c->program, *c->program.main[2]->expr), "8");
    // g in Shadow is its local string: g + 1 is a concatenation
    EXPECT_EQ(lastAssignment(*c), "gs$ = Str(unset%)");
    // Because g is the string local, the 1 in `g = g + 1` is converted at check time into the
    // literal "1".
    EXPECT_EQ(show(c->program, *c->program.functions[1]->body[0]->expr), "(g$ + \"1\")");
}

TEST(CheckerScopes, ConstantsAreComputedInAnyOrder) {
    // TAU is used on the first line, and HALF_TURN is used before its own definition on the line
    // below.
    auto c = checkSource("x# = TAU\n"
                         "Const TAU# = HALF_TURN * 2, HALF_TURN# = Pi\n"
                         "Const MASK = $FF Shl 8, NEG = -MASK, NAME$ = \"k\" + MASK\n"
                         "Const ROUNDED = 2.5, TEXT$ = 1.5\n"
                         "Data MASK, -2.5, NAME, \"x\", 1 + 1\n");
    ASSERT_EQ(errorsOf(*c), "");
    EXPECT_EQ(show(c->program, *c->program.main[0]->expr), "6.2831855");
    // Data items are collected into program.data in source order. MASK = $FF Shl 8 = 255 x 256 =
    // 65280, NAME becomes "k" + "65280", and 1 + 1 folds to 2.
    std::string data;
    for (const ExprPtr &d : c->program.data)
        data += show(c->program, *d) + " ";
    EXPECT_EQ(data, "65280 -2.5 \"k65280\" \"x\" 2 ");
    // main[0] is the assignment and main[1] and main[2] are the two earlier Const lines, so
    // main[3] holds ROUNDED and TEXT$.
    const Stmt &consts = *c->program.main[3];
    EXPECT_EQ(show(c->program, *consts.decls[0].init), "2"); // no suffix: an integer, halves to even
    // A float constant given to a string constant uses Str's six-decimal form.
    EXPECT_EQ(show(c->program, *consts.decls[1].init), "\"1.500000\"");
}

// ---- statements ----

TEST(CheckerStatements, LoopsSelectAndJumps) {
    // STEP_SIZE is used before its Const line, and the Step must still resolve to a constant.
    auto c = checkSource("For i = 10 To 1.5 Step -STEP_SIZE\nNext\n"
                         "Const STEP_SIZE = 2\n"
                         "For f# = 0 To 1\nExit\nNext\n"
                         "Type T\nField x\nEnd Type\n"
                         "For o.T = Each T\nNext\n"
                         "For p = Each T\nNext\n"
                         "Select f\nCase 1, \"2\"\nDefault\nEnd Select\n"
                         ".start\nData 1\n.more\nData 2, 3\n"
                         "Restore more\nRestore\nGoto start\nGosub start\nReturn\n");
    ASSERT_EQ(errorsOf(*c), "");
    const Block &m = c->program.main;
    const Stmt &forInt = *m[0];
    // The loop variable is an integer, so the limit 1.5 is converted and folded to 2, half to
    // even.
    EXPECT_EQ(show(c->program, *forInt.limit), "2");
    // -STEP_SIZE folds to the literal -2.
    EXPECT_EQ(show(c->program, *forInt.step), "-2");
    const Stmt &forFloat = *m[2];
    // A float loop starts from 0.0, and its Step, though never written, is filled in as 1.0.
    EXPECT_EQ(show(c->program, *forFloat.expr), "0.0");
    EXPECT_EQ(show(c->program, *forFloat.step), "1.0");
    // m[1] is the Const line and the Type block takes no place, so m[3] is the first For Each.
    const Stmt &each = *m[3];
    EXPECT_EQ(each.kind, StmtKind::ForEach);
    EXPECT_EQ(each.typeIndex, 0);
    EXPECT_EQ(show(c->program, *each.target), "o.T");
    EXPECT_EQ(show(c->program, *m[4]->target), "p.T"); // a new name becomes an object of the type
    const Stmt &select = *m[5];
    // f is a float, so every Case value converts to float: 1 becomes 1.0 and the text "2" becomes
    // 2.0.
    EXPECT_EQ(show(c->program, *select.cases[0].values[0]), "1.0");
    EXPECT_EQ(show(c->program, *select.cases[0].values[1]), "2.0");
    // restore keeps the first Restore (the one naming a label); jump keeps the last Goto, the only
    // one in the source.
    const Stmt *restore = nullptr, *jump = nullptr;
    for (const StmtPtr &s : m) {
        if (s->kind == StmtKind::Restore && !restore)
            restore = s.get();
        if (s->kind == StmtKind::Goto)
            jump = s.get();
    }
    ASSERT_TRUE(restore && jump);
    // Data 1 fills index 0 of program.data, so the label `more`, placed before `Data 2, 3`, points
    // at index 1.
    EXPECT_EQ(restore->dataIndex, 1);
    ASSERT_TRUE(restore->label);
    EXPECT_EQ(restore->label->name, "more");
    ASSERT_TRUE(jump->label);
    EXPECT_EQ(jump->label->name, "start");
}

TEST(CheckerStatements, FunctionsReturnTheirType) {
    auto c = checkSource("Function F$(x)\n  If x Then Return x\n  Return\nEnd Function\n"
                         "Function G.T()\n  Return Null\nEnd Function\n"
                         "Type T\nField x\nEnd Type\n");
    ASSERT_EQ(errorsOf(*c), "");
    const Function &f = *c->program.functions[0];
    EXPECT_EQ(f.result, Type::of(BaseType::String));
    // body[0] is the If, and its body[0] is the Return. The integer parameter x is converted to
    // the string result.
    EXPECT_EQ(show(c->program, *f.body[0]->body[0]->expr), "Str(x%)");
    // A bare Return keeps no value: no default is put in for it.
    EXPECT_EQ(f.body[1]->expr, nullptr);
    const Function &g = *c->program.functions[1];
    // G's result is the record type at index 0, which is T, even though T is declared after G.
    EXPECT_EQ(g.result, Type::of(BaseType::Object, 0));
    // Null returned from G is converted to the function's record type.
    EXPECT_EQ(show(c->program, *g.body[0]->expr), "T(Null)");
}

TEST(CheckerStatements, ObjectStatementsAndArrays) {
    auto c = checkSource("Type Alien\nField x#, name$\nField target.Alien\nEnd Type\n"
                         "Dim aliens.Alien(10), grid(4, 4)\n"
                         "a.Alien = New Alien\n"
                         "aliens(1) = a\n"
                         "aliens(2)\\target = aliens(1)\n"
                         "Insert a Before First Alien\n"
                         "Delete a : Delete Null : Delete Each Alien\n"
                         "Read a\\x, grid(1, 2), s$\n"
                         "Function Count()\n  Dim grid(2.5, 2)\n  Return grid(1, 1)\nEnd Function\n");
    ASSERT_EQ(errorsOf(*c), "");
    // There are only two arrays: the Dim of grid inside Count dimensions the same global grid
    // again rather than adding a third.
    ASSERT_EQ(c->program.arrays.size(), 2u);
    const ArrayDecl &aliens = *c->program.arrays[0];
    EXPECT_EQ(aliens.name, "aliens");
    EXPECT_EQ(aliens.element, Type::of(BaseType::Object, 0));
    EXPECT_EQ(aliens.dims, 1);
    EXPECT_EQ(c->program.arrays[1]->dims, 2);
    const Function &f = *c->program.functions[0];
    EXPECT_EQ(f.body[0]->array, c->program.arrays[1].get());
    // The dimension 2.5 is converted to the integer 2.
    EXPECT_EQ(show(c->program, *f.body[0]->args[0]), "2");
    EXPECT_EQ(show(c->program, *f.body[1]->expr), "grid[1, 1]");
}

// ---- errors ----

struct Bad {
    const char *source;
    const char *errors; // every error, "line:column: message", one a line
};

TEST(CheckerErrors, NameTheOffenceAndItsPlace) {
    // Columns point at the offending token. In "x = \"a\" - 1" the '-' is the ninth character,
    // giving 1:9. In "DrawImage 1, 2, 3, 4, 5" the first surplus argument, 5, stands at column 23.
    const Bad cases[] = {
        // names and suffixes
        {"score# = 1\nscore$ = \"a\"", "2:1: 'score' is a float; it cannot be used with '$'\n"},
        {"n = 1\nx = n#", "2:5: 'n' is an integer; it cannot be used with '#'\n"},
        {"Const A = 1\nA = 2", "2:1: cannot assign to constant 'A'\n"},
        {"Const A = 1\nFor A = 1 To 2\nNext", "2:5: cannot assign to constant 'A'\n"},
        {"Global g\nLocal g", "2:7: 'g' is already declared as a global\n"},
        {"Function F(a)\nLocal a\nEnd Function", "2:7: 'a' is already declared\n"},
        {"a.Ship = Null", "1:1: unknown type 'Ship'\n"},
        // calls
        {"Foo 1", "1:1: unknown command or function 'Foo'\n"},
        {"DrawImage 1", "1:1: 'DrawImage' takes 3 to 4 arguments: DrawImage(image%, x%, y%, frame% = 0)\n"},
        {"DrawImage 1, 2, 3, 4, 5",
         "1:23: 'DrawImage' takes 3 to 4 arguments: DrawImage(image%, x%, y%, frame% = 0)\n"},
        {"x = Len()", "1:5: 'Len' takes 1 argument: Len(string$)\n"},
        {"x = MilliSecs(1)", "1:15: 'MilliSecs' takes no arguments: MilliSecs()\n"},
        {"x = F(1, 2, 3)\nFunction F(a, b = 1)\nEnd Function", "1:13: 'F' takes 1 to 2 arguments: F(a, b = 1)\n"},
        {"x = Cls()", "1:5: 'Cls' does not return a value\n"},
        {"x = Left#(\"a\", 1)", "1:5: 'Left' returns a string; it cannot be used with '#'\n"},
        {"x = Abs(\"a\")", "1:9: 'Abs' needs a number, not a string\n"},
        {"Int 5", "1:1: 'Int' gives a value; it is not a statement\n"},
        {"Foo(1) = 2", "1:1: 'Foo' is not an array\n"},
        {"Dim a(5)\na(1, 2) = 3", "2:1: 'a' needs 1 index, not 2\n"},
        {"Dim a%(3)\nDim a#(3)", "2:5: 'a' is an array of integers (first Dim at line 1); it cannot be dimensioned with '#'\n"},
        {"Dim a(3)\nDim a$(3)", "2:5: 'a' is an array of integers (first Dim at line 1); it cannot be dimensioned with '$'\n"},
        {"Dim a$(3)\nDim a(3)\nx$ = a(1)", ""}, // a later Dim may leave the suffix out
        {"Dim a(3)\nDim a(3, 3)", "2:5: 'a' has 1 dimension in its first Dim, not 2\n"},
        {"Dim F(3)\nFunction F()\nEnd Function", "1:5: 'F' is both an array and a function\n"},
        // operators and conversions
        {"x = \"a\" - 1", "1:9: operator '-' cannot be used with a string\n"},
        {"x$ = -\"a\"", "1:6: operator '-' cannot be used with a string\n"},
        {"Type A\nField x\nEnd Type\nType B\nField y\nEnd Type\na.A = New B",
         "7:7: cannot convert an object of type 'B' to an object of type 'A'\n"},
        {"Type T\nField x\nEnd Type\nx = New T", "4:5: cannot convert an object of type 'T' to an integer\n"},
        {"Type T\nField x\nEnd Type\nt.T = Null : x = t < Null", "4:20: objects can only be compared with = and <>\n"},
        {"Type T\nField x\nEnd Type\nt.T = Null : x = t = 1",
         "4:20: cannot compare an object of type 'T' with an integer\n"},
        {"Type T\nField x\nEnd Type\nx = Int(New T)", "4:9: cannot convert an object of type 'T' to an integer\n"},
        {"x$ = Null", "1:6: cannot convert Null to a string\n"},
        // objects and fields
        {"Type T\nField x\nEnd Type\nt.T = New T\nt\\z = 1", "5:3: type 'T' has no field 'z'\n"},
        {"Type T\nField x\nEnd Type\nt.T = New T\nt\\x$ = 1",
         "5:3: field 'x' is an integer; it cannot be used with '$'\n"},
        {"x = 1\nx\\y = 2", "2:3: field 'y' needs an object, not an integer\n"},
        {"Type T\nField x.U\nEnd Type", "2:7: unknown type 'U'\n"},
        {"Type T\nField x, X#\nEnd Type", "2:10: type 'T' already has a field 'X'\n"},
        {"Delete 5", "1:8: Delete needs an object, not an integer\n"},
        {"Delete Each Foo", "1:13: unknown type 'Foo'\n"},
        {"x = After Null", "1:11: After needs an object, not Null\n"},
        {"Type T\nField x\nEnd Type\nx = 1\nFor x = Each T\nNext",
         "5:5: 'x' is an integer; For Each T needs an object of type 'T'\n"},
        {"Type T\nField x\nEnd Type\nt.T = New T\nRead t", "5:6: Read cannot read into an object of type 'T'\n"},
        // statements
        {"Goto nowhere", "1:6: label 'nowhere' not found\n"},
        {"Restore nowhere", "1:9: label 'nowhere' not found\n"},
        {".inMain\nFunction F()\nGoto inMain\nEnd Function", "3:6: label 'inMain' not found\n"},
        {"Function F()\nGosub x\n.x\nEnd Function", "2:1: Gosub is only allowed in the main program\n"},
        {"Return 5", "1:8: Return with a value is only allowed in a function\n"},
        {"n = 2\nFor i = 1 To 10 Step n\nNext", "2:22: 'n' is not a constant\n"},
        {"For i = 1 To 10 Step 0\nNext", "1:22: the Step of a For loop must not be 0\n"},
        {"For i = 1 To 10 Step 0.4\nNext", "1:22: the Step of a For loop must not be 0\n"},
        {"For s$ = 1 To 2\nNext", "1:5: For needs an integer or float variable, not a string\n"},
        // constants, defaults, Data
        {"Const A = B\nConst B = A", "2:11: constant 'A' is defined in terms of itself\n"},
        {"Const A = MilliSecs()",
         "1:11: the value of constant 'A' must be computed from literals, constants and operators\n"},
        {"Const A = 1, A = 2", "1:14: constant 'A' is already declared\n"},
        {"Function F(a, b = 1, c)\nEnd Function",
         "1:22: parameter 'c' needs a default value, as the parameters before it have one\n"},
        {"Function F(a = x)\nEnd Function", "1:16: 'x' is not a constant\n"},
        {"Data x", "1:6: 'x' is not a constant\n"},
        {"Data Null", "1:6: a Data item must be a constant number or string\n"},
        // one error per mistake: what depends on a failed expression stays quiet, an unknown type
        // is named once a line; errors come in source order, functions included
        {"For c.Nope = Each Nope\nNext", "1:5: unknown type 'Nope'\n"},
        {"Function F()\n  x = \"a\" - 1\nEnd Function\ny = Foo()\nz = F(1)",
         "2:11: operator '-' cannot be used with a string\n4:5: unknown command or function 'Foo'\n5:7: 'F' takes no "
         "arguments: F()\n"},
        {"x = Foo() + 1 * y - Bar()",
         "1:5: unknown command or function 'Foo'\n1:21: unknown command or function 'Bar'\n"},
        {"x = \"a\" - 1 + 2 * 3 - Len(\"a\" - 1)",
         "1:9: operator '-' cannot be used with a string\n1:31: operator '-' cannot be used with a string\n"},
    };
    for (const Bad &b : cases) {
        auto c = checkSource(b.source);
        // The whole joined text is compared, so the count, order, positions and wording of errors
        // all matter.
        EXPECT_EQ(errorsOf(*c), b.errors) << b.source;
    }
}

// ---- robustness ----

// Trees deeper than any parser allows are reported, not followed into a stack overflow.
TEST(CheckerRobustness, DeepTreesAreReportedNotFollowed) {
    // The tree is built by hand without the parser, so the depth is not limited by any parse rule.
    Program p;
    Pos pos{0, 1, 1};
    auto e = std::make_unique<Expr>(ExprKind::IntLit, pos);
    // 200000 negations are stacked over a single integer literal, each wrapping the previous
    // expression.
    for (int i = 0; i < 200000; ++i) {
        auto u = std::make_unique<Expr>(ExprKind::Unary, pos);
        u->unaryOp = UnaryOp::Neg;
        u->operand = std::move(e);
        e = std::move(u);
    }
    auto assign = std::make_unique<Stmt>(StmtKind::Assign, pos);
    // The target carries only its name; resolving x is left to the checker.
    assign->target = std::make_unique<Expr>(ExprKind::Var, pos);
    assign->target->name.name = "x";
    assign->expr = std::move(e);
    // ... and as deep in blocks
    auto loop = std::make_unique<Stmt>(StmtKind::While, pos);
    loop->expr = std::make_unique<Expr>(ExprKind::IntLit, pos);
    Stmt *inner = loop.get();
    // Each new While goes into the body of the one before, making a chain of 200001 nested loops.
    for (int i = 0; i < 200000; ++i) {
        auto w = std::make_unique<Stmt>(StmtKind::While, pos);
        w->expr = std::make_unique<Expr>(ExprKind::IntLit, pos);
        Stmt *next = w.get();
        inner->body.push_back(std::move(w));
        inner = next;
    }
    p.main.push_back(std::move(assign));
    p.main.push_back(std::move(loop));
    Diagnostics diags;
    check(p, testCommands(), diags);
    // Both chains are too deep, yet exactly one diagnostic is expected for the whole check.
    ASSERT_EQ(diags.list().size(), 1u);
    EXPECT_EQ(diags.list()[0].message, "the program is nested too deeply");
    // unique_ptr would free such chains recursively: take them apart link by link.
    for (ExprPtr e = std::move(p.main[0]->expr); e;)
        e = std::move(e->operand);
    // Each step moves the only child out before its parent is destroyed, so each destructor frees
    // a single node.
    for (StmtPtr s = std::move(p.main[1]); s;)
        s = s->body.empty() ? nullptr : std::move(s->body[0]);
}

// Every prefix of a program, and the program without each of its lines, is checked without a
// crash where it parses (errors are expected).
TEST(CheckerRobustness, EveryPrefixOfAProgram) {
    const std::string program =
        "Type Alien\nField x#, name$, link.Alien\nEnd Type\n"
        "Global count = 3, speed# = 1.5\nConst MAX = 10, HALF# = MAX / 2.0\n"
        "Dim grid$(MAX, 2)\n"
        "Function Walk#(a.Alien, steps = 2)\n  Local d# = steps * speed\n"
        "  If a = Null Then Return 0 Else a\\x = a\\x + d\n"
        "  If a\\x > 5\n    Return -1\n  ElseIf a\\x < 0\n    Return 1\n  Else\n    a\\x = 0\n  EndIf\n"
        "  Return a\\x ^ 2\nEnd Function\n"
        "For i = 0 To MAX Step 2\n  a.Alien = New Alien : a\\name = \"n\" + i\n"
        "  grid(i, 1) = Walk(a) + Str(a)\nNext\n"
        "For a = Each Alien\n  Select a\\name\n  Case \"n1\", 2 : Delete a\n  Default : Exit\n"
        "  End Select\nNext\n"
        "While Not KeyHit(1) : x = x + 1 : Wend\n"
        ".values\nData 1, -2.5, \"three\", MAX\nRestore values : Read count, speed, grid(0, 0)\n"
        "Repeat : Gosub sub : Until x > 3 Or count\nEnd\n.sub\nx = x + 1 : Return\n";
    // The full program must check with no errors at all before its damaged variants are tried.
    auto whole = checkSource(program);
    EXPECT_EQ(errorsOf(*whole), "");
    // Every cut at each character, starting with the empty string. Results are ignored; the test
    // fails only on a crash or an unexpected failure.
    for (size_t n = 0; n < program.size(); ++n)
        checkSource(program.substr(0, n), false);
    // Without any one line the program often still parses, and then meets the checker's errors.
    for (size_t start = 0; start < program.size();) {
        // The program ends with a newline, so find always succeeds here, and end is the start of
        // the next line.
        size_t end = program.find('\n', start) + 1;
        // Joins the text before and after the current line, dropping just that line.
        checkSource(program.substr(0, start) + program.substr(end), false);
        start = end;
    }
}

// Every language test program checks cleanly against the runtime's own commands (their output
// is compared where they are run).
TEST(CheckerPrograms, LanguageTestProgramsCheckCleanly) {
    std::vector<std::string> symbols;
    // Only each published signature is used; the address paired with it is ignored.
    for (const auto &[signature, address] : publishedSymbols())
        symbols.push_back(signature);
    // These are the runtime's real commands, so programs are checked against the full set rather
    // than the small one above.
    const CommandSet commands = CommandSet::fromSymbols(symbols);
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(std::string(KORVA_SOURCE_DIR) + "/tests/kb"))
        if (entry.path().extension() == ".kb")
            names.push_back(entry.path().filename().string());
    ASSERT_FALSE(names.empty()) << "no programs in tests/kb";
    for (const std::string &name : names) {
        // Reads from disk, so any file the program includes is found relative to the real files.
        SourceSet sources(diskReader());
        int main = sources.openMain(std::string(KORVA_SOURCE_DIR) + "/tests/kb/" + name);
        // A negative index means the main file was not opened.
        ASSERT_GE(main, 0) << name;
        Program program;
        Diagnostics diags;
        parseProgram(sources, main, program, diags);
        // As in checkSource, check() runs only on a program that parsed.
        if (!diags.any())
            check(program, commands, diags);
        // Any diagnostic from either stage fails the test and is printed in the source set's own
        // format.
        for (const Diagnostic &d : diags.list())
            ADD_FAILURE() << sources.format(d);
    }
}

} // namespace
