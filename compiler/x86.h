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
enum Xmm : int8_t { XMM0, XMM1, XMM2, XMM3, XMM4, XMM5, XMM6, XMM7 };
// The scalar single arithmetic (the opcode after F3 0F).
enum class SseOp : uint8_t { Add = 0x58, Mul = 0x59, Sub = 0x5C, Div = 0x5E };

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

    // ---- floats ----
    // Singles live in XMM registers (scalar SSE: one rounding to single precision per operation).
    // x87 only takes a float result from a runtime routine, which returns it in ST0.
    void fstp(const Mem &m); // pops ST0 into a 32-bit single
    void movss(Xmm d, const Mem &m);
    void movss(const Mem &m, Xmm s);
    void movaps(Xmm d, Xmm s); // a register copy (nothing when d is s)
    void sse(SseOp op, Xmm d, Xmm s);
    void sse(SseOp op, Xmm d, const Mem &m);
    void ucomiss(Xmm a, Xmm b); // compares a with b into ZF, PF, CF (all three set: unordered)
    void ucomiss(Xmm a, const Mem &m);
    void cvtsi2ss(Xmm d, Reg s);
    void cvtsi2ss(Xmm d, const Mem &m);
    void cvtss2si(Reg d, Xmm s); // rounds to nearest, halves to even; out of range 0x80000000
    void xorps(Xmm d, Xmm s);
    void andps(Xmm d, Xmm s);
    void movd(Xmm d, Reg s); // the bits of s into the low single of d
    void movd(Reg d, Xmm s);
    // After ucomiss: keeps ZF and PF in AH (lahf; and ah, 0x44), which leaves PF clear exactly when
    // the operands were equal and ordered (NP: equal, P: unequal or a NaN). Changes EAX.
    void orderedEqualFlags();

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
    void sseRR(uint8_t prefix, uint8_t opcode, int regField, int rmReg);
    void sseRM(uint8_t prefix, uint8_t opcode, int regField, const Mem &m);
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
