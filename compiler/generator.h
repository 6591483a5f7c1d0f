// The code generator's insides, shared by its two units: codegen.cpp (the image's layout,
// routines, statements and stores) and expressions.cpp (expressions, conditions, operands).
//
// Values: an integer or object expression leaves its value in EAX, a float one in the next XMM
// register of a small value stack (XMM0 first; every operation rounds to single precision, as
// constant folding does), a string one a new RtString in EAX that the code then owns. Object values are borrowed (no
// reference count); stores into variables count references as the runtime's _kvObjStore does.
// ECX and EDX are scratch; EBX, ESI and EDI hold the most used integer variables of a routine
// (without debug hooks). Partial results live on the CPU stack or in the XMM value stack, which
// is empty at every call; XMM7 is scratch. Runtime routines give floats in ST0, taken at once;
// program functions give them in XMM0.
//
// Routines: the main program (__MAIN, at offset 0) keeps its variables in the writable section;
// a function has a frame: parameters at [ebp+8+4i], locals and hidden slots below EBP.
#pragma once

#include "compiler/ast.h"
#include "compiler/codegen.h"
#include "compiler/image.h"
#include "compiler/x86.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kc::gen {

using namespace x86;

// Layouts shared with the runtime (include/korva/program.h), in bytes and codes.
constexpr int32_t SENTINEL_BYTES = 20; // an object header, also a list sentinel: fields, next, prev, type, refs
constexpr int32_t OBJECT_FIELDS = 0;   // null once deleted, and in sentinels
constexpr int32_t OBJECT_NEXT = 4;
constexpr int32_t OBJECT_PREV = 8;
constexpr int32_t OBJECT_TYPE = 12; // null only in sentinels
constexpr int32_t OBJECT_REFS = 16;
constexpr int32_t ARRAY_DIMS_AT = 12;  // array descriptor: storage, element type, dim count, dims...
constexpr int32_t DATA_ITEM_BYTES = 8; // a Data item: tag and value
enum : uint32_t { DATA_END = 0, DATA_INT = 1, DATA_FLOAT = 2, DATA_TEXT = 5 };
enum : uint32_t { CODE_INT = 1, CODE_FLOAT = 2, CODE_STRING = 3, CODE_OBJECT = 4 };

// Floats held in registers while the right operand is worked out (XMM0..XMM4); the value stack
// never grows past FLOAT_REGISTERS (XMM0..XMM5).
constexpr int MAX_HELD_FLOATS = 5;
constexpr int FLOAT_REGISTERS = 6;

inline uint32_t floatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

inline bool isComparison(BinaryOp op) {
    return op == BinaryOp::Eq || op == BinaryOp::Ne || op == BinaryOp::Lt || op == BinaryOp::Gt || op == BinaryOp::Le ||
           op == BinaryOp::Ge;
}

inline bool isNullValue(const Expr &e) {
    if (e.kind == ExprKind::NullLit)
        return true;
    return e.kind == ExprKind::Convert && e.operand && e.operand->kind == ExprKind::NullLit;
}

// Where an integer variable lives: a register, or a memory word.
struct Home {
    bool inRegister = false;
    Reg reg = NoReg;
    Mem mem;
};

// An integer operand that an instruction takes directly.
struct Operand {
    enum Kind { Imm, Register, Memory } kind = Imm;
    int32_t imm = 0;
    Reg reg = NoReg;
    Mem mem;

    static Operand immediate(int32_t v) {
        Operand o;
        o.imm = v;
        return o;
    }
    static Operand ofReg(Reg r) {
        Operand o;
        o.kind = Register;
        o.reg = r;
        return o;
    }
    static Operand ofMem(const Mem &m) {
        Operand o;
        o.kind = Memory;
        o.mem = m;
        return o;
    }
};

// One run of the code generator over a checked program.
class Generator {
public:
    Generator(const Program &program, const CodegenOptions &options) : program(program), options(options), as(image) {
    }

    std::vector<uint8_t> run();

    // With debug hooks: filled by run() with what a debugger needs (see DebugTables).
    DebugTables *debugTables = nullptr;

private:
    // ---- codegen.cpp: static layout ----
    void layoutStatic();
    int dataWord();
    int textLabel(const std::string &text);
    int floatLabel(float f);
    int intLabel(int32_t v);
    int constantLabel(uint32_t bits);
    void layoutData();
    void fillDebugTables();

    // ---- routines ----
    void beginRoutine(const Function *f);
    void assignHomes(const Block &body, const std::vector<const Variable *> &candidates,
                     const std::function<Mem(const Variable *)> &memoryHome);
    std::vector<Reg> usedRegisters() const;
    void findHeldResults(const Block &body, const std::function<Mem()> &slot);
    void holdResult(const Expr &call);
    void genMain();
    void genFunction(const Function &f);
    void emitFailStubs();
    Mem hiddenSlot();
    int nullFailLabel();
    int boundsFailLabel();

    // ---- statements ----
    void genBlock(const Block &block);
    void genStmt(const Stmt &s);
    void genStmtItself(const Stmt &s);
    void debugStmt(const Pos &pos);
    void genIf(const Stmt &s);
    void genWhile(const Stmt &s);
    void genRepeat(const Stmt &s);
    void genFor(const Stmt &s);
    void genForEach(const Stmt &s);
    bool mayChange(const Block &block, const Variable *v) const;
    void genSelect(const Stmt &s);
    void genReturn(const Stmt &s);
    void leaveFunction();
    const Expr *tailCall(const Expr &e) const;
    bool hasTailCall(const Block &b) const;
    bool isPureLocal(const Expr &e) const;
    void accumulateAndRestart(const Expr &e);
    void storeAccumulator();
    bool needsSlots(const Block &b) const;
    void genDim(const Stmt &s);
    void genRead(const Stmt &s);
    void genInsert(const Stmt &s);
    void discard(const Expr &call);
    void defaultResult(const Type &t);

    // ---- stores ----
    void assign(const Expr &target, const Expr &value);
    void assignVar(const Variable *v, const Expr &value);
    void storeVar(const Variable *v);
    void storeObject(const Mem &var);
    void releaseObject(Reg r, bool maybeNull = true);
    void stepVariable(const Variable *v, int32_t link);
    void emitLastReleases();
    void storeValue(const Expr &target);

    // ---- expressions.cpp: expressions ----
    void genValue(const Expr &e);
    void genInt(const Expr &e);
    void genFloat(const Expr &e);
    void genStr(const Expr &e);
    void genObj(const Expr &e);
    void genCall(const Expr &e);
    void genIntArith(BinaryOp op, const Expr &l, const Expr &r);
    void applyInt(BinaryOp op, Operand r);
    void genFloatArith(BinaryOp op, const Expr &l, const Expr &r);
    void floatOpMemory(SseOp op, Xmm d, const Mem &m, bool integer);
    void floatOpMemoryReversed(SseOp op, Xmm d, const Mem &m, bool integer);
    void signBit(Alu op);
    void floatResult(int32_t argumentBytes);
    Xmm topFloat() const {
        return static_cast<Xmm>(fpDepth - 1);
    }
    // The register the next float value goes into.
    Xmm nextFloat() const {
        if (fpDepth < 0 || fpDepth >= FLOAT_REGISTERS)
            std::abort(); // the generator's own bound, never reached by any program
        return static_cast<Xmm>(fpDepth);
    }
    void floatRoutine(const std::string &routine, const std::vector<const Expr *> &args);
    void pushArg(const Expr &e);
    void storeArg(const Expr &e, const Mem &slot);
    void pushInt(const Expr &e);
    void pushFloat(const Expr &e);

    // conditions
    void genCond(const Expr &e, bool jumpIfTrue, int target);
    Cond truthTest(const Expr &e);
    Cond genCompare(const Expr &e);
    Cond intCompare(BinaryOp op, const Expr &l, const Expr &r);
    Cond floatCompare(BinaryOp op, const Expr &l, const Expr &r);
    Cond stringCompare(BinaryOp op, const Expr &l, const Expr &r);
    Cond objectCompare(BinaryOp op, const Expr &l, const Expr &r);
    void materialise(Cond c);
    void emptyTest();
    void liveTest();
    void checkLive(Reg r);
    void fieldsOf(Reg r);
    void walkList(int32_t link);

    // operands and addresses
    const Home &homeOf(const Variable *v) const;
    bool isDirectInt(const Expr &e) const;
    bool isSimpleInt(const Expr &e) const;
    Operand intOperand(const Expr &e);
    bool isStableInt(const Expr &e, const Expr &other);
    bool isSimpleAddress(const Expr &e) const;
    Mem simpleAddress(const Expr &e);
    Mem address(const Expr &e);
    Mem valueAddress(const Expr &e);
    bool addressHasCalls(const Expr &e);
    bool isFloatMemory(const Expr &e) const;
    bool isStableFloat(const Expr &e, const Expr &other);
    Mem floatMemory(const Expr &e, bool &integer);
    void pushAddressOf(const Mem &m);
    uint32_t fieldsTag(const Variable *v);
    void loadIndex(Reg r, const Expr &index);
    void boundsCheck(Operand index, const Mem &count);

    // helpers
    bool hasCalls(const Expr &e);
    bool hasSideEffects(const Expr &e) const;
    void callRoutine(const std::string &symbol);
    void callLabel(int label);
    void mov(Reg d, const Operand &o);
    void alu(Alu op, Reg d, const Operand &o);
    void push(const Operand &o);
    void releaseString(const Mem &slot);

    const Program &program;
    CodegenOptions options;
    ImageWriter image;
    Assembler as;

    int dataArea = -1;
    int emptyText = -1;
    int nullEntry = -1; // a word holding the address of a zero word: where a null object "points"
    std::vector<int> typeLabels;
    std::vector<int> functionLabels;
    struct ArrayLabels {
        int descriptor;
        int counts; // per dimension its element count (highest + 1, 0 before the first Dim)
    };
    std::unordered_map<const ArrayDecl *, ArrayLabels> arrayLabels;
    std::unordered_map<const Label *, int> labelLabels;
    std::unordered_map<const Variable *, Home> homes;
    std::map<std::string, int> texts;
    std::map<uint32_t, int> constants; // words of the constants, by value
    int gosubDepth = -1, savedStack = -1;
    int frameWord = -1;       // with debug hooks: where a function puts its EBP for _kvDebugEnter
    bool lenReplaced = false; // a program function named Len replaces the command

    // the routine being generated
    const Function *function = nullptr;
    int exitLabel = -1, nullFail = -1, boundsFail = -1;
    int32_t frameBytes = 0;
    std::vector<Reg> savedRegisters;
    bool plainExit = false; // a function whose Return needs no releases nor hooks
    int restartLabel = -1;  // an accumulating function (see tailCall): where a round starts
    Operand accumulator;
    bool frameless = false; // a function without EBP frame
    std::unordered_set<const Variable *> unusedVariables;
    std::vector<int> loopEnds;
    int fpDepth = 0; // floats the code holds in the XMM value stack at this point
    std::unordered_map<const Expr *, bool> callsCache;
    // Per call of a program function that gives an object: the word of the routine that holds
    // the reference the function handed over, until the same call comes round again or the
    // routine ends. A deleted object stays allocated (reading as Null) while it is held.
    std::vector<Mem> heldResults; // in the order of the source
    std::unordered_map<const Expr *, Mem> heldResultOf;
    std::unordered_map<const Variable *, uint32_t> fieldsTags;
    // Reads of string variables that take the text out of the variable instead of copying it:
    // the variable is overwritten or the function returns before anything reads it again.
    std::unordered_set<const Expr *> takeReads;
    struct LastRelease { // the out-of-line end of a releaseObject
        Reg reg;
        int slow, back;
    };
    std::vector<LastRelease> lastReleases;
};

} // namespace kc::gen
