// The compiler's front end: tokens of tricky lines, the shape of the trees the parser builds
// (written as S-expressions) and parse errors with their exact places.
#include "compiler/lexer.h"
#include "compiler/parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace kc;

namespace {

// ---- printing ----

std::string number(float f) {
    // Formats with printf's %g, which keeps at most six significant digits and drops trailing
    // zeros, then appends "f" so a float never reads like an integer: 1500.0 gives "1500f", 0.5
    // gives "0.5f" and pi gives "3.14159f".
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(f));
    return std::string(buf) + "f";
}

// A '.' suffix means the name carries a type, printed as "a.Alien"; any other nonzero suffix
// character is appended as is ("x#"), and a zero suffix leaves the bare name.
std::string show(const TypedName &n) {
    std::string s = n.name;
    if (n.suffix == '.')
        s += "." + n.typeName;
    else if (n.suffix)
        s += n.suffix;
    return s;
}

// Lexes `text` as file 0 and renders each token on one space-separated line; the diagnostics are
// dropped here because the lexer error tests check them separately.
std::string tokens(const std::string &text) {
    Diagnostics diags;
    std::string out;
    for (const Token &t : lex(text, 0, diags)) {
        std::string s;
        switch (t.kind) {
        case Tok::End:
            // The End token closes every token list, so it is skipped rather than printed.
            continue;
        case Tok::Newline:
            s = "NL";
            break;
        case Tok::Ident:
            s = t.text + (t.suffix ? std::string(1, t.suffix) : "");
            break;
        case Tok::IntLit:
            // The "!" marks a literal that the lexer flags with needsMinus, as in "-2147483648",
            // which comes back as a '-' token followed by the value -2147483648 carrying the flag.
            s = std::to_string(t.intValue) + (t.needsMinus ? "!" : "");
            break;
        case Tok::FloatLit:
            s = number(t.floatValue);
            break;
        case Tok::StrLit:
            s = "\"" + t.text + "\"";
            break;
        default:
            // describe() returns the token's quoted spelling, so keywords come out in their
            // canonical case ("THEN" prints as Then) and operators as written.
            s = describe(t.kind);
            // Cuts the first and last character, so a spelling of length 2 or more is assumed.
            s = s.substr(1, s.size() - 2); // without the quotes
        }
        out += (out.empty() ? "" : " ") + s;
    }
    return out;
}

// The table is indexed by the enum's integer value, so its order has to follow BinaryOp's
// declaration order; a new operator needs an entry at the matching place.
const char *binaryName(BinaryOp op) {
    static const char *const NAMES[] = {"^", "*",  "/", "mod", "shl", "shr", "sar", "+",  "-",
                                        "=", "<>", "<", ">",   "<=",  ">=",  "and", "or", "xor"};
    return NAMES[static_cast<int>(op)];
}

std::string show(const Expr &e);

// Each item gets a leading space, so an empty list adds nothing and "(Foo)" stays without a
// trailing space.
std::string list(const std::vector<ExprPtr> &items) {
    std::string s;
    for (const ExprPtr &e : items)
        s += " " + show(*e);
    return s;
}

// Prints an expression as a prefix S-expression, with literals and variables bare, so "a + b * 2"
// becomes "(+ a (* b 2))".
std::string show(const Expr &e) {
    switch (e.kind) {
    case ExprKind::IntLit:
        return std::to_string(e.intValue);
    case ExprKind::FloatLit:
        return number(e.floatValue);
    case ExprKind::StrLit:
        return "\"" + e.text + "\"";
    case ExprKind::NullLit:
        return "Null";
    case ExprKind::Var:
        return show(e.name);
    case ExprKind::Call:
        return "(" + show(e.name) + list(e.args) + ")";
    case ExprKind::Field:
        return "(\\ " + show(*e.operand) + " " + show(e.name) + ")";
    case ExprKind::New:
        // New, First and Last print only the type's bare name, without a suffix.
        return "(New " + e.name.name + ")";
    case ExprKind::First:
        return "(First " + e.name.name + ")";
    case ExprKind::Last:
        return "(Last " + e.name.name + ")";
    case ExprKind::After:
        return "(After " + show(*e.operand) + ")";
    case ExprKind::Before:
        return "(Before " + show(*e.operand) + ")";
    case ExprKind::Unary: {
        // Indexed by UnaryOp's integer value, so this order has to match that enum's order.
        static const char *const NAMES[] = {"neg", "pos", "~", "not"};
        return std::string("(") + NAMES[static_cast<int>(e.unaryOp)] + " " + show(*e.operand) + ")";
    }
    case ExprKind::Binary:
        return std::string("(") + binaryName(e.binaryOp) + " " + show(*e.left) + " " + show(*e.right) + ")";
    default:
        return "?";
    }
}

std::string show(const Block &b);

std::string show(const Stmt &s) {
    switch (s.kind) {
    case StmtKind::ExprStmt:
        // A call expression prints as "(Color 255 0 0)"; dropping its "(" and prefixing "(call "
        // gives "(call Color 255 0 0)".
        return "(call " + show(*s.expr).substr(1);
    case StmtKind::Assign:
        return "(set " + show(*s.target) + " " + show(*s.expr) + ")";
    case StmtKind::If:
        // The then branch is always printed, even when empty ("(then)"), while else appears only
        // when its body has statements.
        return "(if " + show(*s.expr) + " (then" + show(s.body) + ")" +
               (s.elseBody.empty() ? "" : " (else" + show(s.elseBody) + ")") + ")";
    case StmtKind::While:
        return "(while " + show(*s.expr) + show(s.body) + ")";
    case StmtKind::Repeat:
        // A null condition means the loop was closed by Forever rather than Until.
        return "(repeat" + show(s.body) + (s.expr ? " until " + show(*s.expr) : " forever") + ")";
    case StmtKind::For:
        return "(for " + show(*s.target) + " " + show(*s.expr) + " " + show(*s.limit) +
               (s.step ? " step " + show(*s.step) : "") + show(s.body) + ")";
    case StmtKind::ForEach:
        return "(each " + show(*s.target) + " " + s.name.name + show(s.body) + ")";
    case StmtKind::Exit:
        return "exit";
    case StmtKind::Select: {
        std::string out = "(select " + show(*s.expr);
        for (const Case &c : s.cases)
            out += " (case" + list(c.values) + ":" + show(c.body) + ")";
        if (s.hasDefault)
            out += " (default" + show(s.elseBody) + ")";
        return out + ")";
    }
    case StmtKind::Goto:
        return "(goto " + s.name.name + ")";
    case StmtKind::Gosub:
        return "(gosub " + s.name.name + ")";
    case StmtKind::Return:
        return s.expr ? "(return " + show(*s.expr) + ")" : "return";
    case StmtKind::Label:
        // Prints the label's name, its id and its dataIndex; in the tests the @ number equals the
        // count of Data values that come before the label.
        return "(label " + s.label->name + " #" + std::to_string(s.label->id) + " @" +
               std::to_string(s.label->dataIndex) + ")";
    case StmtKind::End:
        return "end";
    case StmtKind::Read:
        return "(read" + list(s.targets) + ")";
    case StmtKind::Restore:
        // An empty name is a Restore with no target label.
        return s.name.name.empty() ? "restore" : "(restore " + s.name.name + ")";
    case StmtKind::Dim:
        return "(dim " + show(s.name) + list(s.args) + ")";
    case StmtKind::Delete:
        return "(delete " + show(*s.expr) + ")";
    case StmtKind::DeleteEach:
        return "(delete-each " + s.name.name + ")";
    case StmtKind::Insert:
        return "(insert " + show(*s.expr) + (s.before ? " before " : " after ") + show(*s.target) + ")";
    case StmtKind::Local:
    case StmtKind::Global:
    case StmtKind::Const: {
        std::string out = s.kind == StmtKind::Local ? "(local" : s.kind == StmtKind::Global ? "(global" : "(const";
        for (const Decl &d : s.decls)
            out += " " + (d.init ? "(" + show(d.name) + " " + show(*d.init) + ")" : show(d.name));
        return out + ")";
    }
    case StmtKind::Data:
        // Data values are not shown in the tree; tests count them through program.data instead.
        return "data";
    }
    // Reached only for a kind the switch does not list.
    return "?";
}

// Each statement gets a leading space, so the result can follow a word such as "(then" directly,
// while top-level callers drop the first character.
std::string show(const Block &b) {
    std::string s;
    for (const StmtPtr &st : b)
        s += " " + show(*st);
    return s;
}

// ---- parsing from memory ----

struct Parsed {
    Program program;
    // Formatted by SourceSet::format, so the file index in each position appears as its path.
    std::vector<std::string> errors; // "file:line:col: message"
};

// Parses "main.kb" with `text`; `files` are the other files the reader knows.
Parsed parse(const std::string &text, std::map<std::string, std::string> files = {}) {
    // `files` is a copy, so adding the main text here leaves the caller's map alone; an entry
    // already named "main.kb" is replaced.
    files["main.kb"] = text;
    // The reader answers only for paths in the map; returning false for any other path is what
    // makes an Include of an unknown file fail.
    SourceSet sources([&files](const std::string &path, std::string &out) {
        auto found = files.find(path);
        if (found == files.end())
            return false;
        out = found->second;
        return true;
    });
    Parsed r;
    Diagnostics diags;
    // Diagnostics hold positions with file indexes, so they are turned into text only after
    // parsing, through the same SourceSet that assigned those indexes.
    parseProgram(sources, sources.openMain("main.kb"), r.program, diags);
    for (const Diagnostic &d : diags.list())
        r.errors.push_back(sources.format(d));
    return r;
}

std::string mainOf(const std::string &text) {
    Parsed r = parse(text);
    // An unexpected error fails the case and prints the source that caused it, but the tree is
    // still compared.
    EXPECT_EQ(r.errors, std::vector<std::string>{}) << text;
    // Drops the leading space that show(Block) puts before the first statement.
    return show(r.program.main).substr(1);
}

// ---- tests ----

TEST(CompilerLexer, TokensOfTrickyLines) {
    // Besides the suffix rules, these cases cover keywords printed in canonical case, ';' starting
    // a comment to the end of the line, "\r\n" counting as one newline and $FFFFFFFF wrapping to
    // -1.
    struct Case {
        const char *text, *tokens;
    } cases[] = {
        {"a$=$1F", "a$ = 31"},    // '$' after a name is its suffix; before a digit, hex
        {"x%%101 y%", "x% 5 y%"}, // likewise '%' and binary
        {"Left$(s$, 2)", "Left$ ( s$ , 2 )"},
        {"$FFFFFFFF %11 $0ff", "-1 3 255"},
        {"n#=.5+3.*1.5e3-2E-4", "n# = 0.5f + 3f * 1500f - 0.0002f"},
        {"1e 2E+1", "1 e 20f"}, // no digits after the E: not an exponent
        {"  .Loop_2 : Goto .loop_2", ". Loop_2 : Goto . loop_2"},
        {"a=<b =>c<>d<=e>=f<g>h", "a <= b >= c <> d <= e >= f < g > h"},
        {"If a THEN b ; Else c", "If a Then b"},
        {"elseif EndIf end if", "ElseIf EndIf End If"},
        {"a\r\nb\nc", "a NL b NL c"},
        {"\"x;y:\" + s", "\"x;y:\" + s"},
        {"-2147483648", "- -2147483648!"},
        {"a.Alien\\link\\x#", "a . Alien \\ link \\ x#"},
        {"Not~1 Mod 2 Shl 3 Sar 4 Shr 5", "Not ~ 1 Mod 2 Shl 3 Sar 4 Shr 5"},
        {"True False Pi Null", "True False Pi Null"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tokens(c.text), c.tokens) << c.text;
}

TEST(CompilerLexer, ErrorsWithPlaces) {
    struct Case {
        const char *text, *error;
    } cases[] = {
        {"s$ = \"abc", "1:6: unterminated string"},
        {"x = 1\n  y = 2147483649", "2:7: integer literal too large"},
        {"x = $100000000", "1:5: integer literal too large"},
        {"x = %111111111111111111111111111111111", "1:5: integer literal too large"},
        {"x = 1e40", "1:5: float literal too large"},
        {"x = @ + 1", "1:5: unexpected character '@'"},
        {"x = \x80\x81\x82", "1:5: unexpected byte 0x80"}, // one message for a run
        {"x = 1 !", "1:7: unexpected character '!'"},
        {"\xEF\xBB\xBFx = @", "1:5: unexpected character '@'"}, // columns count after a byte order mark
    };
    // Positions are checked as line and column only, both counted from 1.
    for (const Case &c : cases) {
        Diagnostics diags;
        lex(c.text, 0, diags);
        // Each input must yield exactly one diagnostic; ASSERT stops the test at the first input
        // that does not.
        ASSERT_EQ(diags.list().size(), 1u) << c.text;
        const Diagnostic &d = diags.list()[0];
        EXPECT_EQ(std::to_string(d.pos.line) + ":" + std::to_string(d.pos.col) + ": " + d.message, c.error);
    }
}

TEST(CompilerLexer, PositionsCountBytesFromOne) {
    Diagnostics diags;
    // Tokens: a, =, 1, NL, b$, =, "x", End. The file index 3 passed here should be copied into
    // every position.
    std::vector<Token> t = lex("a = 1\r\n\tb$ = \"x\"", 3, diags);
    ASSERT_EQ(t.size(), 8u);
    EXPECT_EQ(t[4].text, "b");
    EXPECT_EQ(t[4].pos.file, 3);
    EXPECT_EQ(t[4].pos.line, 2);
    // The tab before b counts as one byte, so b sits at column 2, and the string opening after
    // "\tb$ = " sits at column 7.
    EXPECT_EQ(t[4].pos.col, 2);
    EXPECT_EQ(t[6].pos.col, 7);
    EXPECT_EQ(t[7].kind, Tok::End);
}

TEST(CompilerParser, Precedence) {
    struct Case {
        // Every expression is parsed as the right side of "x = ", so each expected tree is wrapped
        // in "(set x ...)". True and False come back as the integer literals 1 and 0, and Pi as a
        // float literal.
        const char *expr, *tree;
    } cases[] = {
        {"-2 ^ 2", "(neg (^ 2 2))"},
        {"2 ^ -1", "(^ 2 (neg 1))"},
        {"2 ^ 3 ^ 2", "(^ 2 (^ 3 2))"},
        {"-2147483648", "-2147483648"},
        {"1 - -2147483648", "(- 1 -2147483648)"},
        {"~a * -b", "(* (~ a) (neg b))"},
        {"1 + 2 * 3 Mod 4 - 5", "(- (+ 1 (mod (* 2 3) 4)) 5)"},
        {"a Shl 2 + 1", "(+ (shl a 2) 1)"},
        {"a < b + 1 And c", "(and (< a (+ b 1)) c)"},
        {"a =< b Or a => b", "(or (<= a b) (>= a b))"},
        {"Not a = b", "(not (= a b))"},
        {"Not a And b", "(and (not a) b)"},
        {"a Or b And c", "(or a (and b c))"},
        {"a Xor b Or c", "(or (xor a b) c)"},
        {"a + Not b", "(+ a (not b))"},
        {"(1 + 2) * 3", "(* (+ 1 2) 3)"},
        {"o\\link\\x# + 1", "(+ (\\ (\\ o link) x#) 1)"},
        {"f(i)\\x", "(\\ (f i) x)"},
        {"Left$(s$, 2) + Str(x#) + MilliSecs()", "(+ (+ (Left$ s$ 2) (Str x#)) (MilliSecs))"},
        {"After a\\link = Null", "(= (After (\\ a link)) Null)"},
        {"First Alien <> Last Alien", "(<> (First Alien) (Last Alien))"},
        {"New Alien", "(New Alien)"},
        {"a.Alien", "a.Alien"},
        {"Pi * .5 + True - False", "(- (+ (* 3.14159f 0.5f) 1) 0)"},
        {"\"a\" + \"b\"", "(+ \"a\" \"b\")"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mainOf(std::string("x = ") + c.expr), std::string("(set x ") + c.tree + ")") << c.expr;
}

TEST(CompilerParser, Statements) {
    struct Case {
        // Covers calls written with and without parentheses, block and one-line If, the ElseIf
        // forms and the declaration statements; each source must parse with no errors into the
        // main block shown.
        const char *source, *tree;
    } cases[] = {
        {"Color 255, 0, 0", "(call Color 255 0 0)"},
        {"Color(255, 0, 0)", "(call Color 255 0 0)"},
        {"Foo (a + 1) * 2, 3", "(call Foo (* (+ a 1) 2) 3)"},
        {"Foo (a), b", "(call Foo a b)"},
        {"Cls : Flip", "(call Cls) (call Flip)"},
        {"Foo()", "(call Foo)"},
        {"a(i, j) = 5", "(set (a i j) 5)"},
        {"o\\inner\\f = e", "(set (\\ (\\ o inner) f) e)"},
        {"a(1)\\x = 2", "(set (\\ (a 1) x) 2)"},
        {"a.Alien = New Alien", "(set a.Alien (New Alien))"},
        {"x = a = b", "(set x (= a b))"},
        {"If a Then b = 1 : c Else d", "(if a (then (set b 1) (call c)) (else (call d)))"},
        {"If a Then If b Then c Else d Else e", "(if a (then (if b (then (call c)) (else (call d)))) (else (call e)))"},
        {"If a Then ; no one-line If\n b\nEnd If", "(if a (then (call b)))"},
        {"If a : b : EndIf", "(if a (then (call b)))"},
        {"If a Then Return Else Goto .x", "(if a (then return) (else (goto x)))"},
        {"If a Then While b : c : Wend : d", "(if a (then (while b (call c)) (call d)))"},
        {"If a\n b\nElseIf c Then\n d\nElse If e\n f\nElse\n g\nEndIf",
         "(if a (then (call b)) (else (if c (then (call d)) (else (if e (then (call f)) (else (call g)))))))"},
        {"If a\nElse If b Then c\n d\nEndIf", "(if a (then) (else (if b (then (call c))) (call d)))"},
        {"While Not KeyHit(1)\n Cls\nWend", "(while (not (KeyHit 1)) (call Cls))"},
        {"Repeat\n x = x + 1\nUntil x > 9", "(repeat (set x (+ x 1)) until (> x 9))"},
        {"Repeat : Forever", "(repeat forever)"},
        {"For i = 1 To 10 Step -2\n Exit\nNext i", "(for i 1 10 step (neg 2) exit)"},
        {"For a.Alien = Each Alien : Delete a : Next", "(each a.Alien Alien (delete a))"},
        {"Select k\nCase 1, 2\n a\nCase 3 : b\nDefault\n c\nEnd Select",
         "(select k (case 1 2: (call a)) (case 3: (call b)) (default (call c)))"},
        {"Dim a(10), b$(5, n)", "(dim a 10) (dim b$ 5 n)"},
        {"Local a, b# = 1.5 : Global g$ = \"x\" : Const c = -1",
         "(local a (b# 1.5f)) (global (g$ \"x\")) (const (c (neg 1)))"},
        {"Read a, b(1), o\\f : Restore : Restore .two", "(read a (b 1) (\\ o f)) restore (restore two)"},
        {"Goto loop : Gosub .sub : Return : End", "(goto loop) (gosub sub) return end"},
        {"Delete Each Alien : Insert a Before First Alien : Insert b After a",
         "(delete-each Alien) (insert a before (First Alien)) (insert b after a)"},
        {"Data 1, -2, \"x\"\n.one\nData 2.5, c\n  .two", "data (label one #0 @3) data (label two #1 @5)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mainOf(c.source), c.tree) << c.source;
}

TEST(CompilerParser, FunctionsTypesAndIncludes) {
    // main.kb includes lib/a.kb, which includes lib/b.kb (relative to lib/), which includes
    // lib/a.kb again; lib/a.kb also includes main.kb through "../".
    Parsed r = parse("Include \"lib/a.kb\"\n"
                     "x = 1\n"
                     "Function Distance#(x1#, y1#, x2# = 0.0, o.Alien = Null)\n"
                     ".top\n"
                     "  Return Sqr(x1)\n"
                     "End Function\n"
                     "Type Alien\n"
                     "  Field x#, name$ : Field target.Alien\n"
                     "End Type\n"
                     "y = 2\n",
                     {{"lib/a.kb", "Include \"b.kb\"\nData 7\na = 1\nInclude \"../main.kb\"\n"},
                      {"lib/b.kb", "Include \"a.kb\"\n.start\nb = 2\n"}});
    EXPECT_EQ(r.errors, std::vector<std::string>{});
    // Included statements are spliced where the Include stands, and repeated includes add nothing.
    // Function and Type blocks stay out of main, so only x and y follow.
    EXPECT_EQ(show(r.program.main), " (label start #0 @0) (set b 2) data (set a 1) (set x 1) (set y 2)");
    ASSERT_EQ(r.program.data.size(), 1u);
    ASSERT_EQ(r.program.functions.size(), 1u);
    const Function &f = *r.program.functions[0];
    EXPECT_EQ(show(f.name), "Distance#");
    ASSERT_EQ(f.params.size(), 4u);
    EXPECT_EQ(show(f.params[2].name) + " " + show(*f.params[2].defaultValue), "x2# 0f");
    EXPECT_EQ(show(f.params[3].name), "o.Alien");
    // Label ids are counted across the whole program (start is 0, top is 1), and top's data index
    // is 1 because lib/a.kb's "Data 7" comes before it.
    EXPECT_EQ(show(f.body), " (label top #1 @1) (return (Sqr x1))");
    ASSERT_EQ(f.labels.size(), 1u);
    EXPECT_EQ(f.labels[0]->owner, &f);
    ASSERT_EQ(r.program.mainLabels.size(), 1u);
    // A label in the main program has no owner, while a function's label points back to that
    // Function.
    EXPECT_EQ(r.program.mainLabels[0]->owner, nullptr);
    ASSERT_EQ(r.program.types.size(), 1u);
    const TypeDecl &t = *r.program.types[0];
    ASSERT_EQ(t.fields.size(), 3u);
    EXPECT_EQ(show(t.fields[0].name) + " " + show(t.fields[1].name) + " " + show(t.fields[2].name),
              "x# name$ target.Alien");
    // Files are indexed in reading order: main.kb is 0, lib/a.kb is 1 and lib/b.kb is 2.
    EXPECT_EQ(r.program.main[1]->pos.file, 2); // lib/b.kb was read third
    EXPECT_EQ(r.program.main[1]->pos.line, 3);
}

TEST(CompilerParser, ErrorsWithPlaces) {
    struct Case {
        const char *source;
        std::vector<std::string> errors;
    } cases[] = {
        {"While a\n  x = 1\n", {"main.kb:3:1: expected 'Wend' to close 'While' at line 1"}},
        {"Next", {"main.kb:1:1: 'Next' without 'For'"}},
        {"x = 1\nElse\ny = 2", {"main.kb:2:1: unexpected 'Else'"}},
        {"End Select : Until x",
         {"main.kb:1:1: 'End Select' without 'Select'", "main.kb:1:14: 'Until' without 'Repeat'"}},
        {"x = (1 +", {"main.kb:1:9: expected an expression, found end of file"}},
        {"x = 2147483648", {"main.kb:1:5: integer literal too large"}},
        {"x = 1 2", {"main.kb:1:7: expected end of statement, found a number"}},
        {"x = )\ny = (1\nz = 1 : Then", // one message per statement, then the next one
         {"main.kb:1:5: expected an expression, found ')'", "main.kb:2:7: expected ')', found end of line",
          "main.kb:3:9: expected a statement, found 'Then'"}},
        {"If a\n While b\nEndIf\nWend",
         {"main.kb:3:1: expected 'Wend' to close 'While' at line 2", "main.kb:4:1: 'Wend' without 'While'"}},
        {"Function f()\n x = 1\nFunction g()\nEnd Function",
         {"main.kb:3:1: expected 'End Function' to close 'Function' at line 1"}},
        {"While a\nFunction f()\nEnd Function\nWend",
         {"main.kb:2:1: expected 'Wend' to close 'While' at line 1", "main.kb:4:1: 'Wend' without 'While'"}},
        {"Type T\n Field a\nx = 1", {"main.kb:3:1: expected 'End Type' to close 'Type' at line 1"}},
        {"Repeat\nWend",
         {"main.kb:2:1: 'Wend' without 'While'",
          "main.kb:2:5: expected 'Until' or 'Forever' to close 'Repeat' at line 1"}},
        {"For i = 1 To 3\nNext j", {"main.kb:2:6: 'Next j' does not match 'For i' at line 1"}},
        {"If a Then b Else c Else d", {"main.kb:1:20: expected end of statement, found 'Else'"}},
        {"If a b", {"main.kb:1:6: expected 'Then', found 'b'"}},
        {".a\nx = 1 : .b\n.A",
         {"main.kb:2:9: a label must be the first thing on its line",
          "main.kb:3:1: label 'A' is already defined at line 1"}},
        {"Exit\nWhile 1 : If 1 Then Exit\nWend", {"main.kb:1:1: 'Exit' outside a loop"}},
        {"Function f()\n Global g\nEnd Function", {"main.kb:2:2: 'Global' is not allowed inside a function"}},
        {"Const c", {"main.kb:1:8: expected '=' and the constant's value, found end of file"}},
        {"Dim a", {"main.kb:1:6: expected '(' after the array's name, found end of file"}},
        {"Insert a b", {"main.kb:1:10: expected 'Before' or 'After', found 'b'"}},
        {"Field x", {"main.kb:1:1: 'Field' outside 'Type'"}},
        {"x = 1 + * 2", {"main.kb:1:9: expected an expression, found '*'"}},
        {"Include \"nothing.kb\"", {"main.kb:1:1: cannot read the included file 'nothing.kb'"}},
        {"Include \"bad.kb\"\nx = )",
         {"bad.kb:2:1: 'Wend' without 'While'", "main.kb:2:5: expected an expression, found ')'"}},
        {"While 1\nInclude \"fn.kb\"\nWend",
         {"fn.kb:1:1: 'Function' must stand outside functions and blocks",
          "fn.kb:2:1: 'End Function' without 'Function'"}},
        {"Select x\n a = 1\nCase 1\nDefault\nDefault\nEnd Select",
         {"main.kb:2:2: expected 'Case' before the statements of 'Select'",
          "main.kb:5:1: a second 'Default' in 'Select'"}},
    };
    for (const Case &c : cases) {
        // Every case can include bad.kb and fn.kb. The full error list is compared in order, so
        // recovery must report each later error exactly once.
        Parsed r = parse(c.source, {{"bad.kb", "x = 1\nWend\n"}, {"fn.kb", "Function f()\nEnd Function\n"}});
        EXPECT_EQ(r.errors, c.errors) << c.source;
    }
}

TEST(CompilerParser, NestingIsBounded) {
    std::string parens = "x = " + std::string(300, '(') + "1" + std::string(300, ')') + "\ny = )";
    EXPECT_EQ(parse(parens).errors, (std::vector<std::string>{"main.kb:1:205: nesting too deep",
                                                              "main.kb:2:5: expected an expression, found ')'"}));
    std::string signs = "x = " + std::string(1000, '-') + "1";
    // A thousand nested unary minuses give one error, not one per sign.
    EXPECT_EQ(parse(signs).errors.size(), 1u);
    // ^ is right-associative: each one nests its right operand
    std::string powers = "x# = 2";
    for (int i = 0; i < 300000; ++i)
        powers += "^1";
    EXPECT_EQ(parse(powers + "\ny = )").errors,
              (std::vector<std::string>{"main.kb:1:405: nesting too deep", "main.kb:2:5: expected an expression, found ')'"}));
    std::string chain = "x = 1";
    for (int i = 0; i < 2000; ++i)
        chain += " + 1";
    // A left-associative chain is limited by size, not depth. Column 2003 is the 500th '+' (4 ×
    // 500 + 3), and only one error is reported for the whole line.
    EXPECT_EQ(parse(chain).errors, std::vector<std::string>{"main.kb:1:2003: expression too complex"});
    std::string blocks;
    for (int i = 0; i < 1000; ++i)
        blocks += "While 1\n";
    Parsed deep = parse(blocks);
    EXPECT_EQ(deep.errors, std::vector<std::string>{"main.kb:201:1: nesting too deep"});
    std::string elseIfs = "If a\n";
    for (int i = 0; i < 1000; ++i)
        elseIfs += "ElseIf a\n";
    // Each ElseIf nests a further If inside the else branch, so a long chain also reaches the
    // depth limit and reports once.
    EXPECT_EQ(parse(elseIfs + "EndIf").errors.size(), 1u);
}

} // namespace
