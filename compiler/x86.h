// The instruction encoder: the few dozen i386 instructions the code generator uses, written as
// bytes into the code section of an ImageWriter. Operands follow Intel order (destination first).
#pragma once

#include "compiler/image.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace kc::x86 {

enum Reg : int8_t { EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI, NoReg = -1 };

// Condition codes as the processor numbers them; c ^ 1 is the opposite condition.
enum Cond : uint8_t { O, NO, B, AE, E, NE, BE, A, S, NS, P, NP, L, GE, LE, G };

inline Cond invert(Cond c) {
    return static_cast<Cond>(c ^ 1);
}

// A memory operand [base + index * scale + disp]. With a label, the displacement is that
// label's address plus disp (an absolute field of the image).
struct Mem {
    Reg base = NoReg;
    Reg index = NoReg;
    uint8_t scale = 1;
    int32_t disp = 0;
    int label = -1;

    bool uses(Reg r) const {
        return base == r || index == r;
    }
};

inline Mem at(Reg base, int32_t disp = 0) {
    return Mem{base, NoReg, 1, disp, -1};
}
inline Mem at(Reg base, Reg index, uint8_t scale, int32_t disp = 0) {
    return Mem{base, index, scale, disp, -1};
}
inline Mem atLabel(int label, int32_t disp = 0) {
    return Mem{NoReg, NoReg, 1, disp, label};
}

// The arithmetic group: add, or, adc, sbb, and, sub, xor, cmp (the opcode extension).
enum class Alu : uint8_t { Add, Or, Adc, Sbb, And, Sub, Xor, Cmp };
enum class Shift : uint8_t { Shl = 4, Shr = 5, Sar = 7 };
// x87 arithmetic with a memory operand or between registers (the opcode extension of D8/DA):
// add, mul, com, comp, sub, subr, div, divr.
enum class FOp : uint8_t { Add, Mul, Com, Comp, Sub, Subr, Div, Divr };

class Assembler {
public:
    explicit Assembler(ImageWriter &image) : image(image), code(image.section(Section::Code)) {
    }

    uint32_t here() const {
        return code.size();
    }
    // Places a label at the current position of the code. Code may arrive there from anywhere,
    // later jumps included (a loop's head), so nothing is known about the registers any more.
    void bind(int label) {
        image.bindHere(label, Section::Code);
        jumpTags.erase(label);
        forgetAll();
        reachable = true;
    }
    // Places a label that only the jumps written before it reach (and the code before it, when
    // that does not end in a jump): what all of them agree on stays known.
    void bindForward(int label);

    // What the code generator knows a register to hold, as a tag of its own choosing (0: nothing).
    // Every instruction written here that changes a register forgets its tag, a call forgets the
    // scratch registers', a label all of them.
    uint32_t known(Reg r) const {
        return knownTags[r];
    }
    void setKnown(Reg r, uint32_t tag) {
        knownTags[r] = tag;
    }
    void forgetAll() {
        for (uint32_t &t : knownTags)
            t = 0;
    }

    // ---- integer ----
    void mov(Reg d, Reg s);
    void mov(Reg d, int32_t imm);
    void mov(Reg d, const Mem &m);
    void mov(const Mem &m, Reg s);
    void mov(const Mem &m, int32_t imm);
    void movAddress(Reg d, int label, int32_t addend = 0); // d = address of the label + addend
    void lea(Reg d, const Mem &m);
    void movzxByte(Reg d, Reg s);           // d = the low byte of s (EAX..EBX)
    void setcc(Cond c, Reg d);              // the low byte of d (EAX..EBX) = 1 or 0
    void cmov(Cond c, Reg d, const Mem &m); // d = m when the condition holds (m is read anyway)

    void alu(Alu op, Reg d, Reg s);
    void alu(Alu op, Reg d, const Mem &m);
    void alu(Alu op, const Mem &m, Reg s);
    void alu(Alu op, Reg d, int32_t imm);
    void alu(Alu op, const Mem &m, int32_t imm);
    void test(Reg a, Reg b);
    void imul(Reg d, Reg s);
    void imul(Reg d, const Mem &m);
    void imul(Reg d, Reg s, int32_t imm);
    void imul(Reg d, const Mem &m, int32_t imm);
    void idiv(Reg s);
    void idiv(const Mem &m);
    void cdq();
    void neg(Reg r);
    void notReg(Reg r);
    void shift(Shift op, Reg r, uint8_t count);
    void shiftCl(Shift op, Reg r);
    void inc(const Mem &m);
    void dec(const Mem &m);

    // ---- stack, calls, jumps ----
    void push(Reg r);
    void push(int32_t imm);
    void push(const Mem &m);
    void pushAddress(int label, int32_t addend = 0);
    void pop(Reg r);
    void call(int label);                 // a routine of the program
    void call(const std::string &symbol); // a routine resolved when linking
    void ret();
    void leave();
    void jmp(int label);
    void jcc(Cond c, int label);
    // A jump to a label placed with bindForward before, by code that made the knowledge after the
    // label true itself (an out-of-line path that ends where it left the main path).
    void jmpBack(int label);
    // Drops n bytes of arguments after a call (n may be 0: nothing). May use ECX.
    void dropStack(int32_t n);
    // sub esp, imm32 with the immediate left 0; returns its offset, to be patched when the frame
    // size is known.
    uint32_t reserveFrame();

    // ---- x87 ----
    void fld(const Mem &m); // push a 32-bit single
    void fst(const Mem &m);
    void fstp(const Mem &m);
    void fild(const Mem &m); // push a 32-bit integer
    void fistp(const Mem &m);
    void fldST(int i);
    void fstpST(int i);
    void fxch(int i);
    void fldz();
    void fld1();
    void fchs();
    void fabs();
    void farith(FOp op, const Mem &m);  // ST0 = ST0 op m32 (single)
    void fiarith(FOp op, const Mem &m); // ST0 = ST0 op m32 (integer)
    // ST(i) = ST(i) op ST0, then pop (Sub: ST(i) - ST0, Subr: ST0 - ST(i), likewise Div, Divr).
    void farithPop(FOp op, int i);
    void fucomip(int i); // compare ST0 with ST(i) into ZF, PF, CF, then pop
    void emms();         // marks every x87 register empty

private:
    void rm(int regField, const Mem &m);
    void rmReg(int regField, Reg r) {
        code.u8(static_cast<uint8_t>(0xC0 | regField << 3 | r));
    }
    void op(uint8_t opcode, int regField, const Mem &m) {
        code.u8(opcode);
        rm(regField, m);
    }
    void imm32(int32_t v) {
        code.u32(static_cast<uint32_t>(v));
    }
    static bool isByte(int32_t v) {
        return v >= -128 && v <= 127;
    }
    // A jump to a label: short when the label lies behind within reach, else 32-bit.
    void jump(uint8_t shortOpcode, uint8_t nearPrefix, uint8_t nearOpcode, int label);
    void wrote(Reg r) {
        knownTags[r] = 0;
    }

    ImageWriter &image;
    Bytes &code;
    uint32_t knownTags[8] = {};
    bool reachable = true; // the code written next can be reached from the code before it
    // Per label not yet placed: what the jumps to it so far agree on.
    std::unordered_map<int, std::array<uint32_t, 8>> jumpTags;
    std::unordered_set<int> forwardLabels; // placed with bindForward: no jump may follow
    bool late = false; // a jmpBack is being written
};

} // namespace kc::x86
