// The code generator: walks a checked program and writes i386 code for it, laid out as a
// ProgramImage.
//
// Values: an integer or object expression leaves its value in EAX, a float one on the x87 stack,
// a string one a new RtString in EAX that the code then owns. Object values are borrowed (no
// reference count); stores go through the runtime's counting routines. ECX and EDX are scratch;
// EBX, ESI and EDI hold the most used integer variables of a routine (without debug hooks).
// Partial results live on the CPU stack; the x87 stack is empty at every call.
//
// Routines: the main program (__MAIN, at offset 0) keeps its variables in the writable section;
// a function has a frame: parameters at [ebp+8+4i], locals and hidden slots below EBP.
#include "compiler/codegen.h"

#include "compiler/commands.h"
#include "compiler/image.h"
#include "compiler/x86.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>

namespace kc {

namespace {

using namespace x86;

// Layouts shared with the runtime (include/korva/program.h), in bytes and codes.
constexpr int32_t SENTINEL_BYTES = 20; // an object header, also a list sentinel: fields, next, prev, type, refs
constexpr int32_t OBJECT_FIELDS = 0;   // null once deleted, and in sentinels
constexpr int32_t OBJECT_NEXT = 4;
constexpr int32_t OBJECT_PREV = 8;
constexpr int32_t OBJECT_TYPE = 12; // null only in sentinels
constexpr int32_t OBJECT_REFS = 16;
constexpr int32_t ARRAY_DIMS_AT = 12;    // array descriptor: storage, element type, dim count, dims...
constexpr int32_t DATA_ITEM_BYTES = 8;   // a Data item: tag and value
enum : uint32_t { DATA_END = 0, DATA_INT = 1, DATA_FLOAT = 2, DATA_TEXT = 5 };
enum : uint32_t { CODE_INT = 1, CODE_FLOAT = 2, CODE_STRING = 3, CODE_OBJECT = 4 };

std::string lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

uint32_t floatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

uint32_t typeCode(const Type &t) {
    switch (t.base) {
    case BaseType::Float:
        return CODE_FLOAT;
    case BaseType::String:
        return CODE_STRING;
    case BaseType::Object:
        return CODE_OBJECT;
    default:
        return CODE_INT;
    }
}

bool isComparison(BinaryOp op) {
    return op == BinaryOp::Eq || op == BinaryOp::Ne || op == BinaryOp::Lt || op == BinaryOp::Gt ||
           op == BinaryOp::Le || op == BinaryOp::Ge;
}

// The condition of a comparison of signed integers (also of a -1/0/1 comparison result).
Cond signedCond(BinaryOp op) {
    switch (op) {
    case BinaryOp::Eq:
        return E;
    case BinaryOp::Ne:
        return NE;
    case BinaryOp::Lt:
        return L;
    case BinaryOp::Gt:
        return G;
    case BinaryOp::Le:
        return LE;
    default:
        return GE;
    }
}

// The same comparison with the operands the other way round (a < b is b > a).
Cond swapped(Cond c) {
    switch (c) {
    case L:
        return G;
    case G:
        return L;
    case LE:
        return GE;
    case GE:
        return LE;
    case B:
        return A;
    case A:
        return B;
    case BE:
        return AE;
    case AE:
        return BE;
    default:
        return c;
    }
}

// The condition of a float comparison after fucomip has compared the left operand with the right.
Cond floatCond(BinaryOp op) {
    switch (op) {
    case BinaryOp::Eq:
        return E;
    case BinaryOp::Ne:
        return NE;
    case BinaryOp::Lt:
        return B;
    case BinaryOp::Gt:
        return A;
    case BinaryOp::Le:
        return BE;
    default:
        return AE;
    }
}

bool isNullValue(const Expr &e) {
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

// Calls f(expr, loop depth) for every expression of a block, nested ones included, and
// g(variable, loop depth) for every declaration with an initialiser.
void visitExpr(const Expr *e, int depth, const std::function<void(const Expr &, int)> &f) {
    if (!e)
        return;
    f(*e, depth);
    visitExpr(e->operand.get(), depth, f);
    visitExpr(e->left.get(), depth, f);
    visitExpr(e->right.get(), depth, f);
    for (const ExprPtr &a : e->args)
        visitExpr(a.get(), depth, f);
}

void visitBlock(const Block &block, int depth, const std::function<void(const Expr &, int)> &f,
                const std::function<void(const Variable *, int)> &g) {
    for (const StmtPtr &sp : block) {
        const Stmt &s = *sp;
        bool loop = s.kind == StmtKind::While || s.kind == StmtKind::Repeat || s.kind == StmtKind::For ||
                    s.kind == StmtKind::ForEach;
        int inner = loop ? depth + 1 : depth;
        visitExpr(s.expr.get(), s.kind == StmtKind::For ? depth : inner, f);
        visitExpr(s.target.get(), inner, f);
        visitExpr(s.limit.get(), depth, f);
        visitExpr(s.step.get(), depth, f);
        for (const ExprPtr &a : s.args)
            visitExpr(a.get(), depth, f);
        for (const ExprPtr &t : s.targets)
            visitExpr(t.get(), depth, f);
        for (const Decl &d : s.decls) {
            visitExpr(d.init.get(), depth, f);
            if (d.init && d.var)
                g(d.var, depth);
        }
        for (const Case &c : s.cases) {
            for (const ExprPtr &v : c.values)
                visitExpr(v.get(), depth, f);
            visitBlock(c.body, depth, f, g);
        }
        visitBlock(s.body, inner, f, g);
        visitBlock(s.elseBody, depth, f, g);
    }
}

class Generator {
public:
    Generator(const Program &program, const CodegenOptions &options)
        : program(program), options(options), as(image) {
    }

    std::vector<uint8_t> run();

private:
    // ---- static layout ----
    void layoutStatic();
    int dataWord();
    int textLabel(const std::string &text);
    int floatLabel(float f);
    void layoutData();

    // ---- routines ----
    void beginRoutine(const Function *f);
    void assignHomes(const Block &body, const std::vector<const Variable *> &candidates,
                     const std::function<Mem(const Variable *)> &memoryHome);
    std::vector<Reg> usedRegisters() const;
    void genMain();
    void genFunction(const Function &f);
    void emitFailStubs();
    Mem hiddenSlot();
    int nullFailLabel();
    int boundsFailLabel();

    // ---- statements ----
    void genBlock(const Block &block);
    void genStmt(const Stmt &s);
    void debugStmt(const Pos &pos);
    void genIf(const Stmt &s);
    void genWhile(const Stmt &s);
    void genRepeat(const Stmt &s);
    void genFor(const Stmt &s);
    void genForEach(const Stmt &s);
    void genSelect(const Stmt &s);
    void genReturn(const Stmt &s);
    void leaveFunction();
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
    void stepVariable(const Mem &var, int32_t link);
    void emitLastReleases();
    bool appendsTo(const Expr &value, const Variable *v) const;
    void storeValue(const Expr &target);

    // ---- expressions ----
    void genValue(const Expr &e);
    void genInt(const Expr &e);
    void genFloat(const Expr &e);
    void genStr(const Expr &e);
    void genObj(const Expr &e);
    void genCall(const Expr &e);
    void genIntArith(BinaryOp op, const Expr &l, const Expr &r);
    void applyInt(BinaryOp op, Operand r);
    void genFloatArith(BinaryOp op, const Expr &l, const Expr &r);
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
    std::map<uint32_t, int> floats;
    int gosubDepth = -1, savedStack = -1;
    bool lenReplaced = false; // a program function named Len replaces the command

    // the routine being generated
    const Function *function = nullptr;
    int exitLabel = -1, nullFail = -1, boundsFail = -1;
    int32_t frameBytes = 0;
    std::vector<Reg> savedRegisters;
    bool plainExit = false; // a function whose Return needs no releases nor hooks
    std::vector<int> loopEnds;
    int fpDepth = 0;
    std::unordered_map<const Expr *, bool> callsCache;
    std::unordered_map<const Variable *, uint32_t> fieldsTags;
    const Variable *takeVar = nullptr; // a string variable whose text the next load takes over
    struct LastRelease {
        Reg reg;
        int slow, back;
    };
    std::vector<LastRelease> lastReleases;
};

// ---------------------------------------------------------------------------------------------
// static layout

int Generator::dataWord() {
    int l = image.label();
    image.bindHere(l, Section::Data);
    image.section(Section::Data).u32(0);
    return l;
}

int Generator::textLabel(const std::string &text) {
    auto it = texts.find(text);
    if (it != texts.end())
        return it->second;
    Bytes &c = image.section(Section::Const);
    int l = image.label();
    image.bindHere(l, Section::Const);
    c.bytes.insert(c.bytes.end(), text.begin(), text.end());
    c.u8(0);
    texts[text] = l;
    return l;
}

int Generator::floatLabel(float f) {
    uint32_t bits = floatBits(f);
    auto it = floats.find(bits);
    if (it != floats.end())
        return it->second;
    Bytes &c = image.section(Section::Const);
    c.align(4);
    int l = image.label();
    image.bindHere(l, Section::Const);
    c.u32(bits);
    floats[bits] = l;
    return l;
}

void Generator::layoutStatic() {
    Bytes &data = image.section(Section::Data);
    for (const auto &v : program.globals) {
        int l = image.label("_v" + lower(v->name));
        image.bindHere(l, Section::Data);
        data.u32(0);
        Home h;
        h.mem = atLabel(l);
        homes[v.get()] = h;
    }
    gosubDepth = dataWord();
    savedStack = dataWord();
    for (const auto &a : program.arrays) {
        ArrayLabels labels;
        labels.descriptor = image.label("_a" + lower(a->name));
        image.bindHere(labels.descriptor, Section::Data);
        data.u32(0);
        data.u32(typeCode(a->element));
        data.u32(static_cast<uint32_t>(a->dims));
        data.zeros(4 * static_cast<uint32_t>(a->dims));
        labels.counts = image.label();
        image.bindHere(labels.counts, Section::Data);
        data.zeros(4 * static_cast<uint32_t>(a->dims));
        arrayLabels[a.get()] = labels;
    }
    // Type descriptors: the two list sentinels linked to themselves, then the field codes.
    for (const auto &t : program.types) {
        int l = image.label("_t" + lower(t->name));
        image.bindHere(l, Section::Data);
        for (int32_t sentinel = 0; sentinel < 2 * SENTINEL_BYTES; sentinel += SENTINEL_BYTES) {
            uint32_t at = data.size();
            data.u32(0);
            data.u32(0);
            data.u32(0);
            data.u32(0);
            data.u32(0xFFFFFFFFu);
            image.absolute(Section::Data, at + 4, l, sentinel);
            image.absolute(Section::Data, at + 8, l, sentinel);
        }
        data.u32(static_cast<uint32_t>(t->fields.size()));
        for (const FieldDecl &f : t->fields)
            data.u32(typeCode(f.type));
        typeLabels.push_back(l);
    }
    for (const auto &f : program.functions) {
        functionLabels.push_back(image.label("_f" + lower(f->name.name)));
        if (lower(f->name.name) == "len")
            lenReplaced = true;
    }
    auto labelsOf = [&](const std::vector<std::unique_ptr<Label>> &labels) {
        for (const auto &l : labels)
            labelLabels[l.get()] = image.label("_l_" + std::to_string(l->id) + lower(l->name));
    };
    labelsOf(program.mainLabels);
    for (const auto &f : program.functions)
        labelsOf(f->labels);
    layoutData();
}

// The Data area: an item per Data value (tag, value), then the end tag.
void Generator::layoutData() {
    Bytes &c = image.section(Section::Const);
    c.align(4);
    dataArea = image.label("__DATA");
    image.bindHere(dataArea, Section::Const);
    std::vector<std::pair<uint32_t, const std::string *>> textItems;
    for (const ExprPtr &item : program.data) {
        const Expr *e = item.get();
        bool negate = false;
        while (e->kind == ExprKind::Unary || e->kind == ExprKind::Convert) {
            if (e->kind == ExprKind::Unary && e->unaryOp == UnaryOp::Neg)
                negate = !negate;
            e = e->operand.get();
        }
        switch (e->kind) {
        case ExprKind::FloatLit:
            c.u32(DATA_FLOAT);
            c.u32(floatBits(negate ? -e->floatValue : e->floatValue));
            break;
        case ExprKind::StrLit:
            c.u32(DATA_TEXT);
            textItems.emplace_back(c.size(), &e->text);
            c.u32(0);
            break;
        default:
            c.u32(DATA_INT);
            c.u32(static_cast<uint32_t>(negate ? 0u - static_cast<uint32_t>(e->intValue) : e->intValue));
            break;
        }
    }
    c.u32(DATA_END);
    for (const auto &[at, text] : textItems)
        image.absolute(Section::Const, at, textLabel(*text));
}

std::vector<uint8_t> Generator::run() {
    // __MAIN must come first: label it before anything else lands in the code.
    layoutStatic();
    emptyText = textLabel("");
    // Null objects are tested without a branch: cmovz replaces a null pointer by the address of a
    // zero word, which then reads as the null fields word of a deleted object.
    Bytes &c = image.section(Section::Const);
    c.align(4);
    nullEntry = image.label();
    image.bindHere(nullEntry, Section::Const);
    int zero = image.label();
    image.bind(zero, Section::Const, c.size() + 4);
    image.absolute(Section::Const, c.size(), zero);
    c.u32(0);
    c.u32(0);
    genMain();
    for (const auto &f : program.functions)
        genFunction(*f);
    return image.finish();
}

// ---------------------------------------------------------------------------------------------
// routines

void Generator::beginRoutine(const Function *f) {
    function = f;
    exitLabel = image.label();
    nullFail = boundsFail = -1;
    frameBytes = 0;
    loopEnds.clear();
    fpDepth = 0;
}

// Gives each candidate variable its home: the three most used (loops weigh more) in EBX, ESI
// and EDI when there are no debug hooks, the others in memory.
void Generator::assignHomes(const Block &body, const std::vector<const Variable *> &candidates,
                            const std::function<Mem(const Variable *)> &memoryHome) {
    std::unordered_map<const Variable *, double> weight;
    auto weigh = [](int depth) { return depth > 5 ? 1e5 : std::pow(10.0, depth); };
    visitBlock(
        body, 0,
        [&](const Expr &e, int depth) {
            if (e.kind == ExprKind::Var && e.var)
                weight[e.var] += weigh(depth);
        },
        [&](const Variable *v, int depth) { weight[v] += weigh(depth); });
    std::vector<const Variable *> ints;
    for (const Variable *v : candidates)
        if (v->type.base == BaseType::Int && weight[v] > 0)
            ints.push_back(v);
    std::stable_sort(ints.begin(), ints.end(),
                     [&](const Variable *a, const Variable *b) { return weight[a] > weight[b]; });
    const Reg registers[] = {EBX, ESI, EDI};
    size_t inRegisters = options.debugHooks ? 0 : std::min<size_t>(ints.size(), 3);
    for (const Variable *v : candidates) {
        Home h;
        auto it = std::find(ints.begin(), ints.begin() + static_cast<long>(inRegisters), v);
        if (it != ints.begin() + static_cast<long>(inRegisters)) {
            h.inRegister = true;
            h.reg = registers[it - ints.begin()];
        } else {
            h.mem = memoryHome(v);
        }
        homes[v] = h;
    }
}

std::vector<Reg> Generator::usedRegisters() const {
    std::vector<Reg> used;
    auto add = [&](const std::vector<std::unique_ptr<Variable>> &vars) {
        for (const auto &v : vars) {
            const Home &h = homes.at(v.get());
            if (h.inRegister && std::find(used.begin(), used.end(), h.reg) == used.end())
                used.push_back(h.reg);
        }
    };
    add(function ? function->variables : program.mainVariables);
    std::sort(used.begin(), used.end());
    return used;
}

void Generator::genMain() {
    beginRoutine(nullptr);
    int entry = image.label("__MAIN");
    as.bind(entry);
    assert(as.here() == 0);

    std::vector<const Variable *> vars;
    for (const auto &v : program.mainVariables)
        vars.push_back(v.get());
    assignHomes(program.main, vars, [&](const Variable *) { return atLabel(dataWord()); });

    // The runtime's registers are kept; the stack depth is saved so that the end of the program
    // can return from any depth of Gosub.
    as.push(EBX);
    as.push(ESI);
    as.push(EDI);
    as.mov(atLabel(savedStack), ESP);
    for (Reg r : usedRegisters())
        as.mov(r, 0);
    as.pushAddress(dataArea);
    callRoutine("__kvRestore");
    as.dropStack(4);

    genBlock(program.main);

    as.bind(exitLabel);
    as.mov(ESP, atLabel(savedStack));
    as.pop(EDI);
    as.pop(ESI);
    as.pop(EBX);
    as.ret();
    emitFailStubs();
}

void Generator::genFunction(const Function &f) {
    beginRoutine(&f);
    as.bind(functionLabels[static_cast<size_t>(f.index)]);

    std::vector<const Variable *> vars;
    for (const auto &v : f.variables)
        vars.push_back(v.get());
    assignHomes(f.body, vars, [&](const Variable *v) {
        if (v->storage == Storage::Param)
            return at(EBP, 8 + 4 * v->index);
        frameBytes += 4;
        return at(EBP, -frameBytes);
    });

    as.push(EBP);
    as.mov(EBP, ESP);
    uint32_t frameField = as.reserveFrame();
    savedRegisters = usedRegisters();
    for (Reg r : savedRegisters)
        as.push(r);
    std::vector<const Variable *> owned;
    for (const auto &v : f.variables)
        if (v->type.base == BaseType::String || v->type.base == BaseType::Object)
            owned.push_back(v.get());
    // Nothing to release and no hook: every Return leaves the function where it stands.
    plainExit = owned.empty() && !options.debugHooks;

    // Locals start at their defaults; parameters kept in registers are loaded.
    bool zero = false;
    for (const auto &v : f.variables) {
        const Home &h = homes.at(v.get());
        if (v->storage == Storage::Param) {
            if (h.inRegister)
                as.mov(h.reg, at(EBP, 8 + 4 * v->index));
        } else if (h.inRegister) {
            as.mov(h.reg, 0);
        } else {
            if (!zero)
                as.mov(EAX, 0);
            zero = true;
            as.mov(h.mem, EAX);
        }
    }
    // An object parameter arrives borrowed: the function takes its own reference.
    for (const auto &v : f.variables) {
        if (v->storage != Storage::Param || v->type.base != BaseType::Object)
            continue;
        int none = image.label();
        as.mov(EAX, homes.at(v.get()).mem);
        as.test(EAX, EAX);
        as.jcc(E, none);
        as.inc(at(EAX, OBJECT_REFS));
        as.bind(none);
    }
    if (options.debugHooks) {
        as.push(f.pos.line);
        as.push(f.pos.file);
        as.push(f.index);
        callRoutine("__kvDebugEnter");
        as.dropStack(12);
    }

    genBlock(f.body);
    defaultResult(f.result);

    // Every way out: the result in EAX (a float's bits), the locals released.
    as.bind(exitLabel);
    if (!plainExit) {
        as.push(EAX);
        for (const Variable *v : owned) {
            if (v->type.base == BaseType::Object) {
                as.mov(EDX, homes.at(v).mem);
                releaseObject(EDX);
                continue;
            }
            as.push(homes.at(v).mem);
            callRoutine("__kvStrRelease");
            as.dropStack(4);
        }
        if (options.debugHooks)
            callRoutine("__kvDebugLeave");
        as.pop(EAX);
    }
    if (f.result.base == BaseType::Float) {
        as.push(EAX);
        as.fld(at(ESP));
        as.pop(ECX);
    }
    leaveFunction();
    if (frameBytes > 0) {
        image.section(Section::Code).put32(frameField, static_cast<uint32_t>(frameBytes));
    } else {
        // No frame words: the reserved sub esp becomes a six-byte no-op.
        const uint8_t nop[6] = {0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00};
        for (int i = 0; i < 6; ++i)
            image.section(Section::Code).bytes[frameField - 2 + i] = nop[i];
    }
    emitFailStubs();
}

// The default result of a function that reaches its end, in EAX.
void Generator::defaultResult(const Type &t) {
    if (t.base == BaseType::String) {
        as.pushAddress(emptyText);
        callRoutine("__kvStrConst");
        as.dropStack(4);
    } else {
        as.mov(EAX, 0);
    }
}

// The shared targets of failed checks: the runtime's error routines do not return.
void Generator::emitFailStubs() {
    emitLastReleases();
    if (nullFail >= 0) {
        as.bind(nullFail);
        as.emms();
        as.call("__kvNullObjEx");
    }
    if (boundsFail >= 0) {
        as.bind(boundsFail);
        as.emms();
        as.call("__kvArrayBoundsEx");
    }
}

int Generator::nullFailLabel() {
    if (nullFail < 0)
        nullFail = image.label();
    return nullFail;
}

int Generator::boundsFailLabel() {
    if (boundsFail < 0)
        boundsFail = image.label();
    return boundsFail;
}

// A word for a value the routine keeps while a statement runs (a For limit, a Select selector).
Mem Generator::hiddenSlot() {
    if (!function)
        return atLabel(dataWord());
    frameBytes += 4;
    return at(EBP, -frameBytes);
}

// ---------------------------------------------------------------------------------------------
// statements

void Generator::genBlock(const Block &block) {
    for (const StmtPtr &s : block)
        genStmt(*s);
}

void Generator::debugStmt(const Pos &pos) {
    as.push(pos.line);
    as.push(pos.file);
    callRoutine("__kvDebugStmt");
    as.dropStack(8);
}

void Generator::genStmt(const Stmt &s) {
    assert(fpDepth == 0);
    if (options.debugHooks) {
        bool runs = true;
        switch (s.kind) {
        case StmtKind::Label:
        case StmtKind::Const:
        case StmtKind::Data:
        case StmtKind::While: // its hook comes before each test of the condition
            runs = false;
            break;
        case StmtKind::Local:
        case StmtKind::Global:
            runs = std::any_of(s.decls.begin(), s.decls.end(), [](const Decl &d) { return d.init != nullptr; });
            break;
        default:
            break;
        }
        if (runs)
            debugStmt(s.pos);
    }

    switch (s.kind) {
    case StmtKind::ExprStmt:
        genCall(*s.expr);
        discard(*s.expr);
        break;
    case StmtKind::Assign:
        assign(*s.target, *s.expr);
        break;
    case StmtKind::If:
        genIf(s);
        break;
    case StmtKind::While:
        genWhile(s);
        break;
    case StmtKind::Repeat:
        genRepeat(s);
        break;
    case StmtKind::For:
        genFor(s);
        break;
    case StmtKind::ForEach:
        genForEach(s);
        break;
    case StmtKind::Exit:
        if (!loopEnds.empty())
            as.jmp(loopEnds.back());
        break;
    case StmtKind::Select:
        genSelect(s);
        break;
    case StmtKind::Goto:
        as.jmp(labelLabels.at(s.label));
        break;
    case StmtKind::Gosub:
        as.inc(atLabel(gosubDepth));
        as.call(labelLabels.at(s.label));
        break;
    case StmtKind::Return:
        genReturn(s);
        break;
    case StmtKind::Label:
        as.bind(labelLabels.at(s.label));
        break;
    case StmtKind::End:
        callRoutine("_fend");
        break;
    case StmtKind::Read:
        genRead(s);
        break;
    case StmtKind::Restore:
        as.pushAddress(dataArea, DATA_ITEM_BYTES * s.dataIndex);
        callRoutine("__kvRestore");
        as.dropStack(4);
        break;
    case StmtKind::Dim:
        genDim(s);
        break;
    case StmtKind::Delete:
        genObj(*s.expr);
        as.push(EAX);
        callRoutine("__kvObjDelete");
        as.dropStack(4);
        break;
    case StmtKind::DeleteEach:
        as.pushAddress(typeLabels[static_cast<size_t>(s.typeIndex)]);
        callRoutine("__kvObjDeleteEach");
        as.dropStack(4);
        break;
    case StmtKind::Insert:
        genInsert(s);
        break;
    case StmtKind::Local:
    case StmtKind::Global:
        for (const Decl &d : s.decls)
            if (d.init && d.var)
                assignVar(d.var, *d.init);
        break;
    case StmtKind::Const:
    case StmtKind::Data:
        break;
    }
}

// A call's result that nobody uses.
void Generator::discard(const Expr &call) {
    switch (call.type.base) {
    case BaseType::String:
        as.push(EAX);
        callRoutine("__kvStrRelease");
        as.dropStack(4);
        break;
    case BaseType::Float:
        as.fstpST(0);
        --fpDepth;
        break;
    default:
        break;
    }
}

void Generator::genIf(const Stmt &s) {
    int elseLabel = image.label(), end = image.label();
    genCond(*s.expr, false, elseLabel);
    genBlock(s.body);
    if (!s.elseBody.empty())
        as.jmp(end);
    as.bind(elseLabel);
    genBlock(s.elseBody);
    as.bind(end);
}

void Generator::genWhile(const Stmt &s) {
    int top = image.label(), test = image.label(), end = image.label();
    as.jmp(test);
    as.bind(top);
    loopEnds.push_back(end);
    genBlock(s.body);
    loopEnds.pop_back();
    as.bind(test);
    if (options.debugHooks)
        debugStmt(s.pos);
    genCond(*s.expr, true, top);
    as.bind(end);
}

void Generator::genRepeat(const Stmt &s) {
    int top = image.label(), end = image.label();
    as.bind(top);
    loopEnds.push_back(end);
    genBlock(s.body);
    loopEnds.pop_back();
    if (s.expr) {
        if (options.debugHooks)
            debugStmt(s.expr->pos);
        genCond(*s.expr, false, top);
    } else {
        as.jmp(top);
    }
    as.bind(end);
}

void Generator::genFor(const Stmt &s) {
    const Variable *v = s.target->var;
    const Home &h = homeOf(v);
    int top = image.label(), end = image.label();

    if (v->type.base == BaseType::Float) {
        float step = s.step ? s.step->floatValue : 1.0f;
        if (s.step && s.step->kind == ExprKind::IntLit)
            step = static_cast<float>(s.step->intValue);
        assignVar(v, *s.expr);
        Mem limit;
        if (s.limit->kind == ExprKind::FloatLit) {
            limit = atLabel(floatLabel(s.limit->floatValue));
        } else {
            genFloat(*s.limit);
            limit = hiddenSlot();
            as.fstp(limit);
            --fpDepth;
        }
        // The flags of (variable ? limit).
        auto test = [&] {
            as.fld(limit);
            as.fld(h.mem);
            as.fucomip(1);
            as.fstpST(0);
        };
        bool up = step >= 0;
        test();
        as.jcc(up ? A : B, end);
        as.bind(top);
        loopEnds.push_back(end);
        genBlock(s.body);
        loopEnds.pop_back();
        as.fld(h.mem);
        as.farith(FOp::Add, atLabel(floatLabel(step)));
        as.fstp(h.mem);
        test();
        as.jcc(up ? BE : AE, top);
        as.bind(end);
        return;
    }

    int32_t step = s.step ? s.step->intValue : 1;
    assignVar(v, *s.expr);
    Operand limit;
    if (s.limit->kind == ExprKind::IntLit) {
        limit = Operand::immediate(s.limit->intValue);
    } else {
        genInt(*s.limit);
        limit = Operand::ofMem(hiddenSlot());
        as.mov(limit.mem, EAX);
    }
    auto compare = [&] {
        if (h.inRegister) {
            alu(Alu::Cmp, h.reg, limit);
        } else if (limit.kind == Operand::Imm) {
            as.alu(Alu::Cmp, h.mem, limit.imm);
        } else {
            as.mov(EAX, h.mem);
            alu(Alu::Cmp, EAX, limit);
        }
    };
    bool up = step >= 0;
    compare();
    as.jcc(up ? G : L, end);
    as.bind(top);
    loopEnds.push_back(end);
    genBlock(s.body);
    loopEnds.pop_back();
    if (h.inRegister)
        as.alu(Alu::Add, h.reg, step);
    else
        as.alu(Alu::Add, h.mem, step);
    compare();
    as.jcc(up ? LE : GE, top);
    as.bind(end);
}

void Generator::genForEach(const Stmt &s) {
    const Mem &var = homeOf(s.target->var).mem;
    int top = image.label(), end = image.label();
    // The loop variable holds a reference to the current object, so that the walk can go on from
    // it even when the body deletes it.
    as.movAddress(EAX, typeLabels[static_cast<size_t>(s.typeIndex)]);
    walkList(OBJECT_NEXT);
    storeObject(var);
    as.test(EAX, EAX);
    as.jcc(E, end);
    as.bind(top);
    loopEnds.push_back(end);
    genBlock(s.body);
    loopEnds.pop_back();
    // The next object: the old one is released after the step, so that a deleted current object
    // stays linked until then. A body that set the variable to Null ends the walk.
    int step = image.label(), found = image.label(), last = image.label();
    as.mov(EAX, var);
    as.test(EAX, EAX);
    as.jcc(E, end);
    as.mov(EDX, EAX);
    as.bind(step);
    as.mov(EAX, at(EAX, OBJECT_NEXT));
    as.alu(Alu::Cmp, at(EAX, OBJECT_FIELDS), 0);
    as.jcc(NE, found);
    as.alu(Alu::Cmp, at(EAX, OBJECT_TYPE), 0);
    as.jcc(NE, step);
    as.mov(var, 0);
    as.jmp(last);
    as.bind(found);
    as.inc(at(EAX, OBJECT_REFS));
    as.mov(var, EAX);
    as.dec(at(EDX, OBJECT_REFS));
    as.jcc(NE, top);
    as.mov(at(EDX, OBJECT_REFS), 1);
    as.push(EDX);
    callRoutine("__kvObjRelease");
    as.dropStack(4);
    as.jmp(top);
    as.bind(last);
    releaseObject(EDX, false);
    as.bind(end);
}

// The selector is kept in a hidden slot (or used where it is, when nothing can change it); the
// case values are compared in order. A string selector is released as soon as the comparisons
// have decided, before any case body runs.
void Generator::genSelect(const Stmt &s) {
    const Expr &sel = *s.expr;
    BaseType type = sel.type.base;
    int end = image.label();
    std::vector<int> bodies;
    for (size_t i = 0; i < s.cases.size(); ++i)
        bodies.push_back(image.label());

    Operand selector;
    if (type == BaseType::Int && sel.kind == ExprKind::IntLit) {
        selector = Operand::immediate(sel.intValue);
    } else if (type == BaseType::Int && sel.kind == ExprKind::Var && sel.var->storage != Storage::Global) {
        const Home &h = homeOf(sel.var);
        selector = h.inRegister ? Operand::ofReg(h.reg) : Operand::ofMem(h.mem);
    } else {
        genValue(sel);
        selector = Operand::ofMem(hiddenSlot());
        if (type == BaseType::Float) {
            as.fstp(selector.mem);
            --fpDepth;
        } else {
            as.mov(selector.mem, EAX);
        }
    }

    for (size_t k = 0; k < s.cases.size(); ++k) {
        for (const ExprPtr &vp : s.cases[k].values) {
            const Expr &v = *vp;
            switch (type) {
            case BaseType::Int:
                if (v.kind == ExprKind::IntLit && selector.kind != Operand::Imm) {
                    if (selector.kind == Operand::Register)
                        as.alu(Alu::Cmp, selector.reg, v.intValue);
                    else
                        as.alu(Alu::Cmp, selector.mem, v.intValue);
                } else {
                    genInt(v);
                    alu(Alu::Cmp, EAX, selector);
                }
                as.jcc(E, bodies[k]);
                break;
            case BaseType::Float:
                genFloat(v);
                as.fld(selector.mem);
                as.fucomip(1);
                as.fstpST(0);
                --fpDepth;
                as.jcc(E, bodies[k]);
                break;
            case BaseType::String:
                genStr(v);
                as.push(EAX);
                pushAddressOf(selector.mem);
                callRoutine("__kvStrLoad");
                as.dropStack(4);
                as.push(EAX);
                callRoutine("__kvStrCompare");
                as.dropStack(8);
                as.test(EAX, EAX);
                as.jcc(E, bodies[k]);
                break;
            default:
                genObj(v);
                as.push(EAX);
                as.push(selector.mem);
                callRoutine("__kvObjCompare");
                as.dropStack(8);
                as.test(EAX, EAX);
                as.jcc(E, bodies[k]);
                break;
            }
        }
    }
    if (type == BaseType::String)
        releaseString(selector.mem);
    genBlock(s.elseBody);
    for (size_t k = 0; k < s.cases.size(); ++k) {
        as.jmp(end);
        as.bind(bodies[k]);
        if (type == BaseType::String)
            releaseString(selector.mem);
        genBlock(s.cases[k].body);
    }
    as.bind(end);
}

void Generator::releaseString(const Mem &slot) {
    as.push(slot);
    callRoutine("__kvStrRelease");
    as.dropStack(4);
}

void Generator::genReturn(const Stmt &s) {
    if (!function) {
        // The main program: back from the innermost Gosub, or the end of the program.
        as.alu(Alu::Cmp, atLabel(gosubDepth), 0);
        as.jcc(E, exitLabel);
        as.dec(atLabel(gosubDepth));
        as.ret();
        return;
    }
    bool isFloat = function->result.base == BaseType::Float;
    if (!s.expr) {
        defaultResult(function->result);
        if (isFloat && plainExit)
            as.fldz();
    } else if (isFloat) {
        genFloat(*s.expr);
        --fpDepth;
        if (!plainExit) {
            as.push(EAX);
            as.fstp(at(ESP));
            as.pop(EAX);
        }
    } else {
        genValue(*s.expr);
    }
    if (plainExit)
        leaveFunction();
    else
        as.jmp(exitLabel);
}

// The end of a function's frame: the registers it saved, its frame, back to the caller.
void Generator::leaveFunction() {
    for (auto it = savedRegisters.rbegin(); it != savedRegisters.rend(); ++it)
        as.pop(*it);
    as.leave();
    as.ret();
}

// Dim: the highest indexes go into the descriptor's dimension words, the runtime makes the
// storage, and the element counts the bounds checks use are kept beside it.
void Generator::genDim(const Stmt &s) {
    const ArrayLabels &a = arrayLabels.at(s.array);
    int32_t n = static_cast<int32_t>(s.args.size());
    for (const ExprPtr &e : s.args) {
        genInt(*e);
        as.push(EAX);
    }
    for (int32_t i = 0; i < n; ++i) {
        as.mov(EAX, at(ESP, 4 * (n - 1 - i)));
        as.mov(atLabel(a.descriptor, ARRAY_DIMS_AT + 4 * i), EAX);
    }
    as.pushAddress(a.descriptor);
    callRoutine("__kvDimArray");
    as.dropStack(4);
    for (int32_t i = n - 1; i >= 0; --i) {
        as.pop(EAX);
        as.alu(Alu::Add, EAX, 1);
        // A negative count (highest index below -1) is kept as 0.
        as.cdq();
        as.notReg(EDX);
        as.alu(Alu::And, EAX, EDX);
        as.mov(atLabel(a.counts, 4 * i), EAX);
    }
}

void Generator::genRead(const Stmt &s) {
    for (const ExprPtr &t : s.targets) {
        switch (t->type.base) {
        case BaseType::Float:
            callRoutine("__kvReadFloat");
            ++fpDepth;
            break;
        case BaseType::String:
            callRoutine("__kvReadStr");
            break;
        default:
            callRoutine("__kvReadInt");
            break;
        }
        storeValue(*t);
    }
}

void Generator::genInsert(const Stmt &s) {
    genObj(*s.expr);
    checkLive(EAX);
    as.push(EAX);
    genObj(*s.target);
    checkLive(EAX);
    as.pop(ECX);
    as.push(EAX);
    as.push(ECX);
    callRoutine(s.before ? "__kvObjInsBefore" : "__kvObjInsAfter");
    as.dropStack(8);
}

// ---------------------------------------------------------------------------------------------
// stores

void Generator::assign(const Expr &target, const Expr &value) {
    if (target.kind == ExprKind::Var) {
        assignVar(target.var, value);
        return;
    }
    if (target.type.base == BaseType::Int && isSimpleAddress(target)) {
        if (value.kind == ExprKind::IntLit) {
            as.mov(simpleAddress(target), value.intValue);
            return;
        }
        if (value.kind == ExprKind::Var && homeOf(value.var).inRegister) {
            as.mov(simpleAddress(target), homeOf(value.var).reg);
            return;
        }
    }
    genValue(value);
    storeValue(target);
}

void Generator::assignVar(const Variable *v, const Expr &value) {
    const Home &h = homeOf(v);
    switch (v->type.base) {
    case BaseType::Int: {
        if (value.kind == ExprKind::IntLit) {
            if (h.inRegister)
                as.mov(h.reg, value.intValue);
            else
                as.mov(h.mem, value.intValue);
            return;
        }
        // v = v op x, worked in place (x a field or element only for a register).
        if (value.kind == ExprKind::Binary && value.left->kind == ExprKind::Var && value.left->var == v) {
            std::optional<Alu> op;
            switch (value.binaryOp) {
            case BinaryOp::Add:
                op = Alu::Add;
                break;
            case BinaryOp::Sub:
                op = Alu::Sub;
                break;
            case BinaryOp::And:
                op = Alu::And;
                break;
            case BinaryOp::Or:
                op = Alu::Or;
                break;
            case BinaryOp::Xor:
                op = Alu::Xor;
                break;
            default:
                break;
            }
            const Expr &x = *value.right;
            if (op && h.inRegister && isSimpleInt(x)) {
                alu(*op, h.reg, intOperand(x));
                return;
            }
            if (op && !h.inRegister && isDirectInt(x)) {
                Operand r = intOperand(x);
                if (r.kind == Operand::Imm) {
                    as.alu(*op, h.mem, r.imm);
                    return;
                }
                if (r.kind == Operand::Register) {
                    as.alu(*op, h.mem, r.reg);
                    return;
                }
            }
        }
        genInt(value);
        storeVar(v);
        return;
    }
    case BaseType::Object:
        if ((value.kind == ExprKind::After || value.kind == ExprKind::Before) &&
            value.operand->kind == ExprKind::Var && value.operand->var == v) {
            stepVariable(h.mem, value.kind == ExprKind::After ? OBJECT_NEXT : OBJECT_PREV);
            return;
        }
        genObj(value);
        storeVar(v);
        return;
    case BaseType::String:
        if (appendsTo(value, v))
            takeVar = v;
        genStr(value);
        assert(!takeVar);
        takeVar = nullptr;
        storeVar(v);
        return;
    default:
        genValue(value);
        storeVar(v);
        return;
    }
}

// Whether value is v + a + b ... with nothing after the first v reading v: the concatenation can
// then start from v's own text, taken out of the variable.
bool Generator::appendsTo(const Expr &value, const Variable *v) const {
    const Expr *e = &value;
    std::vector<const Expr *> rest;
    while (e->kind == ExprKind::Binary && e->binaryOp == BinaryOp::Add && e->type.base == BaseType::String) {
        rest.push_back(e->right.get());
        e = e->left.get();
    }
    if (rest.empty() || e->kind != ExprKind::Var || e->var != v)
        return false;
    std::function<bool(const Expr &)> reads = [&](const Expr &x) {
        if (x.kind == ExprKind::Var && x.var == v)
            return true;
        // A program function may read a global.
        if (x.kind == ExprKind::Call && x.callee == CalleeKind::Function && v->storage == Storage::Global)
            return true;
        for (const Expr *y : {x.operand.get(), x.left.get(), x.right.get()})
            if (y && reads(*y))
                return true;
        for (const ExprPtr &a : x.args)
            if (reads(*a))
                return true;
        return false;
    };
    return std::none_of(rest.begin(), rest.end(), [&](const Expr *x) { return reads(*x); });
}

// Stores the value in EAX (or on the x87 stack) into a variable.
void Generator::storeVar(const Variable *v) {
    const Home &h = homeOf(v);
    switch (v->type.base) {
    case BaseType::Int:
        if (h.inRegister)
            as.mov(h.reg, EAX);
        else
            as.mov(h.mem, EAX);
        break;
    case BaseType::Float:
        as.fstp(h.mem);
        --fpDepth;
        break;
    case BaseType::String:
        as.push(EAX);
        pushAddressOf(h.mem);
        callRoutine("__kvStrStore");
        as.dropStack(8);
        break;
    case BaseType::Object:
        storeObject(h.mem);
        break;
    default:
        break;
    }
}

// Stores the object in EAX into a variable as _kvObjStore does: a reference more on the new
// object, one less on the old, which the runtime frees when that was its last. EAX is kept.
void Generator::storeObject(const Mem &var) {
    assert(!var.uses(EAX) && !var.uses(EDX));
    as.forgetAll(); // a fields word kept in a register belonged to the old object
    int counted = image.label();
    as.test(EAX, EAX);
    as.jcc(E, counted);
    as.inc(at(EAX, OBJECT_REFS));
    as.bind(counted);
    as.mov(EDX, var);
    as.mov(var, EAX);
    releaseObject(EDX);
}

// One reference less on the object in r (nothing for null unless it cannot be null); at the last
// one the runtime frees the object, on a path out of line. EAX is kept.
void Generator::releaseObject(Reg r, bool maybeNull) {
    int back = image.label(), slow = image.label();
    if (maybeNull) {
        as.test(r, r);
        as.jcc(E, back);
    }
    as.dec(at(r, OBJECT_REFS));
    as.jcc(E, slow);
    as.bind(back);
    lastReleases.push_back(LastRelease{r, slow, back});
}

// v = After v, v = Before v: the old object is known to be live, the new one is counted only
// when the walk found one.
void Generator::stepVariable(const Mem &var, int32_t link) {
    int step = image.label(), found = image.label(), release = image.label();
    as.mov(EAX, var);
    checkLive(EAX);
    as.mov(EDX, EAX);
    as.bind(step);
    as.mov(EAX, at(EAX, link));
    as.alu(Alu::Cmp, at(EAX, OBJECT_FIELDS), 0);
    as.jcc(NE, found);
    as.alu(Alu::Cmp, at(EAX, OBJECT_TYPE), 0);
    as.jcc(NE, step);
    as.mov(EAX, 0);
    as.mov(var, EAX);
    as.jmp(release);
    as.bind(found);
    as.inc(at(EAX, OBJECT_REFS));
    as.mov(var, EAX);
    as.bind(release);
    releaseObject(EDX, false);
}

// The out-of-line ends of releaseObject: the count was 1, the runtime's release frees the object.
void Generator::emitLastReleases() {
    for (const LastRelease &l : lastReleases) {
        as.bind(l.slow);
        as.mov(at(l.reg, OBJECT_REFS), 1);
        as.push(EAX);
        as.push(l.reg);
        callRoutine("__kvObjRelease");
        as.dropStack(4);
        as.pop(EAX);
        as.jmp(l.back);
    }
    lastReleases.clear();
}

// Stores the value in EAX (or on the x87 stack) into a variable, field or element.
void Generator::storeValue(const Expr &target) {
    if (target.kind == ExprKind::Var) {
        storeVar(target.var);
        return;
    }
    switch (target.type.base) {
    case BaseType::Int:
        if (isSimpleAddress(target)) {
            as.mov(simpleAddress(target), EAX);
        } else {
            as.push(EAX);
            Mem m = address(target);
            as.pop(EDX);
            as.mov(m, EDX);
        }
        break;
    case BaseType::Float:
        if (isSimpleAddress(target)) {
            as.fstp(simpleAddress(target));
        } else if (!addressHasCalls(target)) {
            as.fstp(address(target));
        } else {
            as.push(EAX);
            as.fstp(at(ESP));
            --fpDepth;
            Mem m = address(target);
            as.pop(EDX);
            as.mov(m, EDX);
            return;
        }
        --fpDepth;
        break;
    default: {
        as.push(EAX);
        Mem m = isSimpleAddress(target) ? simpleAddress(target) : address(target);
        as.lea(EAX, m);
        as.push(EAX);
        callRoutine(target.type.base == BaseType::String ? "__kvStrStore" : "__kvObjStore");
        as.dropStack(8);
        break;
    }
    }
}

// ---------------------------------------------------------------------------------------------
// expressions

void Generator::genValue(const Expr &e) {
    switch (e.type.base) {
    case BaseType::Int:
        genInt(e);
        break;
    case BaseType::Float:
        genFloat(e);
        break;
    case BaseType::String:
        genStr(e);
        break;
    default:
        genObj(e);
        break;
    }
}

void Generator::genInt(const Expr &e) {
    switch (e.kind) {
    case ExprKind::IntLit:
        as.mov(EAX, e.intValue);
        return;
    case ExprKind::Var:
        mov(EAX, intOperand(e));
        return;
    case ExprKind::Field:
    case ExprKind::Element:
        as.mov(EAX, valueAddress(e));
        return;
    case ExprKind::Call:
        genCall(e);
        return;
    case ExprKind::Unary:
        switch (e.unaryOp) {
        case UnaryOp::Neg:
            genInt(*e.operand);
            as.neg(EAX);
            return;
        case UnaryOp::BitNot:
            genInt(*e.operand);
            as.notReg(EAX);
            return;
        case UnaryOp::Plus:
            genInt(*e.operand);
            return;
        case UnaryOp::Not:
            materialise(invert(truthTest(*e.operand)));
            return;
        }
        return;
    case ExprKind::Binary:
        if (isComparison(e.binaryOp)) {
            materialise(genCompare(e));
            return;
        }
        genIntArith(e.binaryOp, *e.left, *e.right);
        return;
    case ExprKind::Convert:
        switch (e.operand->type.base) {
        case BaseType::Float:
            genFloat(*e.operand);
            as.push(EAX);
            as.fistp(at(ESP));
            --fpDepth;
            as.pop(EAX);
            return;
        case BaseType::String:
            genStr(*e.operand);
            as.push(EAX);
            callRoutine("__kvStrToInt");
            as.dropStack(4);
            return;
        default:
            genInt(*e.operand);
            return;
        }
    default:
        assert(false && "not an integer expression");
        as.mov(EAX, 0);
        return;
    }
}

void Generator::genIntArith(BinaryOp op, const Expr &l, const Expr &r) {
    if ((op == BinaryOp::Add || op == BinaryOp::Sub) && l.kind == ExprKind::Var && homeOf(l.var).inRegister &&
        r.kind == ExprKind::IntLit) {
        int32_t d = op == BinaryOp::Add ? r.intValue : static_cast<int32_t>(0u - static_cast<uint32_t>(r.intValue));
        as.lea(EAX, at(homeOf(l.var).reg, d));
        return;
    }
    if (isSimpleInt(r)) {
        genInt(l);
        applyInt(op, intOperand(r));
        return;
    }
    if (isStableInt(l, r)) {
        genInt(r);
        bool commutative = op == BinaryOp::Add || op == BinaryOp::Mul || op == BinaryOp::And ||
                           op == BinaryOp::Or || op == BinaryOp::Xor;
        if (commutative) {
            applyInt(op, intOperand(l));
        } else {
            as.mov(ECX, EAX);
            mov(EAX, intOperand(l));
            applyInt(op, Operand::ofReg(ECX));
        }
        return;
    }
    genInt(l);
    as.push(EAX);
    genInt(r);
    as.mov(ECX, EAX);
    as.pop(EAX);
    applyInt(op, Operand::ofReg(ECX));
}

// EAX = EAX op r.
void Generator::applyInt(BinaryOp op, Operand r) {
    switch (op) {
    case BinaryOp::Add:
        if (r.kind == Operand::Imm && r.imm == 0)
            return;
        alu(Alu::Add, EAX, r);
        return;
    case BinaryOp::Sub:
        if (r.kind == Operand::Imm && r.imm == 0)
            return;
        alu(Alu::Sub, EAX, r);
        return;
    case BinaryOp::And:
        alu(Alu::And, EAX, r);
        return;
    case BinaryOp::Or:
        alu(Alu::Or, EAX, r);
        return;
    case BinaryOp::Xor:
        alu(Alu::Xor, EAX, r);
        return;
    case BinaryOp::Mul:
        if (r.kind == Operand::Imm)
            as.imul(EAX, EAX, r.imm);
        else if (r.kind == Operand::Register)
            as.imul(EAX, r.reg);
        else
            as.imul(EAX, r.mem);
        return;
    case BinaryOp::Div:
    case BinaryOp::Mod:
        if (r.kind == Operand::Imm && r.imm > 0 && (r.imm & (r.imm - 1)) == 0) {
            // A power of two: shifts, with the rounding toward zero that idiv has.
            int k = 0;
            while ((1 << k) != r.imm)
                ++k;
            if (k == 0) {
                if (op == BinaryOp::Mod)
                    as.mov(EAX, 0);
                return;
            }
            as.cdq();
            if (op == BinaryOp::Div) {
                if (k == 1)
                    as.alu(Alu::Sub, EAX, EDX);
                else {
                    as.alu(Alu::And, EDX, r.imm - 1);
                    as.alu(Alu::Add, EAX, EDX);
                }
                as.shift(Shift::Sar, EAX, static_cast<uint8_t>(k));
            } else {
                as.shift(Shift::Shr, EDX, static_cast<uint8_t>(32 - k));
                as.alu(Alu::Add, EAX, EDX);
                as.alu(Alu::And, EAX, r.imm - 1);
                as.alu(Alu::Sub, EAX, EDX);
            }
            return;
        }
        // cdq overwrites EDX: a divisor that needs it (or an immediate) goes through ECX.
        if (r.kind == Operand::Imm || (r.kind == Operand::Memory && r.mem.uses(EDX))) {
            mov(ECX, r);
            r = Operand::ofReg(ECX);
        }
        as.cdq();
        if (r.kind == Operand::Register)
            as.idiv(r.reg);
        else
            as.idiv(r.mem);
        if (op == BinaryOp::Mod)
            as.mov(EAX, EDX);
        return;
    case BinaryOp::Shl:
    case BinaryOp::Shr:
    case BinaryOp::Sar: {
        Shift s = op == BinaryOp::Shl ? Shift::Shl : op == BinaryOp::Shr ? Shift::Shr : Shift::Sar;
        if (r.kind == Operand::Imm) {
            as.shift(s, EAX, static_cast<uint8_t>(r.imm & 31));
        } else {
            mov(ECX, r);
            as.shiftCl(s, EAX);
        }
        return;
    }
    default:
        assert(false && "not an integer operator");
        return;
    }
}

void Generator::genFloat(const Expr &e) {
    switch (e.kind) {
    case ExprKind::FloatLit: {
        uint32_t bits = floatBits(e.floatValue);
        if (bits == 0)
            as.fldz();
        else if (bits == floatBits(1.0f))
            as.fld1();
        else
            as.fld(atLabel(floatLabel(e.floatValue)));
        ++fpDepth;
        return;
    }
    case ExprKind::Var:
        as.fld(homeOf(e.var).mem);
        ++fpDepth;
        return;
    case ExprKind::Field:
    case ExprKind::Element:
        as.fld(valueAddress(e));
        ++fpDepth;
        return;
    case ExprKind::Call:
        genCall(e);
        return;
    case ExprKind::Unary:
        genFloat(*e.operand);
        if (e.unaryOp == UnaryOp::Neg)
            as.fchs();
        return;
    case ExprKind::Binary:
        if (e.binaryOp == BinaryOp::Pow) {
            floatRoutine("__kvFPow", {e.left.get(), e.right.get()});
            return;
        }
        if (e.binaryOp == BinaryOp::Mod) {
            floatRoutine("__kvFMod", {e.left.get(), e.right.get()});
            return;
        }
        genFloatArith(e.binaryOp, *e.left, *e.right);
        return;
    case ExprKind::Convert: {
        const Expr &o = *e.operand;
        if (o.type.base == BaseType::String) {
            genStr(o);
            as.push(EAX);
            callRoutine("__kvStrToFloat");
            as.dropStack(4);
            ++fpDepth;
            return;
        }
        if (o.type.base == BaseType::Float) {
            genFloat(o);
            return;
        }
        if (o.kind == ExprKind::IntLit) {
            Expr lit(ExprKind::FloatLit, o.pos);
            lit.floatValue = static_cast<float>(o.intValue);
            genFloat(lit);
            return;
        }
        if (isSimpleInt(o)) {
            Operand op = intOperand(o);
            if (op.kind == Operand::Memory) {
                as.fild(op.mem);
                ++fpDepth;
                return;
            }
            push(op);
        } else {
            genInt(o);
            as.push(EAX);
        }
        as.fild(at(ESP));
        ++fpDepth;
        as.pop(ECX);
        return;
    }
    default:
        assert(false && "not a float expression");
        as.fldz();
        ++fpDepth;
        return;
    }
}

void Generator::genFloatArith(BinaryOp op, const Expr &l, const Expr &r) {
    FOp f, reversed;
    switch (op) {
    case BinaryOp::Add:
        f = reversed = FOp::Add;
        break;
    case BinaryOp::Sub:
        f = FOp::Sub;
        reversed = FOp::Subr;
        break;
    case BinaryOp::Mul:
        f = reversed = FOp::Mul;
        break;
    default:
        f = FOp::Div;
        reversed = FOp::Divr;
        break;
    }
    bool integer;
    if (isFloatMemory(r)) {
        genFloat(l);
        Mem m = floatMemory(r, integer);
        integer ? as.fiarith(f, m) : as.farith(f, m);
        return;
    }
    if (isStableFloat(l, r)) {
        genFloat(r);
        Mem m = floatMemory(l, integer);
        integer ? as.fiarith(reversed, m) : as.farith(reversed, m);
        return;
    }
    genFloat(l);
    if (!hasCalls(r) && fpDepth < 5) {
        genFloat(r);
        as.farithPop(f, 1);
        --fpDepth;
        return;
    }
    as.push(EAX);
    as.fstp(at(ESP));
    --fpDepth;
    genFloat(r);
    as.farith(reversed, at(ESP));
    as.pop(ECX);
}

// A runtime routine of float arguments and a float result (_kvFPow, _kvFMod, _kvFSgn).
void Generator::floatRoutine(const std::string &routine, const std::vector<const Expr *> &args) {
    int32_t n = static_cast<int32_t>(args.size());
    as.alu(Alu::Sub, ESP, 4 * n);
    for (int32_t i = 0; i < n; ++i) {
        genFloat(*args[static_cast<size_t>(i)]);
        as.fstp(at(ESP, 4 * i));
        --fpDepth;
    }
    callRoutine(routine);
    as.dropStack(4 * n);
    ++fpDepth;
}

void Generator::genStr(const Expr &e) {
    switch (e.kind) {
    case ExprKind::StrLit:
        as.pushAddress(textLabel(e.text));
        callRoutine("__kvStrConst");
        as.dropStack(4);
        return;
    case ExprKind::Var:
        if (e.var == takeVar) {
            // s = s + ...: the text moves out of the variable instead of being copied.
            takeVar = nullptr;
            const Mem &m = homeOf(e.var).mem;
            int done = image.label();
            as.mov(EAX, m);
            as.mov(m, 0);
            as.test(EAX, EAX);
            as.jcc(NE, done);
            as.pushAddress(emptyText);
            callRoutine("__kvStrConst");
            as.dropStack(4);
            as.bind(done);
            return;
        }
        [[fallthrough]];
    case ExprKind::Field:
    case ExprKind::Element: {
        Mem m = e.kind == ExprKind::Var ? homeOf(e.var).mem : valueAddress(e);
        pushAddressOf(m);
        callRoutine("__kvStrLoad");
        as.dropStack(4);
        return;
    }
    case ExprKind::Call:
        genCall(e);
        return;
    case ExprKind::Binary:
        // Concatenation: _kvStrConcat(a, b) appends b to a and gives a back.
        genStr(*e.left);
        as.push(EAX);
        genStr(*e.right);
        as.pop(ECX);
        as.push(EAX);
        as.push(ECX);
        callRoutine("__kvStrConcat");
        as.dropStack(8);
        return;
    case ExprKind::Convert:
        switch (e.operand->type.base) {
        case BaseType::Int:
            pushInt(*e.operand);
            callRoutine("__kvStrFromInt");
            as.dropStack(4);
            return;
        case BaseType::Float:
            pushFloat(*e.operand);
            callRoutine("__kvStrFromFloat");
            as.dropStack(4);
            return;
        case BaseType::Object:
        case BaseType::Null:
            genObj(*e.operand);
            as.push(EAX);
            callRoutine("__kvObjToStr");
            as.dropStack(4);
            return;
        default:
            genStr(*e.operand);
            return;
        }
    default:
        assert(false && "not a string expression");
        return;
    }
}

void Generator::genObj(const Expr &e) {
    switch (e.kind) {
    case ExprKind::NullLit:
        as.mov(EAX, 0);
        return;
    case ExprKind::Convert:
        if (e.operand->type.base == BaseType::Null || e.operand->kind == ExprKind::NullLit)
            as.mov(EAX, 0);
        else
            genObj(*e.operand);
        return;
    case ExprKind::Var:
        as.mov(EAX, homeOf(e.var).mem);
        return;
    case ExprKind::Field:
    case ExprKind::Element:
        as.mov(EAX, valueAddress(e));
        return;
    case ExprKind::Call:
        genCall(e);
        return;
    case ExprKind::New:
        as.pushAddress(typeLabels[static_cast<size_t>(e.type.typeIndex)]);
        callRoutine("__kvObjNew");
        as.dropStack(4);
        return;
    case ExprKind::First:
    case ExprKind::Last:
        // A walk from the type's list sentinel (at the start of its descriptor).
        as.movAddress(EAX, typeLabels[static_cast<size_t>(e.type.typeIndex)]);
        walkList(e.kind == ExprKind::First ? OBJECT_NEXT : OBJECT_PREV);
        return;
    case ExprKind::After:
    case ExprKind::Before:
        genObj(*e.operand);
        checkLive(EAX);
        walkList(e.kind == ExprKind::After ? OBJECT_NEXT : OBJECT_PREV);
        return;
    default:
        assert(false && "not an object expression");
        as.mov(EAX, 0);
        return;
    }
}

void Generator::genCall(const Expr &e) {
    if (e.callee == CalleeKind::Abs || e.callee == CalleeKind::Sgn) {
        const Expr &arg = *e.args[0];
        if (arg.type.base == BaseType::Float) {
            if (e.callee == CalleeKind::Abs) {
                genFloat(arg);
                as.fabs();
            } else {
                floatRoutine("__kvFSgn", {&arg});
            }
            return;
        }
        genInt(arg);
        as.cdq();
        if (e.callee == CalleeKind::Abs) {
            as.alu(Alu::Xor, EAX, EDX);
            as.alu(Alu::Sub, EAX, EDX);
        } else {
            // EDX = -1 or 0; CF = (value != 0); EDX + EDX + CF is -1, 0 or 1.
            as.neg(EAX);
            as.alu(Alu::Adc, EDX, EDX);
            as.mov(EAX, EDX);
        }
        return;
    }

    int32_t n = static_cast<int32_t>(e.args.size());
    bool ordered = std::any_of(e.args.begin(), e.args.end(), [&](const ExprPtr &a) { return hasSideEffects(*a); });
    if (!ordered) {
        for (int32_t i = n - 1; i >= 0; --i)
            pushArg(*e.args[static_cast<size_t>(i)]);
    } else {
        // Arguments with effects are evaluated left to right into the reserved slots.
        as.alu(Alu::Sub, ESP, 4 * n);
        for (int32_t i = 0; i < n; ++i)
            storeArg(*e.args[static_cast<size_t>(i)], at(ESP, 4 * i));
    }
    if (e.callee == CalleeKind::Function)
        callLabel(functionLabels[static_cast<size_t>(e.function->index)]);
    else
        callRoutine(e.command->linkName);
    as.dropStack(4 * n);
    if (e.type.base == BaseType::Float)
        ++fpDepth;
}

void Generator::pushArg(const Expr &e) {
    switch (e.type.base) {
    case BaseType::Int:
        pushInt(e);
        return;
    case BaseType::Float:
        pushFloat(e);
        return;
    case BaseType::String:
        genStr(e);
        as.push(EAX);
        return;
    default:
        if (e.kind == ExprKind::Var) {
            as.push(homeOf(e.var).mem);
        } else if (isNullValue(e)) {
            as.push(0);
        } else {
            genObj(e);
            as.push(EAX);
        }
        return;
    }
}

void Generator::storeArg(const Expr &e, const Mem &slot) {
    if (e.type.base == BaseType::Float) {
        genFloat(e);
        as.fstp(slot);
        --fpDepth;
    } else if (e.kind == ExprKind::IntLit) {
        as.mov(slot, e.intValue);
    } else {
        genValue(e);
        as.mov(slot, EAX);
    }
}

void Generator::pushInt(const Expr &e) {
    if (isSimpleInt(e)) {
        push(intOperand(e));
    } else {
        genInt(e);
        as.push(EAX);
    }
}

void Generator::pushFloat(const Expr &e) {
    if (e.kind == ExprKind::FloatLit) {
        as.push(static_cast<int32_t>(floatBits(e.floatValue)));
    } else if (e.kind == ExprKind::Var) {
        as.push(homeOf(e.var).mem);
    } else if ((e.kind == ExprKind::Field || e.kind == ExprKind::Element) && isSimpleAddress(e)) {
        as.push(simpleAddress(e));
    } else {
        genFloat(e);
        as.push(EAX);
        as.fstp(at(ESP));
        --fpDepth;
    }
}

// ---------------------------------------------------------------------------------------------
// conditions

// Jumps to target when the condition is true (or false), without making a 1 or 0.
void Generator::genCond(const Expr &e, bool jumpIfTrue, int target) {
    if (e.kind == ExprKind::Unary && e.unaryOp == UnaryOp::Not) {
        genCond(*e.operand, !jumpIfTrue, target);
        return;
    }
    if (e.kind == ExprKind::IntLit) {
        if ((e.intValue != 0) == jumpIfTrue)
            as.jmp(target);
        return;
    }
    // And, Or of truth values whose right side can neither fail nor have effects: jumps decide
    // as soon as the left side does, which gives the same result as the bitwise operation.
    auto isTruth = [](const Expr &x) {
        return (x.kind == ExprKind::Binary && isComparison(x.binaryOp)) ||
               (x.kind == ExprKind::Unary && x.unaryOp == UnaryOp::Not);
    };
    std::function<bool(const Expr &)> isPure = [&](const Expr &x) -> bool {
        switch (x.kind) {
        case ExprKind::IntLit:
        case ExprKind::FloatLit:
        case ExprKind::NullLit:
            return true;
        case ExprKind::Var:
            return x.type.base != BaseType::String;
        case ExprKind::Unary:
            return x.operand->type.base != BaseType::String && isPure(*x.operand);
        case ExprKind::Binary:
            if (x.binaryOp == BinaryOp::Div || x.binaryOp == BinaryOp::Mod || x.binaryOp == BinaryOp::Pow ||
                x.operandType.base == BaseType::String)
                return false;
            if (x.operandType.base == BaseType::Object && !isNullValue(*x.left) && !isNullValue(*x.right))
                return false;
            return isPure(*x.left) && isPure(*x.right);
        case ExprKind::Convert:
            return (x.type.base == BaseType::Int || x.type.base == BaseType::Float || x.type.base == BaseType::Object) &&
                   x.operand->type.base != BaseType::String && isPure(*x.operand);
        default:
            return false;
        }
    };
    if (e.kind == ExprKind::Binary && (e.binaryOp == BinaryOp::And || e.binaryOp == BinaryOp::Or) &&
        isTruth(*e.left) && isTruth(*e.right) && isPure(*e.right)) {
        bool isAnd = e.binaryOp == BinaryOp::And;
        if (isAnd != jumpIfTrue) {
            // And, jump if false / Or, jump if true: either side decides alone.
            genCond(*e.left, jumpIfTrue, target);
            genCond(*e.right, jumpIfTrue, target);
        } else {
            int skip = image.label();
            genCond(*e.left, !jumpIfTrue, skip);
            genCond(*e.right, jumpIfTrue, target);
            as.bind(skip);
        }
        return;
    }
    Cond c = truthTest(e);
    as.jcc(jumpIfTrue ? c : invert(c), target);
}

// Sets the flags from a condition; returns the condition code that holds when it is true.
Cond Generator::truthTest(const Expr &e) {
    if (e.kind == ExprKind::Binary && isComparison(e.binaryOp))
        return genCompare(e);
    if (e.kind == ExprKind::Unary && e.unaryOp == UnaryOp::Not)
        return invert(truthTest(*e.operand));
    switch (e.type.base) {
    case BaseType::Int:
        if (isSimpleInt(e)) {
            Operand o = intOperand(e);
            if (o.kind == Operand::Register) {
                as.test(o.reg, o.reg);
                return NE;
            }
            if (o.kind == Operand::Memory) {
                as.alu(Alu::Cmp, o.mem, 0);
                return NE;
            }
        }
        genInt(e);
        as.test(EAX, EAX);
        return NE;
    case BaseType::Float:
        genFloat(e);
        as.fldz();
        as.fucomip(1);
        as.fstpST(0);
        --fpDepth;
        return NE;
    case BaseType::String:
        genStr(e);
        emptyTest();
        return NE;
    default:
        genObj(e);
        liveTest();
        return NE;
    }
}

// EAX = 1 when the condition holds, else 0.
void Generator::materialise(Cond c) {
    as.setcc(c, EAX);
    as.movzxByte(EAX, EAX);
}

// Takes the string in EAX and sets ZF when it was empty.
void Generator::emptyTest() {
    as.push(EAX);
    if (!lenReplaced) {
        callRoutine("_flen");
        as.dropStack(4);
    } else {
        // A program function replaces Len: compare with an empty string instead.
        as.pushAddress(emptyText);
        callRoutine("__kvStrConst");
        as.dropStack(4);
        as.push(EAX);
        callRoutine("__kvStrCompare");
        as.dropStack(8);
    }
    as.test(EAX, EAX);
}

// Sets ZF when the object in EAX is Null or deleted (its fields word is null).
void Generator::liveTest() {
    as.test(EAX, EAX);
    as.cmov(E, EAX, atLabel(nullEntry));
    as.alu(Alu::Cmp, at(EAX, OBJECT_FIELDS), 0);
}

// The fields word of the object in r into r; "Object does not exist" for null or deleted.
void Generator::fieldsOf(Reg r) {
    as.test(r, r);
    as.cmov(E, r, atLabel(nullEntry));
    as.mov(r, at(r, OBJECT_FIELDS));
    as.test(r, r);
    as.jcc(E, nullFailLabel());
}

// From the list entry in EAX, the nearest live object along the link (next or previous), or null
// at the list's sentinel. Deleted objects still linked are stepped over.
void Generator::walkList(int32_t link) {
    int step = image.label(), done = image.label();
    as.bind(step);
    as.mov(EAX, at(EAX, link));
    as.alu(Alu::Cmp, at(EAX, OBJECT_FIELDS), 0);
    as.jcc(NE, done);
    as.alu(Alu::Cmp, at(EAX, OBJECT_TYPE), 0);
    as.jcc(NE, step);
    as.mov(EAX, 0);
    as.bind(done);
}

// "Object does not exist" unless the object in r is live.
void Generator::checkLive(Reg r) {
    as.test(r, r);
    as.cmov(E, r, atLabel(nullEntry));
    as.alu(Alu::Cmp, at(r, OBJECT_FIELDS), 0);
    as.jcc(E, nullFailLabel());
}

Cond Generator::genCompare(const Expr &e) {
    switch (e.operandType.base) {
    case BaseType::Float:
        return floatCompare(e.binaryOp, *e.left, *e.right);
    case BaseType::String:
        return stringCompare(e.binaryOp, *e.left, *e.right);
    case BaseType::Object:
    case BaseType::Null:
        return objectCompare(e.binaryOp, *e.left, *e.right);
    default:
        return intCompare(e.binaryOp, *e.left, *e.right);
    }
}

Cond Generator::intCompare(BinaryOp op, const Expr &l, const Expr &r) {
    Cond c = signedCond(op);
    if (isDirectInt(l) && isDirectInt(r)) {
        Operand a = intOperand(l), b = intOperand(r);
        if (a.kind == Operand::Imm && b.kind != Operand::Imm) {
            std::swap(a, b);
            c = swapped(c);
        }
        if (a.kind == Operand::Register) {
            alu(Alu::Cmp, a.reg, b);
            return c;
        }
        if (a.kind == Operand::Memory && b.kind != Operand::Memory) {
            if (b.kind == Operand::Imm)
                as.alu(Alu::Cmp, a.mem, b.imm);
            else
                as.alu(Alu::Cmp, a.mem, b.reg);
            return c;
        }
    }
    if (isSimpleInt(l) && r.kind == ExprKind::IntLit) {
        Operand a = intOperand(l);
        if (a.kind == Operand::Memory) {
            as.alu(Alu::Cmp, a.mem, r.intValue);
            return c;
        }
    }
    if (isSimpleInt(r)) {
        genInt(l);
        alu(Alu::Cmp, EAX, intOperand(r));
        return c;
    }
    if (isStableInt(l, r)) {
        genInt(r);
        Operand a = intOperand(l);
        if (a.kind == Operand::Register) {
            as.alu(Alu::Cmp, a.reg, EAX);
        } else if (a.kind == Operand::Memory) {
            as.alu(Alu::Cmp, a.mem, EAX);
        } else {
            as.alu(Alu::Cmp, EAX, a.imm);
            c = swapped(c);
        }
        return c;
    }
    genInt(l);
    as.push(EAX);
    genInt(r);
    as.mov(ECX, EAX);
    as.pop(EAX);
    as.alu(Alu::Cmp, EAX, ECX);
    return c;
}

Cond Generator::floatCompare(BinaryOp op, const Expr &l, const Expr &r) {
    Cond c = floatCond(op);
    if (!hasCalls(r) && fpDepth < 5) {
        // ST0 = right, ST1 = left: the flags compare right with left.
        genFloat(l);
        genFloat(r);
        c = swapped(c);
    } else if (isStableFloat(l, r)) {
        genFloat(r);
        genFloat(l);
    } else {
        genFloat(l);
        as.push(EAX);
        as.fstp(at(ESP));
        --fpDepth;
        genFloat(r);
        as.fld(at(ESP));
        ++fpDepth;
        as.pop(ECX);
    }
    as.fucomip(1);
    as.fstpST(0);
    fpDepth -= 2;
    return c;
}

Cond Generator::stringCompare(BinaryOp op, const Expr &l, const Expr &r) {
    if (op == BinaryOp::Eq || op == BinaryOp::Ne) {
        auto isEmpty = [](const Expr &x) { return x.kind == ExprKind::StrLit && x.text.empty(); };
        if (isEmpty(r) || isEmpty(l)) {
            genStr(isEmpty(r) ? l : r);
            emptyTest();
            return op == BinaryOp::Eq ? E : NE;
        }
    }
    genStr(l);
    as.push(EAX);
    genStr(r);
    as.pop(ECX);
    as.push(EAX);
    as.push(ECX);
    callRoutine("__kvStrCompare");
    as.dropStack(8);
    as.test(EAX, EAX);
    return signedCond(op);
}

Cond Generator::objectCompare(BinaryOp op, const Expr &l, const Expr &r) {
    Cond c = op == BinaryOp::Eq ? E : NE;
    if (isNullValue(r) || isNullValue(l)) {
        // Equal to Null: null or deleted.
        genObj(isNullValue(r) ? l : r);
        liveTest();
        return c;
    }
    genObj(l);
    as.push(EAX);
    genObj(r);
    as.push(EAX);
    callRoutine("__kvObjCompare");
    as.dropStack(8);
    as.test(EAX, EAX);
    return c;
}

// ---------------------------------------------------------------------------------------------
// operands and addresses

const Home &Generator::homeOf(const Variable *v) const {
    return homes.at(v);
}

// An integer literal or variable: an operand without any code.
bool Generator::isDirectInt(const Expr &e) const {
    return e.type.base == BaseType::Int && (e.kind == ExprKind::IntLit || e.kind == ExprKind::Var);
}

// A direct operand, or a field or element whose address takes only ECX and EDX.
bool Generator::isSimpleInt(const Expr &e) const {
    if (isDirectInt(e))
        return true;
    return e.type.base == BaseType::Int && (e.kind == ExprKind::Field || e.kind == ExprKind::Element) &&
           isSimpleAddress(e);
}

Operand Generator::intOperand(const Expr &e) {
    if (e.kind == ExprKind::IntLit)
        return Operand::immediate(e.intValue);
    if (e.kind == ExprKind::Var) {
        const Home &h = homeOf(e.var);
        return h.inRegister ? Operand::ofReg(h.reg) : Operand::ofMem(h.mem);
    }
    return Operand::ofMem(simpleAddress(e));
}

// A left operand that the right one cannot change: it may be read after the right is worked out.
bool Generator::isStableInt(const Expr &e, const Expr &other) {
    if (e.kind == ExprKind::IntLit)
        return true;
    if (e.kind != ExprKind::Var)
        return false;
    return e.var->storage != Storage::Global || !hasSideEffects(other);
}

bool Generator::isSimpleAddress(const Expr &e) const {
    switch (e.kind) {
    case ExprKind::Var:
        return !homeOf(e.var).inRegister;
    case ExprKind::Field:
        return e.operand->kind == ExprKind::Var;
    case ExprKind::Element:
        return std::all_of(e.args.begin(), e.args.end(), [&](const ExprPtr &i) { return isDirectInt(*i); });
    default:
        return false;
    }
}

// The value of an index operand into a register.
void Generator::loadIndex(Reg r, const Expr &index) {
    mov(r, intOperand(index));
}

// Fails unless 0 <= index < count (one unsigned comparison).
void Generator::boundsCheck(Operand index, const Mem &count) {
    if (index.kind == Operand::Imm) {
        as.alu(Alu::Cmp, count, index.imm);
        as.jcc(BE, boundsFailLabel());
    } else {
        alu(Alu::Cmp, index.reg, Operand::ofMem(count));
        as.jcc(AE, boundsFailLabel());
    }
}

// The address of a simple variable, field or element, worked out in ECX and EDX only.
Mem Generator::simpleAddress(const Expr &e) {
    switch (e.kind) {
    case ExprKind::Var:
        return homeOf(e.var).mem;
    case ExprKind::Field: {
        // The fields word of the variable's object stays in ECX for the following accesses
        // until ECX changes, a routine is called (only routines store objects or delete them)
        // or control flow joins.
        uint32_t tag = fieldsTag(e.operand->var);
        if (as.known(ECX) != tag) {
            as.mov(ECX, homeOf(e.operand->var).mem);
            fieldsOf(ECX);
            as.setKnown(ECX, tag);
        }
        return at(ECX, 4 * e.fieldIndex);
    }
    default: {
        const ArrayLabels &a = arrayLabels.at(e.array);
        size_t n = e.args.size();
        if (n == 1) {
            Operand i = intOperand(*e.args[0]);
            if (i.kind == Operand::Memory) {
                as.mov(EDX, i.mem);
                i = Operand::ofReg(EDX);
            }
            boundsCheck(i, atLabel(a.counts));
            as.mov(ECX, atLabel(a.descriptor));
            if (i.kind == Operand::Imm)
                return at(ECX, static_cast<int32_t>(static_cast<uint32_t>(i.imm) * 4u));
            return at(ECX, i.reg, 4);
        }
        // EDX = i1 * dims[0] + i2 * dims[1] + ... + i0
        for (size_t k = 1; k < n; ++k) {
            loadIndex(ECX, *e.args[k]);
            boundsCheck(Operand::ofReg(ECX), atLabel(a.counts, static_cast<int32_t>(4 * k)));
            as.imul(ECX, atLabel(a.descriptor, ARRAY_DIMS_AT + static_cast<int32_t>(4 * (k - 1))));
            if (k == 1)
                as.mov(EDX, ECX);
            else
                as.alu(Alu::Add, EDX, ECX);
        }
        Operand i0 = intOperand(*e.args[0]);
        if (i0.kind == Operand::Memory) {
            as.mov(ECX, i0.mem);
            i0 = Operand::ofReg(ECX);
        }
        boundsCheck(i0, atLabel(a.counts));
        alu(Alu::Add, EDX, i0);
        as.mov(ECX, atLabel(a.descriptor));
        return at(ECX, EDX, 4);
    }
    }
}

// The address of any field or element (a memory variable too); may use EAX, ECX, EDX and call.
Mem Generator::address(const Expr &e) {
    if (isSimpleAddress(e))
        return simpleAddress(e);
    if (e.kind == ExprKind::Field) {
        genObj(*e.operand);
        fieldsOf(EAX);
        return at(EAX, 4 * e.fieldIndex);
    }
    assert(e.kind == ExprKind::Element);
    const ArrayLabels &a = arrayLabels.at(e.array);
    size_t n = e.args.size();
    for (size_t k = 0; k < n; ++k) {
        genInt(*e.args[k]);
        boundsCheck(Operand::ofReg(EAX), atLabel(a.counts, static_cast<int32_t>(4 * k)));
        if (k > 0) {
            as.imul(EAX, atLabel(a.descriptor, ARRAY_DIMS_AT + static_cast<int32_t>(4 * (k - 1))));
            as.pop(ECX);
            as.alu(Alu::Add, EAX, ECX);
        }
        if (k + 1 < n)
            as.push(EAX);
    }
    as.mov(ECX, atLabel(a.descriptor));
    return at(ECX, EAX, 4);
}

Mem Generator::valueAddress(const Expr &e) {
    return isSimpleAddress(e) ? simpleAddress(e) : address(e);
}

bool Generator::addressHasCalls(const Expr &e) {
    if (e.kind == ExprKind::Field)
        return hasCalls(*e.operand);
    return std::any_of(e.args.begin(), e.args.end(), [&](const ExprPtr &i) { return hasCalls(*i); });
}

// A float operand that an x87 instruction takes from memory (a single or an integer).
bool Generator::isFloatMemory(const Expr &e) const {
    if (e.type.base != BaseType::Float)
        return false;
    switch (e.kind) {
    case ExprKind::FloatLit:
    case ExprKind::Var:
        return true;
    case ExprKind::Field:
    case ExprKind::Element:
        return isSimpleAddress(e);
    case ExprKind::Convert: {
        const Expr &o = *e.operand;
        if (o.type.base != BaseType::Int)
            return false;
        if (o.kind == ExprKind::IntLit)
            return true;
        if (o.kind == ExprKind::Var)
            return !homeOf(o.var).inRegister;
        return isSimpleInt(o);
    }
    default:
        return false;
    }
}

bool Generator::isStableFloat(const Expr &e, const Expr &other) {
    const Expr *x = &e;
    if (x->kind == ExprKind::Convert && x->operand->type.base == BaseType::Int)
        x = x->operand.get();
    if (x->kind == ExprKind::FloatLit || x->kind == ExprKind::IntLit)
        return true;
    if (x->kind != ExprKind::Var || homeOf(x->var).inRegister)
        return false;
    return x->var->storage != Storage::Global || !hasSideEffects(other);
}

Mem Generator::floatMemory(const Expr &e, bool &integer) {
    integer = false;
    switch (e.kind) {
    case ExprKind::FloatLit:
        return atLabel(floatLabel(e.floatValue));
    case ExprKind::Var:
        return homeOf(e.var).mem;
    case ExprKind::Convert:
        if (e.operand->kind == ExprKind::IntLit)
            return atLabel(floatLabel(static_cast<float>(e.operand->intValue)));
        integer = true;
        return intOperand(*e.operand).mem;
    default:
        return simpleAddress(e);
    }
}

// The register tag for "the fields word of the object that variable v holds".
uint32_t Generator::fieldsTag(const Variable *v) {
    auto it = fieldsTags.find(v);
    if (it != fieldsTags.end())
        return it->second;
    uint32_t tag = static_cast<uint32_t>(fieldsTags.size()) + 1;
    fieldsTags[v] = tag;
    return tag;
}

void Generator::pushAddressOf(const Mem &m) {
    if (m.label >= 0 && m.base == NoReg && m.index == NoReg) {
        as.pushAddress(m.label, m.disp);
        return;
    }
    as.lea(EAX, m);
    as.push(EAX);
}

// ---------------------------------------------------------------------------------------------
// helpers

// Whether working out the expression calls a routine that returns (failed checks aside): the
// x87 stack must be empty then.
bool Generator::hasCalls(const Expr &e) {
    auto it = callsCache.find(&e);
    if (it != callsCache.end())
        return it->second;
    bool calls = false;
    auto any = [&](std::initializer_list<const Expr *> xs) {
        for (const Expr *x : xs)
            if (x && hasCalls(*x))
                return true;
        return false;
    };
    switch (e.kind) {
    case ExprKind::IntLit:
    case ExprKind::FloatLit:
    case ExprKind::NullLit:
        break;
    case ExprKind::StrLit:
    case ExprKind::New:
    case ExprKind::First:
    case ExprKind::Last:
    case ExprKind::After:
    case ExprKind::Before:
        calls = true;
        break;
    case ExprKind::Var:
        calls = e.type.base == BaseType::String;
        break;
    case ExprKind::Call:
        if (e.callee == CalleeKind::Abs || (e.callee == CalleeKind::Sgn && e.type.base == BaseType::Int))
            calls = hasCalls(*e.args[0]);
        else
            calls = true;
        break;
    case ExprKind::Field:
    case ExprKind::Element:
        calls = e.type.base == BaseType::String || addressHasCalls(e);
        break;
    case ExprKind::Unary:
        calls = e.operand->type.base == BaseType::String || hasCalls(*e.operand);
        break;
    case ExprKind::Binary:
        if (e.operandType.base == BaseType::String || e.binaryOp == BinaryOp::Pow ||
            (e.binaryOp == BinaryOp::Mod && e.operandType.base == BaseType::Float))
            calls = true;
        else if (e.operandType.base == BaseType::Object && !isNullValue(*e.left) && !isNullValue(*e.right))
            calls = true;
        else
            calls = any({e.left.get(), e.right.get()});
        break;
    case ExprKind::Convert:
        if ((e.type.base == BaseType::Int || e.type.base == BaseType::Float) &&
            (e.operand->type.base == BaseType::Int || e.operand->type.base == BaseType::Float))
            calls = hasCalls(*e.operand);
        else
            calls = !isNullValue(e);
        break;
    }
    callsCache[&e] = calls;
    return calls;
}

// Whether working out the expression may change what another expression reads: a call of a
// program function or a command, or a new object.
bool Generator::hasSideEffects(const Expr &e) const {
    if (e.kind == ExprKind::New)
        return true;
    if (e.kind == ExprKind::Call && (e.callee == CalleeKind::Function || e.callee == CalleeKind::Command))
        return true;
    for (const Expr *x : {e.operand.get(), e.left.get(), e.right.get()})
        if (x && hasSideEffects(*x))
            return true;
    for (const ExprPtr &a : e.args)
        if (hasSideEffects(*a))
            return true;
    return false;
}

void Generator::callRoutine(const std::string &symbol) {
    assert(fpDepth == 0 && "the x87 stack must be empty at a call");
    as.call(symbol);
}

void Generator::callLabel(int label) {
    assert(fpDepth == 0 && "the x87 stack must be empty at a call");
    as.call(label);
}

void Generator::mov(Reg d, const Operand &o) {
    switch (o.kind) {
    case Operand::Imm:
        as.mov(d, o.imm);
        break;
    case Operand::Register:
        as.mov(d, o.reg);
        break;
    case Operand::Memory:
        as.mov(d, o.mem);
        break;
    }
}

void Generator::alu(Alu op, Reg d, const Operand &o) {
    switch (o.kind) {
    case Operand::Imm:
        as.alu(op, d, o.imm);
        break;
    case Operand::Register:
        as.alu(op, d, o.reg);
        break;
    case Operand::Memory:
        as.alu(op, d, o.mem);
        break;
    }
}

void Generator::push(const Operand &o) {
    switch (o.kind) {
    case Operand::Imm:
        as.push(o.imm);
        break;
    case Operand::Register:
        as.push(o.reg);
        break;
    case Operand::Memory:
        as.push(o.mem);
        break;
    }
}

} // namespace

std::vector<uint8_t> generate(const Program &program, const CodegenOptions &options) {
    Generator g(program, options);
    return g.run();
}

} // namespace kc
