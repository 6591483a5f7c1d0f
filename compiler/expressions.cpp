// The code generator's expressions: values into EAX or the XMM value stack, conditions into
// jumps, and the operands and addresses of variables, fields and elements.
#include "compiler/commands.h"
#include "compiler/generator.h"

#include <algorithm>
#include <cassert>
#include <functional>

namespace kc::gen {

namespace {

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

} // namespace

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
            as.cvtss2si(EAX, topFloat());
            --fpDepth;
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
        bool commutative = op == BinaryOp::Add || op == BinaryOp::Mul || op == BinaryOp::And || op == BinaryOp::Or ||
                           op == BinaryOp::Xor;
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
    case BinaryOp::Mod: {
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
        // Division by -1 wraps as negation does (idiv faults on -2147483648 / -1), and its
        // remainder is 0.
        if (r.kind == Operand::Imm && r.imm == -1) {
            if (op == BinaryOp::Div)
                as.neg(EAX);
            else
                as.mov(EAX, 0);
            return;
        }
        // idiv takes no immediate: a constant divisor is read from the constants. cdq overwrites
        // EDX: a divisor whose address needs it goes through ECX.
        int done = -1;
        if (r.kind == Operand::Imm) {
            r = Operand::ofMem(atLabel(intLabel(r.imm)));
        } else {
            if (r.kind == Operand::Memory && r.mem.uses(EDX)) {
                mov(ECX, r);
                r = Operand::ofReg(ECX);
            }
            int divide = image.label();
            done = image.label();
            if (r.kind == Operand::Register)
                as.alu(Alu::Cmp, r.reg, -1);
            else
                as.alu(Alu::Cmp, r.mem, -1);
            as.jcc(NE, divide);
            if (op == BinaryOp::Div)
                as.neg(EAX);
            else
                as.mov(EAX, 0);
            as.jmp(done);
            as.bindForward(divide);
        }
        as.cdq();
        if (r.kind == Operand::Register)
            as.idiv(r.reg);
        else
            as.idiv(r.mem);
        if (op == BinaryOp::Mod)
            as.mov(EAX, EDX);
        if (done >= 0)
            as.bindForward(done);
        return;
    }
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

// A float value goes into the next register of the XMM value stack (XMM0 at depth 0).
void Generator::genFloat(const Expr &e) {
    Xmm d = nextFloat();
    switch (e.kind) {
    case ExprKind::FloatLit:
        if (floatBits(e.floatValue) == 0)
            as.xorps(d, d);
        else
            as.movss(d, atLabel(floatLabel(e.floatValue)));
        ++fpDepth;
        return;
    case ExprKind::Var:
        as.movss(d, homeOf(e.var).mem);
        ++fpDepth;
        return;
    case ExprKind::Field:
    case ExprKind::Element:
        as.movss(d, valueAddress(e));
        ++fpDepth;
        return;
    case ExprKind::Call:
        genCall(e);
        return;
    case ExprKind::Unary:
        genFloat(*e.operand);
        if (e.unaryOp == UnaryOp::Neg)
            signBit(Alu::Xor);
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
            floatResult(4);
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
        // An integer becomes the nearest single (cvtsi2ss rounds, as folding does).
        if (isSimpleInt(o)) {
            Operand op = intOperand(o);
            if (op.kind == Operand::Memory) {
                as.cvtsi2ss(d, op.mem);
                ++fpDepth;
                return;
            }
            if (op.kind == Operand::Register) {
                as.cvtsi2ss(d, op.reg);
                ++fpDepth;
                return;
            }
        }
        genInt(o);
        as.cvtsi2ss(d, EAX);
        ++fpDepth;
        return;
    }
    default:
        assert(false && "not a float expression");
        as.xorps(d, d);
        ++fpDepth;
        return;
    }
}

// The sign bit of the top float: Xor flips it (negation), And with its complement clears it (Abs).
void Generator::signBit(Alu op) {
    Xmm t = topFloat();
    if (op == Alu::Xor) {
        as.movss(XMM7, atLabel(intLabel(INT32_MIN)));
        as.xorps(t, XMM7);
    } else {
        as.movss(XMM7, atLabel(intLabel(INT32_MAX)));
        as.andps(t, XMM7);
    }
}

// A float routine's result, which arrives in ST0, into XMM0; then the routine's argument words
// are dropped (their first word holds the result on its way).
void Generator::floatResult(int32_t argumentBytes) {
    if (argumentBytes == 0)
        as.push(EAX);
    as.fstp(at(ESP));
    as.movss(XMM0, at(ESP));
    as.dropStack(argumentBytes == 0 ? 4 : argumentBytes);
    ++fpDepth;
}

// d = d op the operand in memory (an integer one converted to single first).
void Generator::floatOpMemory(SseOp op, Xmm d, const Mem &m, bool integer) {
    if (integer) {
        as.cvtsi2ss(XMM7, m);
        as.sse(op, d, XMM7);
    } else {
        as.sse(op, d, m);
    }
}

// d = (the operand in memory) op d, for the operators whose order matters.
void Generator::floatOpMemoryReversed(SseOp op, Xmm d, const Mem &m, bool integer) {
    if (op == SseOp::Add || op == SseOp::Mul) {
        floatOpMemory(op, d, m, integer);
        return;
    }
    if (integer)
        as.cvtsi2ss(XMM7, m);
    else
        as.movss(XMM7, m);
    as.sse(op, XMM7, d);
    as.movaps(d, XMM7);
}

void Generator::genFloatArith(BinaryOp op, const Expr &l, const Expr &r) {
    SseOp f = op == BinaryOp::Add ? SseOp::Add
              : op == BinaryOp::Sub ? SseOp::Sub
              : op == BinaryOp::Mul ? SseOp::Mul
                                    : SseOp::Div;
    bool integer;
    if (isFloatMemory(r)) {
        genFloat(l);
        Mem m = floatMemory(r, integer);
        floatOpMemory(f, topFloat(), m, integer);
        return;
    }
    if (isStableFloat(l, r)) {
        genFloat(r);
        Mem m = floatMemory(l, integer);
        floatOpMemoryReversed(f, topFloat(), m, integer);
        return;
    }
    genFloat(l);
    if (!hasCalls(r) && fpDepth < MAX_HELD_FLOATS) {
        genFloat(r);
        Xmm right = topFloat();
        --fpDepth;
        as.sse(f, topFloat(), right);
        return;
    }
    // The right side calls: the left waits on the CPU stack.
    as.push(EAX);
    as.movss(at(ESP), topFloat());
    --fpDepth;
    genFloat(r);
    floatOpMemoryReversed(f, topFloat(), at(ESP), false);
    as.pop(EAX); // drops the word; ECX may hold a fields word
}

// A runtime routine of float arguments and a float result (_kvFPow, _kvFMod, _kvFSgn).
void Generator::floatRoutine(const std::string &routine, const std::vector<const Expr *> &args) {
    int32_t n = static_cast<int32_t>(args.size());
    as.alu(Alu::Sub, ESP, 4 * n);
    for (int32_t i = 0; i < n; ++i) {
        genFloat(*args[static_cast<size_t>(i)]);
        as.movss(at(ESP, 4 * i), topFloat());
        --fpDepth;
    }
    callRoutine(routine);
    floatResult(4 * n);
}

void Generator::genStr(const Expr &e) {
    switch (e.kind) {
    case ExprKind::StrLit:
        as.pushAddress(textLabel(e.text));
        callRoutine("__kvStrConst");
        as.dropStack(4);
        return;
    case ExprKind::Var:
        if (takeReads.count(&e)) {
            // The variable's last read: its text moves out instead of being copied.
            const Mem &m = homeOf(e.var).mem;
            int done = image.label();
            as.mov(EAX, m);
            as.mov(m, 0);
            as.test(EAX, EAX);
            as.jcc(NE, done);
            as.pushAddress(emptyText);
            callRoutine("__kvStrConst");
            as.dropStack(4);
            as.bindForward(done);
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
                signBit(Alu::And);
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
    if (e.callee == CalleeKind::Function) {
        // A program function gives a float in XMM0.
        callLabel(functionLabels[static_cast<size_t>(e.function->index)]);
        as.dropStack(4 * n);
        if (e.type.base == BaseType::Float)
            ++fpDepth;
        else if (e.type.base == BaseType::Object)
            holdResult(e);
        return;
    }
    callRoutine(e.command->linkName);
    if (e.type.base == BaseType::Float)
        floatResult(4 * n);
    else
        as.dropStack(4 * n);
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
        as.movss(slot, topFloat());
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
        as.movss(at(ESP), topFloat());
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
            return (x.type.base == BaseType::Int || x.type.base == BaseType::Float ||
                    x.type.base == BaseType::Object) &&
                   x.operand->type.base != BaseType::String && isPure(*x.operand);
        default:
            return false;
        }
    };
    if (e.kind == ExprKind::Binary && (e.binaryOp == BinaryOp::And || e.binaryOp == BinaryOp::Or) && isTruth(*e.left) &&
        isTruth(*e.right) && isPure(*e.right)) {
        bool isAnd = e.binaryOp == BinaryOp::And;
        if (isAnd != jumpIfTrue) {
            // And, jump if false / Or, jump if true: either side decides alone.
            genCond(*e.left, jumpIfTrue, target);
            genCond(*e.right, jumpIfTrue, target);
        } else {
            int skip = image.label();
            genCond(*e.left, !jumpIfTrue, skip);
            genCond(*e.right, jumpIfTrue, target);
            as.bindForward(skip);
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
        // True unless equal to 0: a NaN is true.
        genFloat(e);
        as.xorps(XMM7, XMM7);
        as.ucomiss(topFloat(), XMM7);
        as.orderedEqualFlags();
        --fpDepth;
        return P;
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
    as.bindForward(done);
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

// A NaN compares unequal to everything: Eq and Ne look at the parity flag too, and the ordered
// comparisons take their operands in the order where "below" (CF) is set by a NaN.
Cond Generator::floatCompare(BinaryOp op, const Expr &l, const Expr &r) {
    // a < b and a <= b are b > a and b >= a: "above" (CF and ZF clear) is never true of a NaN.
    bool swap = op == BinaryOp::Lt || op == BinaryOp::Le;
    Xmm a, b;
    if (!hasCalls(r) && fpDepth + 1 < MAX_HELD_FLOATS) {
        genFloat(l);
        genFloat(r);
        a = static_cast<Xmm>(fpDepth - 2);
        b = static_cast<Xmm>(fpDepth - 1);
    } else if (isStableFloat(l, r)) {
        genFloat(r);
        genFloat(l);
        a = static_cast<Xmm>(fpDepth - 1);
        b = static_cast<Xmm>(fpDepth - 2);
    } else {
        genFloat(l);
        as.push(EAX);
        as.movss(at(ESP), topFloat());
        --fpDepth;
        genFloat(r);
        Xmm right = topFloat();
        as.movss(nextFloat(), at(ESP));
        ++fpDepth;
        as.pop(EAX); // drops the word; ECX may hold a fields word
        a = static_cast<Xmm>(fpDepth - 1);
        b = right;
    }
    fpDepth -= 2;
    if (swap)
        std::swap(a, b);
    as.ucomiss(a, b);
    switch (op) {
    case BinaryOp::Eq:
        as.orderedEqualFlags();
        return NP;
    case BinaryOp::Ne:
        as.orderedEqualFlags();
        return P;
    case BinaryOp::Lt:
    case BinaryOp::Gt:
        return A;
    default:
        return AE;
    }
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
    // Pushed as they come, the operands are compared the other way round: _kvStrCompare(r, l).
    genStr(l);
    as.push(EAX);
    genStr(r);
    as.push(EAX);
    callRoutine("__kvStrCompare");
    as.dropStack(8);
    as.test(EAX, EAX);
    return swapped(signedCond(op));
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

// A float operand that an SSE instruction takes from memory (a single, or an integer converted
// on the way).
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

// Whether working out the expression calls a routine that returns (failed checks aside): no float
// may be held in an XMM register then (calls keep none of them).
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
    assert(fpDepth == 0 && "no float may be held in a register at a call");
    as.call(symbol);
}

void Generator::callLabel(int label) {
    assert(fpDepth == 0 && "no float may be held in a register at a call");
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

} // namespace kc::gen
