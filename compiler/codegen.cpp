// The code generator: a checked program into i386 code laid out as a ProgramImage. This unit lays
// out the image's constants and writable data, and generates routines, statements and stores;
// expressions.cpp generates expressions (the conventions are in generator.h).
#include "compiler/generator.h"
#include "compiler/lexer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_set>

namespace kc::gen {

namespace {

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

// The reads of variable v in an expression, in the order they appear.
void readsOf(const Expr *e, const Variable *v, std::vector<const Expr *> &out) {
    if (!e)
        return;
    if (e->kind == ExprKind::Var && e->var == v)
        out.push_back(e);
    readsOf(e->operand.get(), v, out);
    readsOf(e->left.get(), v, out);
    readsOf(e->right.get(), v, out);
    for (const ExprPtr &a : e->args)
        readsOf(a.get(), v, out);
}

bool callsFunction(const Expr *e) {
    if (!e)
        return false;
    if (e->kind == ExprKind::Call && e->callee == CalleeKind::Function)
        return true;
    if (callsFunction(e->operand.get()) || callsFunction(e->left.get()) || callsFunction(e->right.get()))
        return true;
    return std::any_of(e->args.begin(), e->args.end(), [](const ExprPtr &a) { return callsFunction(a.get()); });
}

// Where a function's string variable is read for the last time before it is overwritten or the
// function returns: such a read can take the text out of the variable instead of copying it (the
// variable then holds null, which nothing reads any more). A backward walk over the statements
// with the variable's liveness; loops are walked to their fixpoint before anything is marked.
// Functions with labels (Goto) are left alone.
class LastReads {
public:
    LastReads(const Variable *v, std::unordered_set<const Expr *> &takes) : v(v), takes(takes) {
    }

    void function(const Block &body) {
        if (!hasLabels(body))
            block(body, false, false);
    }

private:
    static bool hasLabels(const Block &b) {
        for (const StmtPtr &s : b) {
            if (s->kind == StmtKind::Label || s->kind == StmtKind::Goto || s->kind == StmtKind::Gosub)
                return true;
            if (hasLabels(s->body) || hasLabels(s->elseBody))
                return true;
            for (const Case &c : s->cases)
                if (hasLabels(c.body))
                    return true;
        }
        return false;
    }

    // The reads of v in the expressions that a statement evaluates itself (not in its bodies).
    std::vector<const Expr *> ownReads(const Stmt &s) const {
        std::vector<const Expr *> r;
        readsOf(s.expr.get(), v, r);
        readsOf(s.limit.get(), v, r);
        readsOf(s.step.get(), v, r);
        if (s.target && s.target->kind != ExprKind::Var)
            readsOf(s.target.get(), v, r);
        for (const ExprPtr &a : s.args)
            readsOf(a.get(), v, r);
        for (const ExprPtr &t : s.targets)
            if (t->kind != ExprKind::Var)
                readsOf(t.get(), v, r);
        for (const Case &c : s.cases)
            for (const ExprPtr &x : c.values)
                readsOf(x.get(), v, r);
        return r;
    }

    // A statement's only read of v may take the text when v is dead right after it.
    void lastRead(const std::vector<const Expr *> &reads, bool liveAfter) {
        if (marking && reads.size() == 1 && !liveAfter)
            takes.insert(reads[0]);
    }

    // Whether v is live before the block, given its liveness after it and where an Exit goes.
    bool block(const Block &b, bool liveOut, bool exitLive) {
        bool live = liveOut;
        for (auto it = b.rbegin(); it != b.rend(); ++it)
            live = stmt(**it, live, exitLive);
        return live;
    }

    // A loop: its liveness at the head is the least fixpoint of `walk` (walked without marking),
    // then one more walk marks with it.
    template <typename F>
    bool loop(F walk) {
        bool saved = marking;
        marking = false;
        bool head = false;
        for (bool next = walk(head); next != head; next = walk(head))
            head = next;
        marking = saved;
        return walk(head);
    }

    // A statement's liveness depends only on what follows it; walks that mark nothing are
    // remembered, so that nested loops cost no more than one walk each.
    bool stmt(const Stmt &s, bool liveOut, bool exitLive) {
        if (marking)
            return walkStmt(s, liveOut, exitLive);
        auto key = std::make_tuple(&s, liveOut, exitLive);
        auto it = known.find(key);
        if (it != known.end())
            return it->second;
        bool live = walkStmt(s, liveOut, exitLive);
        known[key] = live;
        return live;
    }

    bool walkStmt(const Stmt &s, bool liveOut, bool exitLive) {
        std::vector<const Expr *> reads = ownReads(s);
        bool readsHere = !reads.empty();
        switch (s.kind) {
        case StmtKind::Assign:
        case StmtKind::Read: {
            bool writes = s.target && s.target->kind == ExprKind::Var && s.target->var == v;
            for (const ExprPtr &t : s.targets)
                writes = writes || (t->kind == ExprKind::Var && t->var == v);
            if (s.kind == StmtKind::Assign)
                lastRead(reads, !writes && liveOut);
            return readsHere || (liveOut && !writes);
        }
        case StmtKind::Local:
        case StmtKind::Global: {
            bool live = liveOut;
            for (auto d = s.decls.rbegin(); d != s.decls.rend(); ++d) {
                if (!d->init)
                    continue;
                std::vector<const Expr *> r;
                readsOf(d->init.get(), v, r);
                bool writes = d->var == v;
                lastRead(r, !writes && live);
                live = !r.empty() || (live && !writes);
            }
            return live;
        }
        case StmtKind::Return:
            lastRead(reads, false);
            return readsHere;
        case StmtKind::End:
            return false;
        case StmtKind::Exit:
            return exitLive;
        case StmtKind::If: {
            bool thenLive = block(s.body, liveOut, exitLive);
            bool elseLive = block(s.elseBody, liveOut, exitLive);
            lastRead(reads, thenLive || elseLive);
            return readsHere || thenLive || elseLive;
        }
        case StmtKind::While:
            // head: before the condition; after it, the body or the way out.
            return loop([&](bool head) {
                bool afterTest = block(s.body, head, liveOut) || liveOut;
                lastRead(reads, afterTest);
                return readsHere || afterTest;
            });
        case StmtKind::Repeat:
            // head: before the body; after the condition, the head again or the way out.
            return loop([&](bool head) {
                bool afterTest = s.expr ? head || liveOut : head;
                lastRead(reads, afterTest);
                return block(s.body, readsHere || afterTest, liveOut);
            });
        case StmtKind::For:
        case StmtKind::ForEach: {
            // head: before the body; after it, the test leads to the head again or the way out.
            bool head = loop([&](bool h) { return block(s.body, h || liveOut, liveOut); });
            bool afterStart = head || liveOut;
            lastRead(reads, afterStart);
            return readsHere || afterStart;
        }
        case StmtKind::Select: {
            bool live = s.hasDefault ? block(s.elseBody, liveOut, exitLive) : liveOut;
            for (const Case &c : s.cases)
                live = block(c.body, liveOut, exitLive) || live;
            return readsHere || live;
        }
        default:
            lastRead(reads, liveOut);
            return readsHere || liveOut;
        }
    }

    const Variable *v;
    std::unordered_set<const Expr *> &takes;
    bool marking = true;
    std::map<std::tuple<const Stmt *, bool, bool>, bool> known;
};

} // namespace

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
    return constantLabel(floatBits(f));
}

int Generator::intLabel(int32_t v) {
    return constantLabel(static_cast<uint32_t>(v));
}

// A word of the constants holding the value (each value once).
int Generator::constantLabel(uint32_t bits) {
    auto it = constants.find(bits);
    if (it != constants.end())
        return it->second;
    Bytes &c = image.section(Section::Const);
    c.align(4);
    int l = image.label();
    image.bindHere(l, Section::Const);
    c.u32(bits);
    constants[bits] = l;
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
    if (options.debugHooks)
        frameWord = dataWord();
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
    std::vector<uint8_t> out = image.finish();
    if (debugTables && options.debugHooks)
        fillDebugTables();
    return out;
}

namespace {

DebugType debugType(const Type &t) {
    switch (t.base) {
    case BaseType::Float:
        return {DebugType::Float};
    case BaseType::String:
        return {DebugType::String};
    case BaseType::Object:
        return {DebugType::Object, t.typeIndex};
    default:
        return {DebugType::Int};
    }
}

} // namespace

// Everything but the hooked lines and the functions' variables, which are recorded as the code
// is generated: those need the image's final layout.
void Generator::fillDebugTables() {
    DebugTables &t = *debugTables;
    auto offset = [&](int label) { return image.sectionStart(image.sectionOf(label)) + image.offsetOf(label); };
    auto variables = [&](const std::vector<std::unique_ptr<Variable>> &vars, std::vector<DebugVariable> &out) {
        for (const auto &v : vars)
            out.push_back({v->name, debugType(v->type), static_cast<int32_t>(offset(homes.at(v.get()).mem.label))});
    };
    variables(program.globals, t.globals);
    variables(program.mainVariables, t.mainVariables);
    for (const auto &a : program.arrays) {
        const ArrayLabels &l = arrayLabels.at(a.get());
        t.arrays.push_back({a->name, debugType(a->element), a->dims, offset(l.descriptor), offset(l.counts)});
    }
    for (const auto &type : program.types) {
        DebugRecord r{type->name, {}};
        for (const FieldDecl &f : type->fields)
            r.fields.push_back({f.name.name, debugType(f.type)});
        t.records.push_back(std::move(r));
    }
    t.frameWord = offset(frameWord);
    for (std::vector<int> &lines : t.lines) {
        std::sort(lines.begin(), lines.end());
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    }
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
    unusedVariables.clear();
    for (const Variable *v : candidates) {
        if (weight[v] == 0)
            unusedVariables.insert(v);
        else if (v->type.base == BaseType::Int)
            ints.push_back(v);
    }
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

// Gives each call of a program function with an object result a word to hold that result in.
void Generator::findHeldResults(const Block &body, const std::function<Mem()> &slot) {
    heldResults.clear();
    heldResultOf.clear();
    visitBlock(
        body, 0,
        [&](const Expr &e, int) {
            if (e.kind == ExprKind::Call && e.callee == CalleeKind::Function && e.type.base == BaseType::Object) {
                heldResults.push_back(slot());
                heldResultOf[&e] = heldResults.back();
            }
        },
        [](const Variable *, int) {});
}

// A function gives its object result with a reference of its own (taken before its locals let
// go of theirs): the call's word takes it over, and the object it held before is released.
void Generator::holdResult(const Expr &call) {
    const Mem slot = heldResultOf.at(&call);
    as.mov(EDX, slot);
    as.mov(slot, EAX);
    releaseObject(EDX);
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
    findHeldResults(program.main, [&] { return atLabel(dataWord()); });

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
    takeReads.clear();
    for (const Variable *v : vars)
        if (v->type.base == BaseType::String)
            LastReads(v, takeReads).function(f.body);
    assignHomes(f.body, vars, [&](const Variable *v) {
        if (v->storage == Storage::Param)
            return at(EBP, 8 + 4 * v->index);
        frameBytes += 4;
        return at(EBP, -frameBytes);
    });
    findHeldResults(f.body, [&] {
        frameBytes += 4;
        return at(EBP, -frameBytes);
    });

    // Unused locals are never touched (parameters arrive with a value and are released).
    auto untouched = [&](const Variable *v) { return v->storage != Storage::Param && unusedVariables.count(v); };
    if (debugTables && options.debugHooks) {
        if (debugTables->locals.size() <= static_cast<size_t>(f.index))
            debugTables->locals.resize(static_cast<size_t>(f.index) + 1);
        for (const Variable *v : vars)
            debugTables->locals[static_cast<size_t>(f.index)].push_back(
                {v->name, debugType(v->type), homes.at(v).mem.disp, !untouched(v)});
    }
    std::vector<const Variable *> owned;
    for (const auto &v : f.variables)
        if ((v->type.base == BaseType::String || v->type.base == BaseType::Object) && !untouched(v.get()))
            owned.push_back(v.get());
    // Nothing to release and no hook: every Return leaves the function where it stands.
    plainExit = owned.empty() && heldResults.empty() && !options.debugHooks;
    savedRegisters = usedRegisters();

    // An accumulating function (see tailCall) keeps its accumulator in a free register if it can.
    restartLabel = -1;
    bool accumulates = plainExit && f.result.base == BaseType::Int && hasTailCall(f.body);
    if (accumulates) {
        restartLabel = image.label();
        accumulator = Operand::ofMem(Mem{});
        for (Reg r : {EBX, ESI, EDI})
            if (std::find(savedRegisters.begin(), savedRegisters.end(), r) == savedRegisters.end()) {
                accumulator = Operand::ofReg(r);
                savedRegisters.push_back(r);
                break;
            }
    }
    // Without words of its own in memory, a function needs no frame: its registers are pushed
    // and its parameters loaded from where the stack pointer then stands.
    frameless = plainExit && !needsSlots(f.body) && (!accumulates || accumulator.kind == Operand::Register) &&
                std::all_of(f.variables.begin(), f.variables.end(), [&](const auto &v) {
                    return homes.at(v.get()).inRegister || unusedVariables.count(v.get());
                });
    uint32_t frameField = 0;
    if (!frameless) {
        as.push(EBP);
        as.mov(EBP, ESP);
        frameField = as.reserveFrame();
    }
    for (Reg r : savedRegisters)
        as.push(r);
    if (accumulates) {
        if (accumulator.kind == Operand::Memory)
            accumulator = Operand::ofMem(hiddenSlot());
        if (accumulator.kind == Operand::Register)
            as.mov(accumulator.reg, 0);
        else
            as.mov(accumulator.mem, 0);
    }

    // Parameters kept in registers are loaded; locals start at their defaults, also when a
    // Return of an accumulating function starts the function again.
    int32_t firstParam = frameless ? 4 + 4 * static_cast<int32_t>(savedRegisters.size()) : 8;
    Reg frame = frameless ? ESP : EBP;
    for (const auto &v : f.variables) {
        const Home &h = homes.at(v.get());
        if (v->storage == Storage::Param && h.inRegister)
            as.mov(h.reg, at(frame, firstParam + 4 * v->index));
    }
    if (restartLabel >= 0)
        as.bind(restartLabel);
    bool zero = false;
    auto zeroWord = [&](const Mem &m) {
        if (!zero)
            as.mov(EAX, 0);
        zero = true;
        as.mov(m, EAX);
    };
    for (const auto &v : f.variables) {
        const Home &h = homes.at(v.get());
        if (v->storage == Storage::Param || untouched(v.get()))
            continue;
        if (h.inRegister)
            as.mov(h.reg, 0);
        else
            zeroWord(h.mem);
    }
    for (const Mem &held : heldResults)
        zeroWord(held);
    // An object parameter arrives borrowed: the function takes its own reference.
    for (const auto &v : f.variables) {
        if (v->storage != Storage::Param || v->type.base != BaseType::Object)
            continue;
        int none = image.label();
        as.mov(EAX, homes.at(v.get()).mem);
        as.test(EAX, EAX);
        as.jcc(E, none);
        as.inc(at(EAX, OBJECT_REFS));
        as.bindForward(none);
    }
    if (options.debugHooks) {
        as.mov(atLabel(frameWord), EBP);
        as.push(f.pos.line);
        as.push(f.pos.file);
        as.push(f.index);
        callRoutine("__kvDebugEnter");
        as.dropStack(12);
    }

    genBlock(f.body);
    defaultResult(f.result);
    if (restartLabel >= 0)
        alu(Alu::Add, EAX, accumulator);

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
            releaseString(homes.at(v).mem);
        }
        for (const Mem &held : heldResults) {
            as.mov(EDX, held);
            releaseObject(EDX);
        }
        if (options.debugHooks)
            callRoutine("__kvDebugLeave");
        as.pop(EAX);
    }
    if (f.result.base == BaseType::Float)
        as.movd(XMM0, EAX);
    leaveFunction();
    if (frameless) {
        // Nothing in memory: the words given to unused variables are never used.
    } else if (frameBytes > 0) {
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
        as.call("__kvNullObjEx");
    }
    if (boundsFail >= 0) {
        as.bind(boundsFail);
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
    assert(!frameless);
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
    if (debugTables && pos.file >= 0) {
        if (debugTables->lines.size() <= static_cast<size_t>(pos.file))
            debugTables->lines.resize(static_cast<size_t>(pos.file) + 1);
        debugTables->lines[static_cast<size_t>(pos.file)].push_back(pos.line);
    }
    as.push(pos.line);
    as.push(pos.file);
    callRoutine("__kvDebugStmt");
    as.dropStack(8);
}

void Generator::genStmt(const Stmt &s) {
    assert(fpDepth == 0);
    genStmtItself(s);
    // The objects that the statement's calls gave are let go once it is done (a statement with a
    // body keeps them until its calls come round again or the routine ends).
    bool simple = s.kind == StmtKind::ExprStmt || s.kind == StmtKind::Assign || s.kind == StmtKind::Local ||
                  s.kind == StmtKind::Global || s.kind == StmtKind::Delete || s.kind == StmtKind::Insert ||
                  s.kind == StmtKind::Dim;
    if (!simple || heldResultOf.empty())
        return;
    auto release = [&](const Expr &e, int) {
        auto it = heldResultOf.find(&e);
        if (it == heldResultOf.end())
            return;
        as.mov(EDX, it->second);
        as.mov(it->second, 0);
        releaseObject(EDX);
    };
    visitExpr(s.expr.get(), 0, release);
    visitExpr(s.target.get(), 0, release);
    for (const ExprPtr &a : s.args)
        visitExpr(a.get(), 0, release);
    for (const Decl &d : s.decls)
        visitExpr(d.init.get(), 0, release);
}

void Generator::genStmtItself(const Stmt &s) {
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
    as.bindForward(elseLabel);
    genBlock(s.elseBody);
    as.bindForward(end);
}

void Generator::genWhile(const Stmt &s) {
    int top = image.label(), test = image.label(), end = image.label();
    as.jmp(test);
    as.bind(top);
    loopEnds.push_back(end);
    genBlock(s.body);
    loopEnds.pop_back();
    as.bindForward(test);
    if (options.debugHooks)
        debugStmt(s.pos);
    genCond(*s.expr, true, top);
    as.bindForward(end);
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
    as.bindForward(end);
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
            as.movss(limit, XMM0);
            --fpDepth;
        }
        // Going up the loop goes on while limit >= variable, going down while variable >= limit:
        // "below" is set when that fails or either is a NaN.
        bool up = step >= 0;
        auto test = [&] {
            as.movss(XMM0, up ? limit : h.mem);
            as.ucomiss(XMM0, up ? h.mem : limit);
        };
        test();
        as.jcc(B, end);
        as.bind(top);
        loopEnds.push_back(end);
        genBlock(s.body);
        loopEnds.pop_back();
        as.movss(XMM0, h.mem);
        as.sse(SseOp::Add, XMM0, atLabel(floatLabel(step)));
        as.movss(h.mem, XMM0);
        test();
        as.jcc(AE, top);
        as.bindForward(end);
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
    // A step that wraps round has gone past every limit; with a constant limit that the step
    // cannot carry the variable past without leaving the range, no wrap is possible.
    bool canWrap = limit.kind != Operand::Imm || (up ? limit.imm > INT32_MAX - step : limit.imm < INT32_MIN - step);
    if (canWrap)
        as.jcc(O, end);
    compare();
    as.jcc(up ? LE : GE, top);
    as.bindForward(end);
}

void Generator::genForEach(const Stmt &s) {
    const Variable *v = s.target->var;
    const Mem &var = homeOf(v).mem;
    int top = image.label(), end = image.label();
    // The loop variable holds a reference to the current object, so that the walk can go on from
    // it even when the body deletes it.
    as.movAddress(EAX, typeLabels[static_cast<size_t>(s.typeIndex)]);
    walkList(OBJECT_NEXT);
    storeObject(var);
    as.test(EAX, EAX);
    as.jcc(E, end);
    // Every way into the body brings the new object's fields word in ECX (the walk gives live
    // objects only), ready for the body's first field accesses.
    as.mov(ECX, at(EAX, OBJECT_FIELDS));
    as.bind(top);
    as.setKnown(ECX, fieldsTag(v));
    loopEnds.push_back(end);
    genBlock(s.body);
    loopEnds.pop_back();
    // The next object: the old one is released after the step, so that a deleted current object
    // stays linked until then. A body that set the variable to Null (itself, in a Gosub, in a
    // function for a global) ends the walk.
    int step = image.label(), found = image.label(), last = image.label();
    as.forgetAll(); // the variable changes
    as.mov(EAX, var);
    if (mayChange(s.body, v)) {
        as.test(EAX, EAX);
        as.jcc(E, end);
    }
    as.mov(EDX, EAX);
    as.bind(step);
    as.mov(EAX, at(EAX, OBJECT_NEXT));
    as.alu(Alu::Cmp, at(EAX, OBJECT_FIELDS), 0);
    as.jcc(NE, found);
    as.alu(Alu::Cmp, at(EAX, OBJECT_TYPE), 0);
    as.jcc(NE, step);
    as.mov(var, 0);
    as.jmp(last);
    as.bindForward(found);
    as.inc(at(EAX, OBJECT_REFS));
    as.mov(var, EAX);
    as.mov(ECX, at(EAX, OBJECT_FIELDS));
    as.dec(at(EDX, OBJECT_REFS));
    as.jcc(NE, top);
    as.mov(at(EDX, OBJECT_REFS), 1);
    as.push(EDX);
    callRoutine("__kvObjRelease");
    as.dropStack(4);
    as.mov(ECX, var);
    as.mov(ECX, at(ECX, OBJECT_FIELDS));
    as.jmp(top);
    as.bindForward(last);
    releaseObject(EDX, false);
    as.bindForward(end);
}

// Whether running the block may change the variable: a global may be changed by any function; any
// other variable when a statement of the block stores into it, or when control leaves the block
// and comes back (Gosub) or arrives from elsewhere (a label in the block).
bool Generator::mayChange(const Block &block, const Variable *v) const {
    if (v->storage == Storage::Global)
        return true;
    bool found = false;
    auto isV = [&](const Expr *e) { return e && e->kind == ExprKind::Var && e->var == v; };
    std::function<void(const Block &)> walk = [&](const Block &b) {
        for (const StmtPtr &sp : b) {
            const Stmt &st = *sp;
            if (st.kind == StmtKind::Gosub || st.kind == StmtKind::Label || isV(st.target.get()))
                found = true;
            for (const ExprPtr &t : st.targets)
                if (isV(t.get()))
                    found = true;
            for (const Decl &d : st.decls)
                if (d.var == v)
                    found = true;
            walk(st.body);
            walk(st.elseBody);
            for (const Case &c : st.cases)
                walk(c.body);
        }
    };
    walk(block);
    return found;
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
            as.movss(selector.mem, XMM0);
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
                as.ucomiss(XMM0, selector.mem);
                as.orderedEqualFlags();
                --fpDepth;
                as.jcc(NP, bodies[k]);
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
        as.bindForward(bodies[k]);
        if (type == BaseType::String)
            releaseString(selector.mem);
        genBlock(s.cases[k].body);
    }
    as.bindForward(end);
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
    if (restartLabel >= 0 && s.expr && tailCall(*s.expr)) {
        accumulateAndRestart(*s.expr);
        return;
    }
    if (!s.expr) {
        defaultResult(function->result);
        if (isFloat && plainExit)
            as.xorps(XMM0, XMM0);
    } else if (isFloat) {
        // Straight out in XMM0, or its bits in EAX while the locals are released.
        genFloat(*s.expr);
        --fpDepth;
        if (!plainExit)
            as.movd(EAX, XMM0);
    } else {
        genValue(*s.expr);
        if (function->result.base == BaseType::Object) {
            // The caller's reference, taken before the locals release theirs.
            int none = image.label();
            as.test(EAX, EAX);
            as.jcc(E, none);
            as.inc(at(EAX, OBJECT_REFS));
            as.bindForward(none);
        }
    }
    if (restartLabel >= 0)
        alu(Alu::Add, EAX, accumulator);
    if (plainExit)
        leaveFunction();
    else
        as.jmp(exitLabel);
}

// An accumulating function: Return f(args) or Return x + f(args), with f the function itself,
// where x is worked out first (or can be, as it reads only what the call cannot change), runs
// as a loop: x is added to a hidden accumulator that every other Return adds to its result, and
// the arguments become the parameters of the next round. Integer addition wraps, so the order
// of the additions does not matter. Only functions with nothing to release and no hooks.
const Expr *Generator::tailCall(const Expr &e) const {
    auto self = [&](const Expr *x) {
        return x->kind == ExprKind::Call && x->callee == CalleeKind::Function && x->function == function;
    };
    if (self(&e))
        return &e;
    if (e.kind != ExprKind::Binary || e.binaryOp != BinaryOp::Add || e.type.base != BaseType::Int)
        return nullptr;
    if (self(e.right.get()))
        return e.right.get();
    if (self(e.left.get()) && isPureLocal(*e.right))
        return e.left.get();
    return nullptr;
}

bool Generator::hasTailCall(const Block &b) const {
    for (const StmtPtr &s : b) {
        if (s->kind == StmtKind::Return && s->expr && tailCall(*s->expr))
            return true;
        if (hasTailCall(s->body) || hasTailCall(s->elseBody))
            return true;
        for (const Case &c : s->cases)
            if (hasTailCall(c.body))
                return true;
    }
    return false;
}

// An integer expression that neither fails nor calls and reads no global: a call of the function
// cannot change its value.
bool Generator::isPureLocal(const Expr &e) const {
    switch (e.kind) {
    case ExprKind::IntLit:
        return true;
    case ExprKind::Var:
        return e.type.base == BaseType::Int && e.var->storage != Storage::Global;
    case ExprKind::Unary:
        return e.unaryOp != UnaryOp::Not && isPureLocal(*e.operand);
    case ExprKind::Binary:
        return e.operandType.base == BaseType::Int && e.binaryOp != BinaryOp::Div && e.binaryOp != BinaryOp::Mod &&
               isPureLocal(*e.left) && isPureLocal(*e.right);
    default:
        return false;
    }
}

void Generator::accumulateAndRestart(const Expr &e) {
    const Expr *call = tailCall(e);
    if (call != &e) {
        genInt(call == e.right.get() ? *e.left : *e.right);
        storeAccumulator();
    }
    // The arguments, worked out in order, then stored into the parameters. A parameter the
    // function never reads has no home of its own (a frameless function has no frame to put it
    // in): its argument is worked out for its effects only.
    auto unused = [&](size_t i) { return unusedVariables.count(function->variables[i].get()) > 0; };
    if (call->args.size() == 1) {
        if (!unused(0)) {
            assignVar(function->variables[0].get(), *call->args[0]);
        } else {
            genValue(*call->args[0]);
            if (call->args[0]->type.base == BaseType::Float)
                --fpDepth;
        }
        as.jmp(restartLabel);
        return;
    }
    for (const ExprPtr &a : call->args) {
        genValue(*a);
        as.push(EAX);
        if (a->type.base == BaseType::Float) {
            as.movss(at(ESP), XMM0);
            --fpDepth;
        }
    }
    for (size_t i = call->args.size(); i-- > 0;) {
        const Home &h = homeOf(function->variables[i].get());
        if (unused(i)) {
            as.pop(EAX);
        } else if (h.inRegister) {
            as.pop(h.reg);
        } else {
            as.pop(EAX);
            as.mov(h.mem, EAX);
        }
    }
    as.jmp(restartLabel);
}

// The end of a function's frame: the registers it saved, its frame, back to the caller.
void Generator::leaveFunction() {
    for (auto it = savedRegisters.rbegin(); it != savedRegisters.rend(); ++it)
        as.pop(*it);
    if (!frameless)
        as.leave();
    as.ret();
}

// Adds EAX to the accumulator.
void Generator::storeAccumulator() {
    if (accumulator.kind == Operand::Register)
        as.alu(Alu::Add, accumulator.reg, EAX);
    else
        as.alu(Alu::Add, accumulator.mem, EAX);
}

// Whether a statement of the block needs a hidden word (a For limit, a Select selector).
bool Generator::needsSlots(const Block &b) const {
    for (const StmtPtr &s : b) {
        if (s->kind == StmtKind::For && s->limit->kind != ExprKind::IntLit && s->limit->kind != ExprKind::FloatLit)
            return true;
        if (s->kind == StmtKind::Select) {
            const Expr &sel = *s->expr;
            bool inPlace =
                sel.type.base == BaseType::Int &&
                (sel.kind == ExprKind::IntLit || (sel.kind == ExprKind::Var && sel.var->storage != Storage::Global));
            if (!inPlace)
                return true;
        }
        if (needsSlots(s->body) || needsSlots(s->elseBody))
            return true;
        for (const Case &c : s->cases)
            if (needsSlots(c.body))
                return true;
    }
    return false;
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
            floatResult(0);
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
        if ((value.kind == ExprKind::After || value.kind == ExprKind::Before) && value.operand->kind == ExprKind::Var &&
            value.operand->var == v) {
            stepVariable(v, value.kind == ExprKind::After ? OBJECT_NEXT : OBJECT_PREV);
            return;
        }
        genObj(value);
        if (value.kind == ExprKind::New) {
            // A new object is never null.
            as.forgetAll();
            as.inc(at(EAX, OBJECT_REFS));
            as.mov(EDX, h.mem);
            as.mov(h.mem, EAX);
            releaseObject(EDX);
            return;
        }
        storeVar(v);
        return;
    case BaseType::String: {
        // v = f(v): the one read of v can take the text out of the variable instead of copying
        // it, as the store replaces it right after. A program function could read a global.
        std::vector<const Expr *> reads;
        readsOf(&value, v, reads);
        bool take = reads.size() == 1 && (v->storage != Storage::Global || !callsFunction(&value));
        if (take)
            takeReads.insert(reads[0]);
        genStr(value);
        if (take)
            takeReads.erase(reads[0]);
        storeVar(v);
        return;
    }
    default:
        genValue(value);
        storeVar(v);
        return;
    }
}

// Stores the value in EAX (or the top float) into a variable.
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
        as.movss(h.mem, topFloat());
        --fpDepth;
        break;
    case BaseType::String: {
        // As _kvStrStore: the old text is released (a call only when there is one).
        int done = image.label();
        as.mov(EDX, h.mem);
        as.mov(h.mem, EAX);
        as.test(EDX, EDX);
        as.jcc(E, done);
        as.push(EDX);
        callRoutine("__kvStrRelease");
        as.dropStack(4);
        as.bindForward(done);
        break;
    }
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
    as.bindForward(counted);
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
    as.bindForward(back);
    // The out-of-line end comes back here after a call.
    as.setKnown(ECX, 0);
    as.setKnown(EDX, 0);
    lastReleases.push_back(LastRelease{r, slow, back});
}

// v = After v, v = Before v: the old object is known to be live, the new one is counted only
// when the walk found one.
void Generator::stepVariable(const Variable *v, int32_t link) {
    const Mem &var = homeOf(v).mem;
    int step = image.label(), found = image.label(), release = image.label();
    // A fields word of the variable's object still in ECX shows that the object is live.
    bool live = as.known(ECX) == fieldsTag(v);
    as.mov(EAX, var);
    if (!live)
        checkLive(EAX);
    as.forgetAll(); // the variable changes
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
    as.bindForward(found);
    as.inc(at(EAX, OBJECT_REFS));
    as.mov(var, EAX);
    as.bindForward(release);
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
        as.jmpBack(l.back);
    }
    lastReleases.clear();
}

// Stores the value in EAX (or the top float) into a variable, field or element.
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
            as.movss(simpleAddress(target), topFloat());
        } else if (!addressHasCalls(target)) {
            as.movss(address(target), topFloat());
        } else {
            as.push(EAX);
            as.movss(at(ESP), topFloat());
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

} // namespace kc::gen

namespace kc {

std::vector<uint8_t> generate(const Program &program, const CodegenOptions &options, DebugTables *tables) {
    gen::Generator g(program, options);
    g.debugTables = tables;
    return g.run();
}

} // namespace kc
