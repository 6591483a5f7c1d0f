/*
 * Encodes 32-bit x86 instructions into a code buffer: integer, stack and jump instructions, an x87
 * store and scalar SSE. For label and symbol addresses it registers absolute or relative fixups
 * with the image. rm builds the ModRM, SIB and displacement bytes for a memory operand.
 * Instructions that change a register call wrote for it. Jumps to labels not yet bound store a
 * per-register snapshot of knownTags, and bindForward merges those snapshots with the fall-through
 * state. ret and jmp mark the following code unreachable until bindForward.
 */
#include "compiler/x86.h"

#include <cassert>

namespace kc::x86 {

namespace {

uint8_t scaleBits(uint8_t scale) {
    // The SIB scale field holds 1, 2, 4 and 8 as 0 to 3.
    switch (scale) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 4:
        return 2;
    default:
        assert(scale == 8);
        return 3;
    }
}

} // namespace

// The ModRM byte (and SIB and displacement) of a memory operand.
void Assembler::rm(int regField, const Mem &m) {
    // ESP cannot be an index, because index 100 in a SIB byte means no index.
    assert(m.index != ESP);
    // A base of ESP needs a SIB byte because rm 100 selects one.
    bool needsSib = m.index != NoReg || m.base == ESP;
    int mod;
    // A label operand always takes a 32-bit displacement, so the fixup has four bytes to patch.
    if (m.label >= 0 || m.base == NoReg)
        mod = m.base == NoReg ? 0 : 2; // disp32 (without a base: mod 0 with base 101)
    else if (m.disp == 0 && m.base != EBP)
        mod = 0;
    else if (isByte(m.disp))
        mod = 1;
    else
        mod = 2;

    if (!needsSib) {
        code.u8(static_cast<uint8_t>(mod << 6 | regField << 3 | (m.base == NoReg ? 5 : m.base)));
    } else {
        code.u8(static_cast<uint8_t>(mod << 6 | regField << 3 | 4));
        // In the SIB byte, 100 means no index, and base 101 under mod 0 means a disp32 with no
        // base.
        int index = m.index == NoReg ? 4 : m.index;
        int base = m.base == NoReg ? 5 : m.base;
        code.u8(static_cast<uint8_t>(scaleBits(m.scale) << 6 | index << 3 | base));
    }
    if (mod == 1) {
        code.u8(static_cast<uint8_t>(m.disp));
    } else if (mod == 2 || m.base == NoReg) {
        if (m.label >= 0)
            image.absolute(Section::Code, here(), m.label, m.disp);
        imm32(m.disp);
    }
}

// ---- integer ----

void Assembler::mov(Reg d, Reg s) {
    wrote(d);
    // A move to itself emits nothing, but the register is still recorded as written.
    if (d == s)
        return;
    code.u8(0x89);
    rmReg(s, d);
}

void Assembler::mov(Reg d, int32_t imm) {
    wrote(d);
    // Zero is loaded with xor, which is shorter but changes the flags, unlike mov.
    if (imm == 0) {
        alu(Alu::Xor, d, d);
        return;
    }
    code.u8(static_cast<uint8_t>(0xB8 + d));
    imm32(imm);
}

void Assembler::mov(Reg d, const Mem &m) {
    wrote(d);
    op(0x8B, d, m);
}

void Assembler::mov(const Mem &m, Reg s) {
    op(0x89, s, m);
}

void Assembler::mov(const Mem &m, int32_t imm) {
    op(0xC7, 0, m);
    imm32(imm);
}

void Assembler::movAddress(Reg d, int label, int32_t addend) {
    wrote(d);
    code.u8(static_cast<uint8_t>(0xB8 + d));
    image.absolute(Section::Code, here(), label, addend);
    imm32(addend);
}

void Assembler::lea(Reg d, const Mem &m) {
    wrote(d);
    // lea of a plain [base] is just a register move.
    if (m.index == NoReg && m.label < 0 && m.disp == 0 && m.base != NoReg) {
        mov(d, m.base);
        return;
    }
    op(0x8D, d, m);
}

void Assembler::movzxByte(Reg d, Reg s) {
    wrote(d);
    // Register codes 4 to 7 name AH to BH as byte registers, so only EAX to EBX have their low
    // byte reachable here.
    assert(s <= EBX);
    code.u8(0x0F);
    code.u8(0xB6);
    rmReg(d, s);
}

void Assembler::setcc(Cond c, Reg d) {
    wrote(d);
    assert(d <= EBX);
    code.u8(0x0F);
    code.u8(static_cast<uint8_t>(0x90 + c));
    rmReg(0, d);
}

void Assembler::cmov(Cond c, Reg d, const Mem &m) {
    wrote(d);
    code.u8(0x0F);
    op(static_cast<uint8_t>(0x40 + c), d, m);
}

void Assembler::alu(Alu o, Reg d, Reg s) {
    // Cmp only sets the flags, so its register is not recorded as written.
    if (o != Alu::Cmp)
        wrote(d);
    // The Alu value times 8 selects the operation's opcode row; +1 is the form with the register
    // as source.
    code.u8(static_cast<uint8_t>(static_cast<int>(o) * 8 + 1));
    rmReg(s, d);
}

void Assembler::alu(Alu o, Reg d, const Mem &m) {
    if (o != Alu::Cmp)
        wrote(d);
    op(static_cast<uint8_t>(static_cast<int>(o) * 8 + 3), d, m);
}

void Assembler::alu(Alu o, const Mem &m, Reg s) {
    op(static_cast<uint8_t>(static_cast<int>(o) * 8 + 1), s, m);
}

void Assembler::alu(Alu o, Reg d, int32_t imm) {
    if (o != Alu::Cmp)
        wrote(d);
    // A value that fits a signed byte uses the 83 form; EAX has its own shorter opcode; anything
    // else uses 81 with a 32-bit immediate.
    if (isByte(imm)) {
        code.u8(0x83);
        rmReg(static_cast<int>(o), d);
        code.u8(static_cast<uint8_t>(imm));
    } else if (d == EAX) {
        code.u8(static_cast<uint8_t>(static_cast<int>(o) * 8 + 5));
        imm32(imm);
    } else {
        code.u8(0x81);
        rmReg(static_cast<int>(o), d);
        imm32(imm);
    }
}

void Assembler::alu(Alu o, const Mem &m, int32_t imm) {
    if (isByte(imm)) {
        op(0x83, static_cast<int>(o), m);
        code.u8(static_cast<uint8_t>(imm));
    } else {
        op(0x81, static_cast<int>(o), m);
        imm32(imm);
    }
}

void Assembler::test(Reg a, Reg b) {
    code.u8(0x85);
    rmReg(b, a);
}

void Assembler::imul(Reg d, Reg s) {
    wrote(d);
    code.u8(0x0F);
    code.u8(0xAF);
    rmReg(d, s);
}

void Assembler::imul(Reg d, const Mem &m) {
    wrote(d);
    code.u8(0x0F);
    op(0xAF, d, m);
}

void Assembler::imul(Reg d, Reg s, int32_t imm) {
    wrote(d);
    if (isByte(imm)) {
        code.u8(0x6B);
        rmReg(d, s);
        code.u8(static_cast<uint8_t>(imm));
    } else {
        code.u8(0x69);
        rmReg(d, s);
        imm32(imm);
    }
}

void Assembler::imul(Reg d, const Mem &m, int32_t imm) {
    wrote(d);
    if (isByte(imm)) {
        op(0x6B, d, m);
        code.u8(static_cast<uint8_t>(imm));
    } else {
        op(0x69, d, m);
        imm32(imm);
    }
}

void Assembler::idiv(Reg s) {
    // idiv divides EDX:EAX and leaves the quotient in EAX and the remainder in EDX, so both count
    // as written; cdq sets EDX beforehand.
    wrote(EAX);
    wrote(EDX);
    code.u8(0xF7);
    rmReg(7, s);
}

void Assembler::idiv(const Mem &m) {
    wrote(EAX);
    wrote(EDX);
    op(0xF7, 7, m);
}

void Assembler::cdq() {
    wrote(EDX);
    code.u8(0x99);
}

void Assembler::neg(Reg r) {
    wrote(r);
    code.u8(0xF7);
    rmReg(3, r);
}

void Assembler::notReg(Reg r) {
    wrote(r);
    code.u8(0xF7);
    rmReg(2, r);
}

void Assembler::shift(Shift o, Reg r, uint8_t count) {
    wrote(r);
    // The count is masked to 0 to 31, as the CPU does; 0 emits nothing, and 1 uses the D1 form,
    // which has no immediate.
    count &= 31;
    if (count == 0)
        return;
    if (count == 1) {
        code.u8(0xD1);
        rmReg(static_cast<int>(o), r);
        return;
    }
    code.u8(0xC1);
    rmReg(static_cast<int>(o), r);
    code.u8(count);
}

void Assembler::shiftCl(Shift o, Reg r) {
    wrote(r);
    code.u8(0xD3);
    rmReg(static_cast<int>(o), r);
}

void Assembler::inc(const Mem &m) {
    op(0xFF, 0, m);
}

void Assembler::dec(const Mem &m) {
    op(0xFF, 1, m);
}

// ---- stack, calls, jumps ----

void Assembler::push(Reg r) {
    code.u8(static_cast<uint8_t>(0x50 + r));
}

void Assembler::push(int32_t imm) {
    // The 6A form sign-extends its byte, so -1 takes 2 bytes instead of 5.
    if (isByte(imm)) {
        code.u8(0x6A);
        code.u8(static_cast<uint8_t>(imm));
    } else {
        code.u8(0x68);
        imm32(imm);
    }
}

void Assembler::push(const Mem &m) {
    op(0xFF, 6, m);
}

void Assembler::pushAddress(int label, int32_t addend) {
    code.u8(0x68);
    image.absolute(Section::Code, here(), label, addend);
    imm32(addend);
}

void Assembler::pop(Reg r) {
    wrote(r);
    code.u8(static_cast<uint8_t>(0x58 + r));
}

void Assembler::call(int label) {
    // A call is taken to clobber EAX, ECX and EDX.
    wrote(EAX);
    wrote(ECX);
    wrote(EDX);
    code.u8(0xE8);
    image.relative(Section::Code, here(), label);
    // The zero is a placeholder that the relative fixup fills.
    imm32(0);
}

void Assembler::call(const std::string &symbol) {
    wrote(EAX);
    wrote(ECX);
    wrote(EDX);
    code.u8(0xE8);
    image.relative(Section::Code, here(), symbol);
    imm32(0);
}

void Assembler::ret() {
    code.u8(0xC3);
    reachable = false;
}

void Assembler::leave() {
    code.u8(0xC9);
}

void Assembler::jump(uint8_t shortOpcode, uint8_t nearPrefix, uint8_t nearOpcode, int label) {
    // A label already bound by bindForward may only be jumped to through jmpBack.
    assert(late || !forwardLabels.count(label));
    // The first jump to an unbound label copies knownTags; each later one keeps a register's tag
    // only where it agrees and sets the rest to 0.
    if (!image.bound(label)) {
        auto [it, first] = jumpTags.try_emplace(label);
        for (int r = 0; r < 8; ++r)
            if (first)
                it->second[r] = knownTags[r];
            else if (it->second[r] != knownTags[r])
                it->second[r] = 0;
    }
    if (image.bound(label) && image.sectionOf(label) == Section::Code) {
        // The distance is measured from the end of the 2-byte short form: a label at 100 jumped to
        // from 110 gives -12.
        int32_t distance = static_cast<int32_t>(image.offsetOf(label)) - static_cast<int32_t>(here() + 2);
        if (isByte(distance)) {
            code.u8(shortOpcode);
            code.u8(static_cast<uint8_t>(distance));
            return;
        }
    }
    // Forward jumps always take the rel32 form, because their distance is not known yet.
    if (nearPrefix)
        code.u8(nearPrefix);
    code.u8(nearOpcode);
    image.relative(Section::Code, here(), label);
    imm32(0);
}

void Assembler::jmp(int label) {
    jump(0xEB, 0, 0xE9, label);
    reachable = false;
}

void Assembler::jmpBack(int label) {
    late = true;
    jmp(label);
    late = false;
}

void Assembler::bindForward(int label) {
    image.bindHere(label, Section::Code);
    forwardLabels.insert(label);
    auto it = jumpTags.find(label);
    for (int r = 0; r < 8; ++r) {
        // Reachable fall-through keeps a tag only where every jump agrees. Unreachable
        // fall-through takes the jump snapshots alone, or 0 when there were none.
        uint32_t tag = reachable ? knownTags[r] : 0;
        if (it != jumpTags.end())
            tag = !reachable || it->second[r] == tag ? it->second[r] : 0;
        knownTags[r] = tag;
    }
    if (it != jumpTags.end())
        jumpTags.erase(it);
    reachable = true;
}

void Assembler::jcc(Cond c, int label) {
    jump(static_cast<uint8_t>(0x70 + c), 0x0F, static_cast<uint8_t>(0x80 + c), label);
}

void Assembler::dropStack(int32_t n) {
    // Dropping 4 bytes with pop ECX is one byte long, but it overwrites ECX.
    if (n == 4) {
        pop(ECX);
    } else if (n != 0) {
        alu(Alu::Add, ESP, n);
    }
}

uint32_t Assembler::reserveFrame() {
    // The immediate is always 32 bits, so the frame size can be patched in later at the returned
    // offset.
    code.u8(0x81);
    rmReg(static_cast<int>(Alu::Sub), ESP);
    uint32_t at = here();
    imm32(0);
    return at;
}

// ---- x87 ----

void Assembler::fstp(const Mem &m) {
    op(0xD9, 3, m);
}

// ---- SSE scalar singles: F3 0F op for the scalar forms, 0F op for the packed ones ----

void Assembler::sseRR(uint8_t prefix, uint8_t opcode, int regField, int rmReg) {
    if (prefix)
        code.u8(prefix);
    code.u8(0x0F);
    code.u8(opcode);
    // Mod 11 makes the rm field a register.
    code.u8(static_cast<uint8_t>(0xC0 | regField << 3 | rmReg));
}

void Assembler::sseRM(uint8_t prefix, uint8_t opcode, int regField, const Mem &m) {
    if (prefix)
        code.u8(prefix);
    code.u8(0x0F);
    code.u8(opcode);
    rm(regField, m);
}

void Assembler::movss(Xmm d, const Mem &m) {
    sseRM(0xF3, 0x10, d, m);
}

void Assembler::movss(const Mem &m, Xmm s) {
    sseRM(0xF3, 0x11, s, m);
}

void Assembler::movaps(Xmm d, Xmm s) {
    if (d != s)
        sseRR(0, 0x28, d, s);
}

void Assembler::sse(SseOp o, Xmm d, Xmm s) {
    sseRR(0xF3, static_cast<uint8_t>(o), d, s);
}

void Assembler::sse(SseOp o, Xmm d, const Mem &m) {
    sseRM(0xF3, static_cast<uint8_t>(o), d, m);
}

void Assembler::ucomiss(Xmm a, Xmm b) {
    sseRR(0, 0x2E, a, b);
}

void Assembler::ucomiss(Xmm a, const Mem &m) {
    sseRM(0, 0x2E, a, m);
}

void Assembler::cvtsi2ss(Xmm d, Reg s) {
    sseRR(0xF3, 0x2A, d, s);
}

void Assembler::cvtsi2ss(Xmm d, const Mem &m) {
    sseRM(0xF3, 0x2A, d, m);
}

void Assembler::cvtss2si(Reg d, Xmm s) {
    // Here the reg field is the general register and the rm field is the XMM register.
    sseRR(0xF3, 0x2D, d, s);
    wrote(d);
}

void Assembler::xorps(Xmm d, Xmm s) {
    sseRR(0, 0x57, d, s);
}

void Assembler::andps(Xmm d, Xmm s) {
    sseRR(0, 0x54, d, s);
}

void Assembler::movd(Xmm d, Reg s) {
    // The 66 prefix has to come before 0F, so it is written here and sseRR gets no prefix.
    code.u8(0x66);
    sseRR(0, 0x6E, d, s);
}

void Assembler::movd(Reg d, Xmm s) {
    code.u8(0x66);
    // In the 7E form the XMM register goes in the reg field and the general register in rm.
    sseRR(0, 0x7E, s, d);
    wrote(d);
}

void Assembler::orderedEqualFlags() {
    code.u8(0x9F); // lahf: AH = SF ZF 0 AF 0 PF 1 CF
    code.u8(0x80); // and ah, ZF | PF
    code.u8(0xE4);
    code.u8(0x44);
    // After a ucomiss, the masked AH is 0x40 for ordered equal, 0x44 for unordered and 0 for not
    // equal; changing AH counts as writing EAX.
    wrote(EAX);
}

} // namespace kc::x86
