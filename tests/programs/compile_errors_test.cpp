// Programs that must not compile: `korva build` names the place of the first error as
// "file:line:column: message", exits 1 and writes no image; `korva run` runs nothing.
#include "tests/programs/harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct BadSource {
    const char *name;
    const char *source;
    const char *firstError; // the first line korva prints: "main.kb:LINE:COLUMN: message"
};

void PrintTo(const BadSource &b, std::ostream *os) {
    *os << b.name;
}

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string firstLine(const std::string &text) {
    return text.substr(0, text.find('\n'));
}

ProgramRun korva(const std::vector<std::string> &args, const std::string &dir) {
    std::vector<std::string> argv{std::string(KORVA_BIN_DIR) + "/korva"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(argv, dir);
}

class CompileError : public testing::TestWithParam<BadSource> {};

TEST_P(CompileError, IsReportedAtTheOffendingTokenAndNoImageIsWritten) {
    const BadSource &b = GetParam();
    std::string dir = scratchDir("compile");
    writeFile(dir + "/main.kb", b.source);
    ProgramRun r = korva({"build", "main.kb"}, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(firstLine(r.err), b.firstError) << r.err;
    EXPECT_FALSE(exists(dir + "/main.kvi"));
}

// Positions are those of the token at fault (columns count bytes from 1).
INSTANTIATE_TEST_SUITE_P(
    Sources, CompileError,
    testing::Values(
        BadSource{"UnknownCommand", "x = 1\nFrobnicate x, 2\n",
                  "main.kb:2:1: unknown command or function 'Frobnicate'"},
        BadSource{"TooManyArguments", "Color 1, 2, 3, 4\n",
                  "main.kb:1:16: 'Color' takes 3 arguments: Color(red%, green%, blue%)"},
        BadSource{"TooFewArguments", "x = Len()\n", "main.kb:1:5: 'Len' takes 1 argument: Len(string$)"},
        BadSource{"TooFewArgumentsToAFunction", "Function F(a, b)\nEnd Function\nF 1\n",
                  "main.kb:3:1: 'F' takes 2 arguments: F(a, b)"},
        BadSource{"StringToObject", "Type T\nField a\nEnd Type\nt.T = \"text\"\n",
                  "main.kb:4:7: cannot convert a string to an object of type 'T'"},
        BadSource{"ObjectToNumber", "Type T\nField a\nEnd Type\nt.T = New T\nn = t\n",
                  "main.kb:5:5: cannot convert an object of type 'T' to an integer"},
        BadSource{"SuffixConflict", "a# = 1.5\na$ = \"x\"\n",
                  "main.kb:2:1: 'a' is a float; it cannot be used with '$'"},
        BadSource{"AssigningAConstant", "Const LIMIT = 3\nLIMIT = 4\n",
                  "main.kb:2:1: cannot assign to constant 'LIMIT'"},
        BadSource{"ConstantFromAVariable", "x = 1\nConst C = x + 1\n", "main.kb:2:11: 'x' is not a constant"},
        BadSource{"StepNotConstant", "s = 2\nFor i = 1 To 9 Step s\nNext\n", "main.kb:2:21: 's' is not a constant"},
        BadSource{"ExitOutsideALoop", "x = 1\nExit\n", "main.kb:2:1: 'Exit' outside a loop"},
        BadSource{"GotoAMissingLabel", "Goto nowhere\n", "main.kb:1:6: label 'nowhere' not found"},
        BadSource{"NextWithoutFor", "x = 1\nNext\n", "main.kb:2:1: 'Next' without 'For'"},
        BadSource{"UnterminatedString", "s$ = \"abc\n", "main.kb:1:6: unterminated string"},
        BadSource{"IntegerTooLarge", "x = 2147483648\n", "main.kb:1:5: integer literal too large"},
        BadSource{"NegativeIntegerTooLarge", "x = -2147483649\n", "main.kb:1:6: integer literal too large"},
        BadSource{"HexTooLarge", "x = $100000000\n", "main.kb:1:5: integer literal too large"},
        BadSource{"BinaryTooLarge", "x = %111111111111111111111111111111111\n",
                  "main.kb:1:5: integer literal too large"},
        // at the end of the file, where the Wend should have been
        BadSource{"WendMissing", "x = 3\nWhile x\nx = x - 1\n",
                  "main.kb:4:1: expected 'Wend' to close 'While' at line 2"},
        BadSource{"FunctionInAFunction", "Function A()\nFunction B()\nEnd Function\nEnd Function\n",
                  "main.kb:2:1: expected 'End Function' to close 'Function' at line 1"},
        BadSource{"UnknownType", "Type Point\nField x\nEnd Type\np.Point = New Ghost\n",
                  "main.kb:4:15: unknown type 'Ghost'"},
        BadSource{"UnknownField", "Type T\nField a\nEnd Type\nt.T = New T\nt\\b = 1\n",
                  "main.kb:5:3: type 'T' has no field 'b'"},
        BadSource{"ArrayAndFunctionOfOneName", "Function f()\nEnd Function\nDim f(3)\n",
                  "main.kb:3:5: 'f' is both an array and a function"},
        BadSource{"ReturnAValueInTheMainProgram", "x = 1\nReturn 5\n",
                  "main.kb:2:8: Return with a value is only allowed in a function"},
        BadSource{"SecondDimOfAnotherType", "Dim rolls(19)\nrolls(3) = 6\nDim rolls$(3)\n",
                  "main.kb:3:5: 'rolls' is an array of integers (first Dim at line 1); it cannot be dimensioned "
                  "with '$'"},
        BadSource{"SecondDimOfAnotherTypeInAFunction",
                  "Type T\nField a\nEnd Type\nDim cells.T(3)\nFunction Reset()\n  Dim cells#(3)\nEnd Function\n",
                  "main.kb:6:7: 'cells' is an array of objects of type 'T' (first Dim at line 4); it cannot be "
                  "dimensioned with '#'"}),
    [](const testing::TestParamInfo<BadSource> &info) { return std::string(info.param.name); });

TEST(CompileErrors, SeveralAreReportedInSourceOrderAndNothingRuns) {
    std::string dir = scratchDir("compile");
    // Run, the first line would make a file; the program has two errors after it.
    writeFile(dir + "/main.kb", "f = WriteFile(\"ran.txt\")\nFrobnicate\nx = 1\nZap x\n");
    const char *errors = "main.kb:2:1: unknown command or function 'Frobnicate'\n"
                         "main.kb:4:1: unknown command or function 'Zap'\n";
    ProgramRun built = korva({"build", "-o", "other.kvi", "main.kb"}, dir);
    EXPECT_EQ(built.exitCode, 1);
    EXPECT_EQ(built.err, errors);
    EXPECT_FALSE(exists(dir + "/other.kvi"));

    ProgramRun run = korva({"run", "main.kb"}, dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, errors); // only the errors: no "Program End" box
    EXPECT_FALSE(exists(dir + "/ran.txt"));
}

// Every error of a file, sorted by place, whichever stage finds it: the lexer (literals, before
// anything is parsed), the parser or the checker. A literal out of range stops none of the checks.
TEST(CompileErrors, AllComeInTheOrderOfTheirPlaces) {
    struct Case {
        const char *source;
        const char *errors;
        const char *library = ""; // lib.kb
    } cases[] = {
        {"x = 2147483648\ny# = 1e39\n",
         "main.kb:1:5: integer literal too large\n"
         "main.kb:2:6: float literal too large\n"},
        {"x = 2147483648\nFrobnicate x\n",
         "main.kb:1:5: integer literal too large\n"
         "main.kb:2:1: unknown command or function 'Frobnicate'\n"},
        {"y# = 1e39 + Zap(1)\nx = $100000000\nDim d(3)\nDim d#(2)\n",
         "main.kb:1:6: float literal too large\n"
         "main.kb:1:13: unknown command or function 'Zap'\n"
         "main.kb:2:5: integer literal too large\n"
         "main.kb:4:5: 'd' is an array of integers (first Dim at line 3); it cannot be dimensioned with '#'\n"},
        // parsed ahead as a whole argument list, kept or read again: each literal reported once
        {"Color(99999999999, 1, 2)\nColor (2147483648), 1, 2\nZap\n",
         "main.kb:1:7: integer literal too large\n"
         "main.kb:2:8: integer literal too large\n"
         "main.kb:3:1: unknown command or function 'Zap'\n"},
        // the value that stands in for the literal makes no Step of 0
        {"For i = 1 To 3 Step 99999999999\nNext\n", "main.kb:1:21: integer literal too large\n"},
        // a mistake in the text stops the checks, and the later literal is still in its place
        {"x = )\ny = 1e39\nFrobnicate\n",
         "main.kb:1:5: expected an expression, found ')'\n"
         "main.kb:2:5: float literal too large\n"},
        // an included file's errors stand where it is included
        {"x = 1e39\nInclude \"lib.kb\"\nZap\n",
         "main.kb:1:5: float literal too large\n"
         "lib.kb:2:1: unknown command or function 'Frobnicate'\n"
         "main.kb:3:1: unknown command or function 'Zap'\n",
         "; a library\nFrobnicate\n"},
        {"Dim grid(3)\nInclude \"lib.kb\"\n",
         "lib.kb:1:5: 'grid' is an array of integers (first Dim at main.kb:1); it cannot be dimensioned with '$'\n",
         "Dim grid$(3)\n"},
    };
    for (const Case &c : cases) {
        std::string dir = scratchDir("compile");
        writeFile(dir + "/main.kb", c.source);
        writeFile(dir + "/lib.kb", c.library);
        ProgramRun r = korva({"build", "main.kb"}, dir);
        EXPECT_EQ(r.exitCode, 1) << c.source;
        EXPECT_EQ(r.err, c.errors) << c.source;
    }
}

std::string repeated(const std::string &text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// Sources nested 100,000 deep in each way the parser recurses: a compile error at the place where
// the nesting passes its bound, never a crash of the compiler.
TEST(CompileErrors, DeepNestingIsAnErrorAtItsPlace) {
    const int DEEP = 100000;
    struct Case {
        std::string source;
        const char *firstError;
    } cases[] = {
        {"x# = 2" + repeated("^1", 3 * DEEP) + "\n", "main.kb:1:405: nesting too deep"},
        {"x# = 2" + repeated(" ^ -2", DEEP) + "\n", "main.kb:1:505: nesting too deep"},
        {"x = " + repeated("- ", DEEP) + "1\n", "main.kb:1:403: nesting too deep"},
        {"x = " + repeated("Not ", DEEP) + "1\n", "main.kb:1:801: nesting too deep"},
        {"x = " + repeated("(", DEEP) + "1" + repeated(")", DEEP) + "\n", "main.kb:1:205: nesting too deep"},
        {"Function F(v)\nReturn v\nEnd Function\nx = " + repeated("F(", DEEP) + "1" + repeated(")", DEEP) + "\n",
         "main.kb:4:405: nesting too deep"},
        {"Type T\nField a\nEnd Type\nt.T = New T\nu.T = " + repeated("After ", DEEP) + "t\n",
         "main.kb:5:1201: nesting too deep"},
        {"x = 1" + repeated(" + 1", DEEP) + "\n", "main.kb:1:2003: expression too complex"},
        {repeated("While 1\n", DEEP), "main.kb:201:1: nesting too deep"},
        {repeated("If 1 Then ", DEEP) + "x = 1\n", "main.kb:1:2001: nesting too deep"},
        {"If 1\n" + repeated("ElseIf 1\n", DEEP) + "EndIf\n", "main.kb:501:1: nesting too deep"},
    };
    for (const Case &c : cases) {
        std::string dir = scratchDir("compile");
        writeFile(dir + "/main.kb", c.source);
        ProgramRun r = korva({"build", "main.kb"}, dir);
        EXPECT_EQ(r.exitCode, 1) << c.firstError << "\n" << r.err;
        EXPECT_EQ(firstLine(r.err), c.firstError);
    }
}

// The checker and the code generator recurse over the tree without bounds of their own: the tallest
// trees the parser lets through compile, with every operand converted and blocks around them.
TEST(CompileErrors, TheDeepestTreesAcceptedCompile) {
    std::string calls = "F(a)";
    for (int i = 0; i < 197; ++i)
        calls = "F(" + calls + ")";
    std::string blocks, ends;
    for (int i = 0; i < 199; ++i) {
        blocks += i % 2 ? "While a < 9\n" : "For i = 1 To 2\n";
        ends = (i % 2 ? "Wend\n" : "Next\n") + ends;
    }
    const std::string sources[] = {
        // ElseIf at the bound of the tree's depth, around operators whose every operand is converted
        "a# = 1.5\nIf a > 1\n" + repeated("ElseIf a > 1\n", 497) + "x# = a" + repeated(" * 1.5 Shl 1", 249) +
            "\nEndIf\n",
        // blocks and calls nested to their bound; parentheses and powers (two levels each) likewise
        "Function F#(v)\nReturn v\nEnd Function\na = 1\n" + blocks + "x = " + calls + "\n" + ends,
        "a# = 1.5\nx# = " + repeated("(a ^ ", 99) + "a" + repeated(")", 99) + "\n",
    };
    for (const std::string &source : sources) {
        std::string dir = scratchDir("compile");
        writeFile(dir + "/main.kb", source);
        ProgramRun r = korva({"build", "main.kb"}, dir);
        EXPECT_EQ(r.exitCode, 0) << r.err << source.substr(0, 200);
        EXPECT_TRUE(exists(dir + "/main.kvi"));
    }
}

TEST(CompileErrors, NameTheIncludedFileTheyAreIn) {
    std::string dir = scratchDir("compile");
    mkdir((dir + "/parts").c_str(), 0755);
    writeFile(dir + "/main.kb", "x = 1\nInclude \"parts/helper.kb\"\n");
    writeFile(dir + "/parts/helper.kb", "; a helper\nFrobnicate\n");
    ProgramRun r = korva({"build", "main.kb"}, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "parts/helper.kb:2:1: unknown command or function 'Frobnicate'\n");
    EXPECT_FALSE(exists(dir + "/main.kvi"));
}

} // namespace
