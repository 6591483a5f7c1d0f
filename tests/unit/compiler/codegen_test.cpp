// The code generator's parts: the instruction encoder and the image writer checked on their own
// (their code run in this process), then whole programs compiled, linked against the runtime and
// run, with and without debug hooks (integer variables in memory, or in registers). The programs
// report what they compute through probe commands that this test adds to the runtime's.
#include "compiler/compiler.h"
#include "compiler/image.h"
#include "compiler/x86.h"
#include "runtime/core/linker.h"
#include "runtime/lang/objects.h"
#include "runtime/lang/strings.h"

#include <korva/program.h>
#include <korva/runtime.h>

#include "tests/unit/published.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace kc;
using namespace kc::x86;

// ---- the encoder ----

std::string hex(const std::vector<uint8_t> &bytes) {
    // Each byte becomes two uppercase hex digits and a blank, so a failing encoder check prints
    // both sequences in a form that lines up byte by byte.
    std::string s;
    // Room for the two digits, the blank and the NUL that snprintf writes.
    char b[4];
    for (uint8_t v : bytes) {
        snprintf(b, sizeof b, "%02X ", v);
        s += b;
    }
    return s;
}

// One encoder case: text is only the label printed on failure, emit drives the assembler, and
// bytes is the exact content the code section must hold afterwards.
struct Encoding {
    const char *text;
    std::function<void(Assembler &)> emit;
    std::vector<uint8_t> bytes;
};

// Several cases expect fewer bytes than the text suggests: mov ebx, 0 takes two bytes, add eax, 5
// three against five for 1000, push 5 two against five for push 1000. mov eax, [ebp] takes three
// bytes although it has no displacement. A change in the assembler's choice of form shows up here
// first.
TEST(Encoder, WritesTheInstructionBytes) {
    const Encoding cases[] = {
        {"mov eax, ecx", [](Assembler &a) { a.mov(EAX, ECX); }, {0x89, 0xC8}},
        {"mov ebx, 0", [](Assembler &a) { a.mov(EBX, 0); }, {0x31, 0xDB}},
        {"mov esi, 1000", [](Assembler &a) { a.mov(ESI, 1000); }, {0xBE, 0xE8, 0x03, 0x00, 0x00}},
        {"mov ebx, [ebp-8]", [](Assembler &a) { a.mov(EBX, at(EBP, -8)); }, {0x8B, 0x5D, 0xF8}},
        {"mov eax, [ebp]", [](Assembler &a) { a.mov(EAX, at(EBP)); }, {0x8B, 0x45, 0x00}},
        {"mov eax, [ebp+512]", [](Assembler &a) { a.mov(EAX, at(EBP, 512)); }, {0x8B, 0x85, 0x00, 0x02, 0x00, 0x00}},
        {"mov [esp+4], eax", [](Assembler &a) { a.mov(at(ESP, 4), EAX); }, {0x89, 0x44, 0x24, 0x04}},
        {"mov [esp], 7", [](Assembler &a) { a.mov(at(ESP), 7); }, {0xC7, 0x04, 0x24, 0x07, 0x00, 0x00, 0x00}},
        {"mov eax, [ecx+edx*4]", [](Assembler &a) { a.mov(EAX, at(ECX, EDX, 4)); }, {0x8B, 0x04, 0x91}},
        {"mov eax, [ecx+esi*4+8]", [](Assembler &a) { a.mov(EAX, at(ECX, ESI, 4, 8)); }, {0x8B, 0x44, 0xB1, 0x08}},
        {"lea eax, [ebx-1]", [](Assembler &a) { a.lea(EAX, at(EBX, -1)); }, {0x8D, 0x43, 0xFF}},
        {"add eax, 5", [](Assembler &a) { a.alu(Alu::Add, EAX, 5); }, {0x83, 0xC0, 0x05}},
        {"add eax, 1000", [](Assembler &a) { a.alu(Alu::Add, EAX, 1000); }, {0x05, 0xE8, 0x03, 0x00, 0x00}},
        {"sub ebx, 1000", [](Assembler &a) { a.alu(Alu::Sub, EBX, 1000); }, {0x81, 0xEB, 0xE8, 0x03, 0x00, 0x00}},
        {"xor eax, edx", [](Assembler &a) { a.alu(Alu::Xor, EAX, EDX); }, {0x31, 0xD0}},
        {"cmp edi, [ebp+8]", [](Assembler &a) { a.alu(Alu::Cmp, EDI, at(EBP, 8)); }, {0x3B, 0x7D, 0x08}},
        {"cmp [esi+8], 0", [](Assembler &a) { a.alu(Alu::Cmp, at(ESI, 8), 0); }, {0x83, 0x7E, 0x08, 0x00}},
        {"add [ebx], esi", [](Assembler &a) { a.alu(Alu::Add, at(EBX), ESI); }, {0x01, 0x33}},
        {"test ecx, ecx", [](Assembler &a) { a.test(ECX, ECX); }, {0x85, 0xC9}},
        {"imul eax, ecx", [](Assembler &a) { a.imul(EAX, ECX); }, {0x0F, 0xAF, 0xC1}},
        {"imul eax, ecx, 10", [](Assembler &a) { a.imul(EAX, ECX, 10); }, {0x6B, 0xC1, 0x0A}},
        {"imul edx, [ebx], 300", [](Assembler &a) { a.imul(EDX, at(EBX), 300); }, {0x69, 0x13, 0x2C, 0x01, 0x00, 0x00}},
        {"cdq; idiv ecx", [](Assembler &a) { a.cdq(), a.idiv(ECX); }, {0x99, 0xF7, 0xF9}},
        {"neg eax; not edx", [](Assembler &a) { a.neg(EAX), a.notReg(EDX); }, {0xF7, 0xD8, 0xF7, 0xD2}},
        {"shl eax, 3", [](Assembler &a) { a.shift(Shift::Shl, EAX, 3); }, {0xC1, 0xE0, 0x03}},
        {"sar eax, 1", [](Assembler &a) { a.shift(Shift::Sar, EAX, 1); }, {0xD1, 0xF8}},
        {"shr eax, cl", [](Assembler &a) { a.shiftCl(Shift::Shr, EAX); }, {0xD3, 0xE8}},
        {"setl al; movzx eax, al",
         [](Assembler &a) { a.setcc(L, EAX), a.movzxByte(EAX, EAX); },
         {0x0F, 0x9C, 0xC0, 0x0F, 0xB6, 0xC0}},
        {"inc [eax+16]", [](Assembler &a) { a.inc(at(EAX, 16)); }, {0xFF, 0x40, 0x10}},
        {"push 5; push 1000",
         [](Assembler &a) { a.push(5), a.push(1000); },
         {0x6A, 0x05, 0x68, 0xE8, 0x03, 0x00, 0x00}},
        {"push [ebx]; pop ecx", [](Assembler &a) { a.push(at(EBX)), a.pop(ECX); }, {0xFF, 0x33, 0x59}},
        {"leave; ret", [](Assembler &a) { a.leave(), a.ret(); }, {0xC9, 0xC3}},
        {"fstp [esp]", [](Assembler &a) { a.fstp(at(ESP)); }, {0xD9, 0x1C, 0x24}},
        {"movss xmm1, [esp]; movss [eax+4], xmm0",
         [](Assembler &a) { a.movss(XMM1, at(ESP)), a.movss(at(EAX, 4), XMM0); },
         {0xF3, 0x0F, 0x10, 0x0C, 0x24, 0xF3, 0x0F, 0x11, 0x40, 0x04}},
        {"addss xmm0, xmm1; subss xmm2, [ecx]",
         [](Assembler &a) { a.sse(SseOp::Add, XMM0, XMM1), a.sse(SseOp::Sub, XMM2, at(ECX)); },
         {0xF3, 0x0F, 0x58, 0xC1, 0xF3, 0x0F, 0x5C, 0x11}},
        {"mulss xmm0, xmm7; divss xmm3, [ebx]",
         [](Assembler &a) { a.sse(SseOp::Mul, XMM0, XMM7), a.sse(SseOp::Div, XMM3, at(EBX)); },
         {0xF3, 0x0F, 0x59, 0xC7, 0xF3, 0x0F, 0x5E, 0x1B}},
        {"ucomiss xmm0, xmm1; ucomiss xmm0, [ebp+8]",
         [](Assembler &a) { a.ucomiss(XMM0, XMM1), a.ucomiss(XMM0, at(EBP, 8)); },
         {0x0F, 0x2E, 0xC1, 0x0F, 0x2E, 0x45, 0x08}},
        {"cvtsi2ss xmm0, eax; cvtsi2ss xmm1, [ebp-8]; cvtss2si eax, xmm2",
         [](Assembler &a) { a.cvtsi2ss(XMM0, EAX), a.cvtsi2ss(XMM1, at(EBP, -8)), a.cvtss2si(EAX, XMM2); },
         {0xF3, 0x0F, 0x2A, 0xC0, 0xF3, 0x0F, 0x2A, 0x4D, 0xF8, 0xF3, 0x0F, 0x2D, 0xC2}},
        {"xorps xmm7, xmm7; andps xmm0, xmm7; movaps xmm1, xmm7",
         [](Assembler &a) { a.xorps(XMM7, XMM7), a.andps(XMM0, XMM7), a.movaps(XMM1, XMM7); },
         {0x0F, 0x57, 0xFF, 0x0F, 0x54, 0xC7, 0x0F, 0x28, 0xCF}},
        {"movd xmm0, eax; movd eax, xmm0",
         [](Assembler &a) { a.movd(XMM0, EAX), a.movd(EAX, XMM0); },
         {0x66, 0x0F, 0x6E, 0xC0, 0x66, 0x0F, 0x7E, 0xC0}},
        {"lahf; and ah, 0x44", [](Assembler &a) { a.orderedEqualFlags(); }, {0x9F, 0x80, 0xE4, 0x44}},
    };
    // Each case gets a fresh image, so the code section holds only that case's bytes, starting at
    // offset 0.
    for (const Encoding &c : cases) {
        ImageWriter image;
        Assembler as(image);
        c.emit(as);
        // Comparing hex strings rather than vectors makes a failure message show both byte
        // sequences.
        EXPECT_EQ(hex(image.section(Section::Code).bytes), hex(c.bytes)) << c.text;
    }
}

// back is bound before its jump, ahead only after its jump, and far is bound and then jumped to
// from 130 bytes later, so both short and near forms and both directions are covered.
TEST(Encoder, JumpsShortBackwardAndNearOtherwise) {
    ImageWriter image;
    Assembler as(image);
    int back = image.label(), far = image.label(), ahead = image.label();
    as.bind(back);
    // Already bound and within a signed byte's reach, so the displacement is -2, measured from the
    // end of the 2-byte jump back to its start.
    as.jcc(NE, back); // 2 bytes, to its own start
    as.jmp(ahead);    // not yet placed: 32-bit
    as.bind(far);
    // cdq is one byte, so this gives exactly 130 bytes of filler.
    for (int i = 0; i < 130; ++i)
        as.cdq();
    as.jmp(far); // 130 bytes back: out of a byte's reach
    as.bind(ahead);
    std::vector<uint8_t> code = image.section(Section::Code).bytes;
    // 2 (short jcc) + 5 (near jmp to ahead) + 130 filler + 5 (near jmp back to far) = 142.
    ASSERT_EQ(code.size(), 2u + 5u + 130u + 5u);
    EXPECT_EQ(hex({code[0], code[1], code[2]}), hex({0x75, 0xFE, 0xE9}));
    // The backward jump to far starts at 2 + 5 + 130 = 137 and still takes the 32-bit form.
    EXPECT_EQ(code[137], 0xE9);
    // finish puts a 4-byte size word before the code (see readImage), so code offset k is image
    // offset 4 + k.
    std::vector<uint8_t> bytes = image.finish();
    // The 32-bit jumps are resolved in the image: displacements from the end of their fields.
    EXPECT_EQ(kvImageWord(bytes.data() + 4 + 3), 130u + 5u);
    // Jump back: its field is at 138 and ends at 142; far is at 7, so 7 - 142 = -135.
    EXPECT_EQ(static_cast<int32_t>(kvImageWord(bytes.data() + 4 + 138)), -(130 + 5));
}

// What the code generator knows a register to hold survives a label only where every way to the
// label agrees; calls forget the scratch registers, a loop's head everything.
TEST(Encoder, RegisterKnowledgeAtLabels) {
    ImageWriter image;
    Assembler as(image);
    // agreed and disputed are reached both by a jump and by falling through, jumpedTo only by a
    // jump, and head is bound with bind, not bindForward.
    int agreed = image.label(), disputed = image.label(), jumpedTo = image.label(), head = image.label();
    // ECX is recorded as 7 before either conditional jump, so both jumps carry 7 to their labels.
    as.setKnown(ECX, 7);
    as.jcc(E, agreed);
    as.jcc(NE, disputed);
    // The fall-through into disputed now brings 0 while the jump brought 7.
    as.mov(ECX, 0);
    as.bindForward(disputed);
    // The two ways disagree, and known reports 0 for ECX.
    EXPECT_EQ(as.known(ECX), 0u);
    as.setKnown(ECX, 7);
    // Both the earlier jump and this fall-through bring 7, so 7 survives.
    as.bindForward(agreed);
    EXPECT_EQ(as.known(ECX), 7u);
    as.setKnown(EBX, 3);
    as.jmp(jumpedTo);
    as.setKnown(EBX, 4); // unreachable: the label has only the jump's knowledge
    as.bindForward(jumpedTo);
    // EBX is the 3 the jump carried, not the 4 written on the dead path; ECX keeps the 7 it had at
    // the jump.
    EXPECT_EQ(as.known(EBX), 3u);
    EXPECT_EQ(as.known(ECX), 7u);
    // The call clears what is known of ECX but keeps EBX's 3.
    as.call("_fcls");
    EXPECT_EQ(as.known(ECX), 0u);
    EXPECT_EQ(as.known(EBX), 3u);
    // bind drops all knowledge, unlike bindForward, so EBX's 3 is gone after it.
    as.bind(head);
    EXPECT_EQ(as.known(EBX), 0u);
}

// Code written by `emit` as a cdecl function of two integer arguments, linked into this process.
using TwoArgs = int32_t (*)(int32_t, int32_t);

// Emits into a fresh image, finishes it and links it into this process with the given symbol
// addresses. Callers treat the entry as a cdecl function: emitted code finds its two arguments at
// [esp+4] and [esp+8] and returns in EAX. A failed link records a test failure but still returns.
TwoArgs build(const std::function<void(Assembler &, ImageWriter &)> &emit,
              const std::map<std::string, uint32_t> &symbols = {}) {
    ImageWriter image;
    Assembler as(image);
    emit(as, image);
    std::vector<uint8_t> bytes = image.finish();
    linker::Result r = linker::link(bytes.data(), bytes.size(), symbols);
    EXPECT_EQ(r.status, linker::Result::Linked) << r.detail;
    return reinterpret_cast<TwoArgs>(r.entry);
}

// Reinterprets a float's bits as an integer, with memcpy keeping clear of aliasing rules, so a
// float can travel through TwoArgs' int32_t arguments and result.
int32_t bits(float f) {
    int32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// The inverse of bits.
float fromBits(int32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// Each condition is checked two ways, by setcc and by a conditional jump, against the C++
// comparison of the same pair, covering the condition codes, cmp's operand order and the jump
// encoding.
TEST(Encoder, ConditionsAsTheProcessorTestsThem) {
    const std::pair<Cond, std::function<bool(int32_t, int32_t)>> conds[] = {
        {E, [](int32_t a, int32_t b) { return a == b; }},
        {NE, [](int32_t a, int32_t b) { return a != b; }},
        {L, [](int32_t a, int32_t b) { return a < b; }},
        {LE, [](int32_t a, int32_t b) { return a <= b; }},
        {G, [](int32_t a, int32_t b) { return a > b; }},
        {GE, [](int32_t a, int32_t b) { return a >= b; }},
        {B, [](int32_t a, int32_t b) { return uint32_t(a) < uint32_t(b); }},
        {BE, [](int32_t a, int32_t b) { return uint32_t(a) <= uint32_t(b); }},
        {A, [](int32_t a, int32_t b) { return uint32_t(a) > uint32_t(b); }},
        {AE, [](int32_t a, int32_t b) { return uint32_t(a) >= uint32_t(b); }},
    };
    // Signed and unsigned order differ for some pairs: -1 < 3 signed, but 0xFFFFFFFF is above 3
    // unsigned; INT32_MIN < 0 signed, while 0x80000000 is above 0 unsigned.
    const std::pair<int32_t, int32_t> pairs[] = {{1, 2}, {2, 1}, {5, 5}, {-1, 3}, {3, -1}, {INT32_MIN, 0}};
    for (const auto &[cond, expected] : conds) {
        // setcc and a conditional jump over a "mov eax, 0" must agree.
        TwoArgs viaSet = build([cond](Assembler &as, ImageWriter &) {
            as.mov(EAX, at(ESP, 4));
            // Compares the first argument with the second, so the condition reads as "a cond b".
            as.alu(Alu::Cmp, EAX, at(ESP, 8));
            as.setcc(cond, EAX);
            // setcc writes only the low byte, so movzxByte clears the rest of EAX before it
            // returns 0 or 1.
            as.movzxByte(EAX, EAX);
            as.ret();
        });
        TwoArgs viaJump = build([cond](Assembler &as, ImageWriter &image) {
            int taken = image.label();
            as.mov(ECX, at(ESP, 4));
            // EAX gets 1 before the cmp, so whatever form the assembler picks for the constant
            // cannot disturb the flags; a taken jump keeps the 1, and falling through replaces it
            // with 0.
            as.mov(EAX, 1);
            as.alu(Alu::Cmp, ECX, at(ESP, 8));
            as.jcc(cond, taken);
            as.mov(EAX, 0);
            as.bind(taken);
            as.ret();
        });
        for (const auto &[a, b] : pairs) {
            // int(cond) names the failing condition by its enumerator value.
            EXPECT_EQ(viaSet(a, b), expected(a, b) ? 1 : 0) << int(cond) << " " << a << " " << b;
            EXPECT_EQ(viaJump(a, b), expected(a, b) ? 1 : 0) << int(cond) << " " << a << " " << b;
        }
    }
}

// Scalar single arithmetic with a register and a memory operand, and an integer operand
// converted on the way. The operands are 7 and 2.
TEST(Encoder, FloatArithmeticOperandOrder) {
    // result is the expected value with 7 on the left, so Sub and Div catch swapped operands: 2 -
    // 7 or 2 / 7 would fail.
    struct Case {
        SseOp op;
        float result; // 7 op 2
    };
    const Case cases[] = {{SseOp::Add, 9}, {SseOp::Mul, 14}, {SseOp::Sub, 5}, {SseOp::Div, 3.5f}};
    for (const Case &c : cases) {
        // The first argument carries 7.0f's bits and the second the integer 2; the result's bits
        // in EAX are read back as a float.
        auto result = [](TwoArgs f) { return fromBits(f(bits(7), 2)); };
        auto give = [](Assembler &as) { // XMM0's bits in EAX
            as.movd(EAX, XMM0);
            as.ret();
        };
        // XMM0 = [esp+4] op (2 as a single in memory)
        TwoArgs memory = build([&](Assembler &as, ImageWriter &) {
            as.movss(XMM0, at(ESP, 4));
            // The push moves ESP down by 4, so the pushed 2.0f is now at [esp] and the first
            // argument at [esp+8]; the movss above ran before the push.
            as.push(static_cast<int32_t>(bits(2)));
            as.sse(c.op, XMM0, at(ESP));
            // Removes the pushed word so ret finds its return address; ECX only takes the
            // discarded value.
            as.pop(ECX);
            give(as);
        });
        // XMM0 = [esp+4] op XMM1, XMM1 the integer [esp+8] converted
        TwoArgs registers = build([&](Assembler &as, ImageWriter &) {
            as.movss(XMM0, at(ESP, 4));
            // The integer 2 at [esp+8] becomes 2.0f in XMM1 directly from memory.
            as.cvtsi2ss(XMM1, at(ESP, 8));
            as.sse(c.op, XMM0, XMM1);
            give(as);
        });
        EXPECT_FLOAT_EQ(result(memory), c.result) << int(c.op);
        EXPECT_FLOAT_EQ(result(registers), c.result) << int(c.op);
    }
}

// ucomiss sets "above" and "above or equal" only for ordered operands, and orderedEqualFlags
// leaves parity clear only for equal ordered ones: a NaN is unequal to everything.
TEST(Encoder, FloatComparisonFlags) {
    // Builds a function that compares its two arguments as floats (their bits passed as int32_t)
    // and returns condition c as 0 or 1; with equality set, orderedEqualFlags runs between the
    // compare and the setcc.
    auto compare = [](Cond c, bool equality) {
        return build([=](Assembler &as, ImageWriter &) {
            as.movss(XMM0, at(ESP, 4));
            as.ucomiss(XMM0, at(ESP, 8));
            if (equality)
                as.orderedEqualFlags();
            as.setcc(c, EAX);
            as.movzxByte(EAX, EAX);
            as.ret();
        });
    };
    // A and AE are read straight after ucomiss; NP and P only after orderedEqualFlags, with NP
    // meaning ordered and equal and P everything else.
    TwoArgs above = compare(A, false), aboveOrEqual = compare(AE, false), equal = compare(NP, true),
            unequal = compare(P, true);
    // With this pattern on either side, or on both, every check except unequal expects 0.
    const int32_t nan = 0x7FC00000;
    // Each case gives the operands' bits and the expected 0 or 1 for A, AE and equality; -3
    // against -3 gives AE 1 but A 0.
    struct Case {
        int32_t a, b;
        int above, aboveOrEqual, equal;
    } cases[] = {
        {bits(2.5f), bits(1.5f), 1, 1, 0}, {bits(1.5f), bits(2.5f), 0, 0, 0}, {bits(-3), bits(-3), 0, 1, 1},
        {nan, bits(1), 0, 0, 0},           {bits(1), nan, 0, 0, 0},           {nan, nan, 0, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(above(c.a, c.b), c.above) << c.a << " " << c.b;
        EXPECT_EQ(aboveOrEqual(c.a, c.b), c.aboveOrEqual) << c.a << " " << c.b;
        EXPECT_EQ(equal(c.a, c.b), c.equal) << c.a << " " << c.b;
        // unequal must be the exact complement of equal, NaN cases included.
        EXPECT_EQ(unequal(c.a, c.b), 1 - c.equal) << c.a << " " << c.b;
    }
}

// ---- the image writer ----

struct ImageTables {
    // codeSize is the image's leading word and counts the code plus data placed after it (4096 + 4
    // in the layout test); symbols maps names to offsets, and relative and absolute keep their
    // table's entries in order.
    uint32_t codeSize = 0;
    std::vector<uint8_t> code;
    std::map<std::string, uint32_t> symbols;
    std::vector<std::pair<std::string, uint32_t>> relative, absolute;
};

// Parses the layout finish produces: a size word and that many bytes, then a count and that many
// NUL-terminated names each followed by an offset word for the symbols, then the same for the
// relative and the absolute table. The parse must end exactly at the image's end, so an extra or
// missing entry fails here.
ImageTables readImage(const std::vector<uint8_t> &bytes) {
    ImageTables t;
    size_t p = 0;
    auto word = [&] {
        uint32_t v = kvImageWord(bytes.data() + p);
        p += 4;
        return v;
    };
    auto name = [&] {
        // The name runs to its NUL byte; p then skips both the name and the NUL.
        std::string s(reinterpret_cast<const char *>(bytes.data() + p));
        p += s.size() + 1;
        return s;
    };
    t.codeSize = word();
    // Code starts right after the 4-byte size word; p is moved past it on the next line.
    t.code.assign(bytes.begin() + 4, bytes.begin() + 4 + t.codeSize);
    p += t.codeSize;
    for (uint32_t n = word(); n > 0; --n) {
        std::string s = name();
        t.symbols[s] = word();
    }
    // The relative table comes first, then the absolute one, each with its own count.
    for (auto *table : {&t.relative, &t.absolute})
        for (uint32_t n = word(); n > 0; --n) {
            std::string s = name();
            table->emplace_back(s, word());
        }
    EXPECT_EQ(p, bytes.size());
    return t;
}

// Code: pushAddress at 0 (field at 1), call at 5 (field at 6), inc at 10 (field at 12), ret at 16,
// 17 bytes in all. The constant "hi" lands at 20 and the data word at 4096, so codeSize is 4096 +
// 4.
TEST(ImageWriter, LaysOutCodeConstantsAndWritableDataOnTheirOwnPage) {
    ImageWriter image;
    Assembler as(image);
    // Named labels keep their names as symbols; the anonymous text label appears as "_" followed
    // by its number.
    int entry = image.label("__MAIN"), text = image.label(), word = image.label("_vcount");
    as.bind(entry);
    as.pushAddress(text);     // 5 bytes: an absolute field naming the anonymous label
    as.call("__kvStrConst");  // 5 bytes: a relative record
    as.inc(atLabel(word, 0)); // 6 bytes: an absolute field with the data word
    as.ret();
    Bytes &constants = image.section(Section::Const);
    // bindHere binds text at the current end of the constants section, still empty here, so the
    // string bytes assigned next start at the label.
    image.bindHere(text, Section::Const);
    constants.bytes = {'h', 'i', 0};
    // Likewise the data word: bound at the start of the empty data section, then filled with 41.
    image.bindHere(word, Section::Data);
    image.section(Section::Data).u32(41);

    ImageTables t = readImage(image.finish());
    ASSERT_EQ(t.codeSize, 4096u + 4u);
    EXPECT_EQ(t.symbols,
              (std::map<std::string, uint32_t>{{"__MAIN", 0}, {"_vcount", 4096}, {"_" + std::to_string(text), 20}}));
    // Only the call gets a relative record; both address fields are absolute.
    EXPECT_EQ(t.relative, (std::vector<std::pair<std::string, uint32_t>>{{"__kvStrConst", 6}}));
    EXPECT_EQ(t.absolute,
              (std::vector<std::pair<std::string, uint32_t>>{{"_" + std::to_string(text), 1}, {"_vcount", 12}}));
    // The call's relative field is written with KV_IMAGE_CALL_ADDEND, not zero.
    EXPECT_EQ(static_cast<int32_t>(kvImageWord(t.code.data() + 6)), KV_IMAGE_CALL_ADDEND);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(t.code.data() + 20)), "hi");
    // The data word keeps its initial value at offset 4096.
    EXPECT_EQ(kvImageWord(t.code.data() + 4096), 41u);
}

TEST(ImageWriter, AbsoluteFieldsKeepTheirAddendAndSelfReferencesLink) {
    // A list sentinel as a type descriptor holds it: next and previous naming its own address.
    ImageWriter image;
    Assembler as(image);
    int entry = image.label("__MAIN"), sentinel = image.label("_tthing");
    as.bind(entry);
    // Loads the sentinel's address plus 4; the addend must survive linking for the next load to
    // read the word at offset 4.
    as.movAddress(EAX, sentinel, 4); // the address of the sentinel's next word
    as.mov(EAX, at(EAX));
    as.ret();
    Bytes &data = image.section(Section::Data);
    image.bindHere(sentinel, Section::Data);
    // Five words; the zeros at offsets 4 and 8 are filled by the two absolute records below, and
    // the other words stay as written.
    for (uint32_t w : {0u, 0u, 0u, 0u, 0xFFFFFFFFu})
        data.u32(w);
    image.absolute(Section::Data, 4, sentinel);
    image.absolute(Section::Data, 8, sentinel);

    std::vector<uint8_t> bytes = image.finish();
    linker::Result r = linker::link(bytes.data(), bytes.size(), {});
    ASSERT_EQ(r.status, linker::Result::Linked) << r.detail;
    // The entry is __MAIN at code offset 0, so it is also the start of the linked block, and the
    // data section begins 4096 bytes in.
    auto *block = static_cast<uint8_t *>(r.entry);
    uint32_t self = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block + 4096));
    EXPECT_EQ(kvImageWord(block + 4096 + 4), self);
    EXPECT_EQ(kvImageWord(block + 4096 + 8), self);
    // Calling the code returns the word at sentinel + 4, the sentinel's own address, so both the
    // code field's addend and the data field were applied.
    EXPECT_EQ(static_cast<uint32_t>(reinterpret_cast<TwoArgs>(r.entry)(0, 0)), self);
}

// A label bound after the last instruction names offset 1, the end of the one-byte code; the image
// must still hold more than one byte of code so that offset lies inside it.
TEST(ImageWriter, ASymbolAtTheEndGetsAWordOfCodeAfterIt) {
    ImageWriter image;
    Assembler as(image);
    int entry = image.label("__MAIN"), end = image.label("_end");
    as.bind(entry);
    as.ret();
    as.bind(end);
    ImageTables t = readImage(image.finish());
    EXPECT_EQ(t.symbols.at("_end"), 1u);
    EXPECT_GT(t.codeSize, 1u);
}

// Keeps the argument of the latest call so the test can see what the generated code pushed.
int32_t calledWith = 0;
// force_align_arg_pointer realigns the stack on entry, as this function is reached from generated
// code.
__attribute__((force_align_arg_pointer)) int32_t tripleIt(int32_t v) {
    calledWith = v;
    return 3 * v;
}

// The data word starts at 100 and persists between calls. The first call adds 5 (105), triples it
// (315) and adds the first argument 1: 316. The second brings the word to 110, giving 330 + 0.
TEST(ImageWriter, LinkedCodeCallsRuntimeSymbolsAndWritesItsData) {
    TwoArgs f = build(
        [](Assembler &as, ImageWriter &image) {
            int counter = image.label("_vcounter");
            image.bindHere(counter, Section::Data);
            image.section(Section::Data).u32(100);
            as.bind(image.label("__MAIN"));
            as.alu(Alu::Add, atLabel(counter), 5);
            as.push(atLabel(counter));
            as.call("_ftriple");
            // Drops the pushed argument, so [esp+4] is again the caller's first argument.
            as.dropStack(4);
            as.alu(Alu::Add, EAX, at(ESP, 4));
            as.ret();
        },
        {{"_ftriple", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&tripleIt))}});
    EXPECT_EQ(f(1, 0), 316);
    EXPECT_EQ(calledWith, 105);
    EXPECT_EQ(f(0, 0), 330);
}

// ---- whole programs ----

// What the probes saw: one entry per call.
std::vector<std::string> probeLog;

// Each probe appends one formatted entry to probeLog; runProgram joins them with blanks, so
// expected logs show integers in decimal, floats in %g form and text in single quotes.
__attribute__((force_align_arg_pointer)) void probeInt(int32_t v) {
    probeLog.push_back(std::to_string(v));
}

__attribute__((force_align_arg_pointer)) void probeFloat(float v) {
    char b[64];
    // %g drops trailing zeros, so 8.0 logs as 8 and 2.5 as 2.5.
    snprintf(b, sizeof b, "%g", static_cast<double>(v));
    probeLog.push_back(b);
}

__attribute__((force_align_arg_pointer)) void probeText(RtString *s) {
    probeLog.push_back("'" + takeText(s) + "'");
}

// Strings in use, live objects and unreleased objects.
__attribute__((force_align_arg_pointer)) void probeCounts() {
    // Shows up in expected logs as "counts S A U", e.g. "counts 2 0 0".
    probeLog.push_back("counts " + std::to_string(liveStringCount()) + " " + std::to_string(activeObjects) + " " +
                       std::to_string(unreleasedObjects));
}

__attribute__((force_align_arg_pointer)) float half(float v) {
    return v / 2;
}

__attribute__((force_align_arg_pointer)) RtString *twice(RtString *s) {
    std::string t = takeText(s);
    return newString(t + t);
}

// Weighting a by 100, b by 10 and c by 1 makes the result depend on the order the arguments arrive
// in.
__attribute__((force_align_arg_pointer)) int32_t digits(int32_t a, int32_t b, int32_t c) {
    return a * 100 + b * 10 + c;
}

// Pairs a command signature with the link name and the host address the linker binds to it.
struct Probe {
    const char *signature;
    const char *linkName;
    uint32_t address;
};

// Built once and kept; runProgram adds each entry's signature to the command set and its address
// under its link name.
const std::vector<Probe> &probes() {
    auto addr = [](auto f) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(f)); };
    static const std::vector<Probe> list = {
        {"Probe%value", "_fprobe", addr(&probeInt)},   {"ProbeF#value", "_fprobef", addr(&probeFloat)},
        {"ProbeS$text", "_fprobes", addr(&probeText)}, {"ProbeCounts", "_fprobecounts", addr(&probeCounts)},
        {"#Half#value", "_fhalf", addr(&half)},        {"$Twice$text", "_ftwice", addr(&twice)},
        {"%Digits%a%b%c", "_fdigits", addr(&digits)},
    };
    return list;
}

// Hosts a run with no window and no debugging: each hook does nothing, except showError, which
// keeps the last runtime error text for the log.
class ErrorHost final : public Debugger {
public:
    std::string error;
    void *window() override {
        return nullptr;
    }
    void running() override {
    }
    void stopped() override {
    }
    bool filterMessage(const KvMessage *) override {
        return false;
    }
    void debugStmt(int32_t, int32_t) override {
    }
    void debugEnter(int32_t, int32_t, int32_t) override {
    }
    void debugLeave() override {
    }
    void showError(const char *text) override {
        error = text;
    }
};

// Compiles the source, runs it and gives the probe log (and "error: TEXT" for a runtime error),
// entries separated by blanks. The program ends with End (falling off its end would show the
// end box).
std::string runProgram(const std::string &program, bool debugHooks) {
    std::string source = program + "End\n";
    std::vector<std::string> signatures;
    std::map<std::string, uint32_t> symbols;
    // Each published symbol contributes its signature to the command set and its address under the
    // link name derived from that signature; the probes follow with their own link names.
    for (const auto &[signature, address] : publishedSymbols()) {
        signatures.push_back(signature);
        symbols[linker::linkName(signature)] = static_cast<uint32_t>(address);
    }
    for (const Probe &p : probes()) {
        signatures.push_back(p.signature);
        symbols[p.linkName] = p.address;
    }
    CommandSet commands = CommandSet::fromSymbols(signatures);
    // The reader gives the one source for any path but reports success only for main.kb.
    FileReader reader = [&](const std::string &path, std::string &text) {
        text = source;
        return path == "main.kb";
    };
    CompileResult compiled = compile("main.kb", commands, CompileOptions{debugHooks}, reader);
    // Compile errors become a test failure and an empty log.
    if (!compiled.ok) {
        std::string errors;
        for (const std::string &e : compiled.errors)
            errors += e + "\n";
        ADD_FAILURE() << errors;
        return "";
    }
    linker::Result linked = linker::link(compiled.image.data(), compiled.image.size(), symbols);
    EXPECT_EQ(linked.status, linker::Result::Linked) << linked.detail;
    if (linked.status != linker::Result::Linked)
        return "";
    // Cleared only now, after compiling and linking succeed, so the log holds just this run's
    // entries.
    probeLog.clear();
    ErrorHost host;
    runtimeGetRuntime()->execute(reinterpret_cast<KvEntry>(linked.entry), &host, false);
    std::string log;
    for (const std::string &entry : probeLog)
        log += (log.empty() ? "" : " ") + entry;
    // A runtime error comes after all probe entries, matching expected logs that end in "error:
    // ...".
    if (!host.error.empty())
        log += (log.empty() ? "" : " ") + std::string("error: ") + host.error;
    return log;
}

// name labels failures, source is the program without its End, and log is the expected joined
// probe output.
struct ProgramCase {
    const char *name;
    const char *source;
    const char *log;
};

// Each program runs twice: with debug hooks (every variable in memory) and without (the most used
// integer variables in registers).
void expectLogs(const std::vector<ProgramCase> &cases) {
    // Runs without hooks first, then with them; each run compiles, links and executes afresh.
    for (const ProgramCase &c : cases)
        for (bool hooks : {false, true})
            EXPECT_EQ(runProgram(c.source, hooks), c.log) << c.name << (hooks ? " with debug hooks" : "");
}

// Mix(2, 3, 4): d = 5, e = 12, g goes -7, -9, -6 over f = 1..3 and f ends at 4, so it returns 2 -
// 3 + 20 - 12 + 4 - 6 = 5; w goes 5, 16, 27. Mix(1, 2, 3) gives 6 the same way, and i is 3 after
// its loop.
TEST(Codegen, IntegerVariablesInRegistersAndMemory) {
    // Side(2) gives 303 only if g * 100 is read before the recursive call: 100 + (200 + 3).
    // Fib(20) = 6765, plus 7 and 99, minus 693, gives 6178. In the left-operand case g starts at
    // 10 and each Bump adds 5 after the read: 11, 14, 20 * 2 = 40, 25 < 101, and Digits(30, 1, 35)
    // = 3045.
    expectLogs({
        {"more integer variables than registers",
         "Function Mix(a, b, c)\n"
         "  Local d = a + b, e = b * c, f, g\n"
         "  For f = 1 To 3 : g = g + d * f - e : Next\n"
         "  Return a - b + c * d - e + f + g\n"
         "End Function\n"
         "x = 2 : y = 3 : z = 4 : w = 5 : v = 6\n"
         "For i = 1 To 2 : w = w + Mix(x, y, z) + v : Next\n"
         "Probe w : Probe Mix(1, 2, 3) : Probe i\n",
         "27 6 3"},
        {"recursion keeps each call's registers",
         "Function Fib(n)\n"
         "  If n < 2 Then Return n\n"
         "  Return Fib(n - 1) + Fib(n - 2)\n"
         "End Function\n"
         "Function Ack(m, n)\n"
         "  If m = 0 Then Return n + 1\n"
         "  If n = 0 Then Return Ack(m - 1, 1)\n"
         "  Return Ack(m - 1, Ack(m, n - 1))\n"
         "End Function\n"
         "Probe Fib(15) : Probe Ack(2, 3)\n",
         "610 9"},
        {"functions that call themselves last run as loops",
         "Function Sum(n) : If n = 0 Then Return 0\n"
         "  Return Sum(n - 1) + n : End Function\n"
         "Function Tri(n, acc) : If n = 0 Then Return acc\n"
         "  Return Tri(n - 1, acc + n) : End Function\n"
         "Function Rounds(n) : Local k : k = k + 1 : If n <= 0 Then Return k\n"
         "  Return k + Rounds(n - 1) : End Function\n"
         "Global g\n"
         "Function Side(n) : g = g + 1 : If n = 0 Then Return g\n"
         "  Return g * 100 + Side(n - 1) : End Function\n"
         "Function Halve(x#, n) : If n = 0 Then Return Int(x)\n"
         "  Return Halve(x / 2, n - 1) : End Function\n"
         "Function Fib(n) : If n < 2 Then Return n\n"
         "  Return Fib(n - 1) + Fib(n - 2) : End Function\n"
         "For k = 7 To 7 : m = 99 : j = k * m\n"
         "  Probe Sum(100) : Probe Tri(10, 0) : Probe Rounds(5) : Probe Side(2) : Probe Halve(1000, 3)\n"
         "  Probe Fib(20) + k + m - j\n"
         "Next\n",
         "5050 55 6 303 125 6178"},
        {"left operands read before a call on the right changes them",
         "Global g = 10\n"
         "Function Bump() : g = g + 5 : Return 1 : End Function\n"
         "Probe g + Bump() : Probe g - Bump() : Probe g * (Bump() + 1) : Probe 0 + (g < Bump() + 100)\n"
         "Probe Digits(g, Bump(), g)\n",
         "11 14 40 1 3045"},
        {"integer operators with register, memory and literal operands",
         "a = 7 : b = -3 : Dim t(2) : t(1) = 5\n"
         "Probe a / b : Probe a Mod b : Probe b / 2 : Probe a Shl t(1) : Probe b Sar 1 : Probe b Shr 28\n"
         "Probe a * t(1) : Probe t(1) / a : Probe 100 / t(1) : Probe 100 - a : Probe Abs(b) : Probe Sgn(b) + Sgn(a) * "
         "10\n",
         "-2 1 -1 224 -2 15 35 0 20 93 3 9"},
    });
}

// Int(0.75) gives 1 and Int(2.5) + Int(3.5) gives 6, so the expected logs have halves rounding to
// the even neighbour. With a = 1.5 and b = 3, (a + Half(b)) * (b - Half(a)) is 3 * 2.25 = 6.75.
TEST(Codegen, FloatsHeldInRegistersSurviveCalls) {
    // Avg(2, 4) = 3, Avg(1, 3) = 2 and Half(Avg(6, 8)) = 3.5, giving 5.5; appending Avg(1, 2) to
    // "n3" writes the float with six decimals, "n31.500000".
    expectLogs({
        {"a call on the right of a float operator",
         "a# = 1.5 : b# = 3.0\n"
         "ProbeF (a + Half(b)) * (b - Half(a)) : ProbeF a - Half(b) : ProbeF a / Half(b) : ProbeF 2 ^ Half(b + 3)\n"
         "ProbeF 0 + (a < Half(b)) + (Half(b) <= a) * 2 : ProbeF Float(Int(Half(a)) + 1) / 4\n",
         "6.75 0 1 8 2 0.5"},
        {"a float expression deeper than the value registers",
         "a# = 1 : b# = 2 : c# = 3\n"
         "ProbeF a + b - ((a + c) - ((b + c) * ((a + b) - ((a + c) * ((b + c) - ((a + b) * c))))))\n"
         "ProbeF 0 + ((a + b) * (b + c)) - ((c - a) * ((a + c) / (b * (c - (a + (b - (c - a)))))))\n",
         "94 13"},
        {"float results of functions and commands",
         "Function Avg#(x#, y#) : Local s# = x + y : Return s / 2 : End Function\n"
         "Function Name$(n) : Return \"n\" + n : End Function\n"
         "ProbeF Avg(1, Avg(2, 4)) + Half(Avg(6, 8)) : ProbeS Name(3) + Avg(1, 2)\n",
         "5.5 'n31.500000'"},
        {"conversions and comparisons of mixed operands",
         "i = 7 : f# = 2.5 : s$ = \"3.25\"\n"
         "ProbeF i / f : Probe Int(f) + Int(3.5) : Probe f * 2 = 5 : Probe i > f : ProbeF Float(s) + 1 : Probe s < f\n",
         "2.8 6 1 1 4.25 0"},
    });
}

// In the first case s grows to "a123" in the loop, then to "a123a123a123|" with Twice; g = g +
// ReadG() + g gives "xxx", so all three reads see "x" before the assignment, and u$ starts empty.
TEST(Codegen, StringsAreReleasedExactlyOnce) {
    // Count("abcabab", 1): the pieces are ab, bc, ca, ab, ba, ab, three equal to "ab" and none
    // below it, so 3 * 1000 + 2 + 2 = 3004. Tail("abcd") stops with t = "cd" and s = "d", giving
    // "cdd". In the last case the counts repeat after each outer round, so nothing builds up
    // between rounds.
    expectLogs({
        {"appending to a variable, also where the rest reads it",
         "s$ = \"a\"\n"
         "For i = 1 To 3 : s = s + i : Next\n"
         "s = s + Twice(s) + \"|\" : t$ = s : t = t + t\n"
         "Global g$ = \"x\"\n"
         "Function ReadG$() : Return g : End Function\n"
         "g = g + ReadG() + g\n"
         "ProbeS s : ProbeS t : ProbeS g : u$ = u$ + \"new\" : ProbeS u\n",
         "'a123a123a123|' 'a123a123a123|a123a123a123|' 'xxx' 'new'"},
        {"reads that take the text out of a variable",
         "Function Count(s$, readAfter)\n"
         "  Local n, piece$, head$ = Left(s, 2)\n"
         "  For i = 1 To Len(s) - 1\n"
         "    piece = Mid(s, i, 2)\n"
         "    If piece = head Then n = n + 1\n"
         "    If piece < head Then n = n + 10\n"
         "  Next\n"
         "  If readAfter Then Return n * 1000 + Len(piece) + Len(head)\n"
         "  Return n\n"
         "End Function\n"
         "Function Tail$(s$)\n"
         "  Local t$\n"
         "  Repeat\n"
         "    t = s : s = Mid(s, 2)\n"
         "  Until Len(s) < 2\n"
         "  Return t + s\n"
         "End Function\n"
         "Function Strip$(s$)\n"
         "  While Left(s, 1) = \" \" : s = Mid(s, 2) : Wend\n"
         "  Return s\n"
         "End Function\n"
         "Global g$ = \"ab\"\n"
         "Function ReadG$() : Return g : End Function\n"
         "Probe Count(\"abcabab\", 1) : Probe Count(\"abcabab\", 0) : ProbeS Tail(\"abcd\") : ProbeS Strip(\"   x y "
         "\")\n"
         "g = Mid(g, 1) + ReadG() : ProbeS g\n"
         "s$ = \"hello\" : s = Upper(s) : ProbeS s : s = Mid(s, 2) + s : ProbeS s\n"
         "ProbeCounts\n",
         "3004 3 'cdd' 'x y ' 'abab' 'HELLO' 'ELLOHELLO' counts 2 0 0"},
        {"every kind of string temporary, many times over",
         "Function Pick$(a$, b$, useA)\n"
         "  Local c$ = a + b\n"
         "  If useA Then Return a\n"
         "  Return c\n"
         "End Function\n"
         "Type Item : Field name$ : End Type\n"
         "Dim names$(2)\n"
         "For r = 1 To 2\n"
         "  For i = 1 To 500\n"
         "    s$ = \"n\" + i : names(i Mod 3) = s + s\n"
         "    it.Item = New Item : it\\name = Pick(s, names(1), i And 1) : Pick s, \"\", 0\n"
         "    If s = \"\" Or s > names(2) And Not \"\" Then x = x + 1\n"
         "    Select s : Case \"n7\" : x = x + 100 : Case Twice(\"n\") : x = x - 1 : Default : x = x + Len(s) : End "
         "Select\n"
         "    Delete it\n"
         "  Next\n"
         "  ProbeCounts\n"
         "Next\n"
         "Probe x\n",
         "counts 4 0 1 counts 4 0 1 4641"},
    });
}

// First walk: once 1, 5 and the object after the first (3) are deleted, the forward and backward
// walks see 2, 4 and 4, 2, and reading held afterwards stops the program with the error.
TEST(Codegen, ObjectsWalkAndCount) {
    // In the register case p becomes q, so setting q\v = 6 also changes p\v, and p\v + 1 must read
    // 6 to give 7; a copy of p\v from before would give 6. After a completed For Each, n is Null,
    // so reading n\v fails. In the reference case the third count reaches 0 only after x is set to
    // Null.
    expectLogs({
        {"walks step over deleted objects",
         "Type T : Field v : End Type\n"
         "For i = 1 To 5 : t.T = New T : t\\v = i : Next\n"
         "Delete First T : Delete Last T : held.T = After First T : Delete held\n"
         "For t = Each T : Probe t\\v : Next\n"
         "t = Last T : While t <> Null : Probe t\\v : t = Before t : Wend\n"
         "Probe held\\v\n",
         "2 4 4 2 error: Object does not exist"},
        {"deleting the current object of a walk goes on with the next",
         "Type T : Field v : End Type\n"
         "For i = 1 To 6 : t.T = New T : t\\v = i : Next\n"
         "For t = Each T : If t\\v Mod 2 = 0 Then Delete t\n"
         "Next\n"
         "For t = Each T : Probe t\\v : Next\n"
         "ProbeCounts : Delete Each T : t = Null : ProbeCounts\n",
         "1 3 5 counts 0 3 3 counts 0 0 0"},
        {"a walk ends when its body sets the variable to Null",
         "Type T : Field v : End Type\n"
         "Global g.T\n"
         "Function Clear() : g = Null : End Function\n"
         "For i = 1 To 3 : t.T = New T : t\\v = i : Next\n"
         "For t = Each T : Probe t\\v : If t\\v = 2 Then t = Null\n"
         "Next\n"
         "For g = Each T : Probe g\\v : Clear() : Next\n"
         "ProbeCounts\n",
         "1 2 1 counts 0 3 3"},
        {"a field kept in a register follows the variable",
         "Type T : Field v : End Type\n"
         "p.T = New T : q.T = New T\n"
         "p\\v = 1 : p = q : p\\v = 2 : f.T = First T : Probe f\\v : f = Last T : Probe f\\v\n"
         "p = First T : If p\\v = 1 Then p = q\n"
         "p\\v = 5 : If p\\v = 5 Then q\\v = 6 Else p\\v = 7\n"
         "p\\v = p\\v + 1 : f = First T : Probe f\\v : Probe q\\v\n"
         "p\\v = 3 : Delete p : p\\v = 4\n",
         "1 2 1 7 error: Object does not exist"},
        {"a field kept in a register follows a walk",
         "Type T : Field v : End Type\n"
         "a.T = New T : a\\v = 1 : b.T = New T : b\\v = 2\n"
         "n.T = First T : x = n\\v : n = After n : Probe n\\v\n"
         "For n = Each T : y = y + n\\v : Next : Probe y : Probe n\\v\n",
         "2 3 error: Object does not exist"},
        {"references of parameters, locals and results",
         "Type T : Field v : Field other.T : End Type\n"
         "Function Link.T(a.T, b.T)\n"
         "  Local keep.T = a\n"
         "  a\\other = b : b\\other = keep\n"
         "  Return b\n"
         "End Function\n"
         "For i = 1 To 100 : x.T = Link(New T, New T) : x\\v = i : Next\n"
         "ProbeCounts : Delete Each T : ProbeCounts : x = Null : ProbeCounts\n",
         "counts 0 200 200 counts 0 0 1 counts 0 0 0"},
    });
}

// The Gosub case never logs 99: Return at the top level ends the program. The For case builds 6543
// from 6, 5, 4, 3 and leaves i at 2; the float loop sums 0 + 0.25 + 0.5 + 0.75 + 1 = 2.5 and
// leaves f at 1.25; a loop from 1 To 0 skips its body but still sets i to 1.
TEST(Codegen, ControlFlow) {
    // In the And/Or case Yes runs in both conditions even though the left side already decides
    // them, so calls is 2; likewise o\v is read while o is Null. In the array case b(a(1, 2) - 8)
    // is b(4), and a(2, 3) + a(1, 2) = 23 + 12 = 35.
    expectLogs({
        {"Gosub and Return at any depth, Return ending the program",
         "Gosub one : Probe 3 : Return\n"
         "Probe 99\n"
         ".one : Probe 1 : Gosub two : Return\n"
         ".two : Probe 2 : Return\n",
         "1 2 3"},
        {"Select of every type",
         "Type T : Field v : End Type\n"
         "a.T = New T : b.T = New T\n"
         "For i = 1 To 4\n"
         "  Select i : Case 1, 3 : Probe 10 : Case 2 * 2 : Probe 40 : Default : Probe 0 : End Select\n"
         "Next\n"
         "Select 2.5 * 2 : Case 5 : Probe 5 : End Select\n"
         "Select \"b\" + \"c\" : Case \"b\" : Probe 0 : Case \"bc\" : Probe 1 : End Select\n"
         "Select b : Case Null : Probe 0 : Case a : Probe 0 : Case b : Probe 2 : End Select\n",
         "10 0 10 40 5 1 2"},
        {"For with every kind of step and limit",
         "n = 3\n"
         "For i = n * 2 To n Step -1 : s = s * 10 + i : Next : Probe s : Probe i\n"
         "For f# = 0 To 1 Step 0.25 : g# = g + f : Next : ProbeF g : ProbeF f\n"
         "For i = 1 To 0 : Probe 99 : Next : Probe i\n"
         "For i = 1 To 10 : If i = n Then Exit\n"
         "Next : Probe i\n",
         "6543 2 2.5 1.25 1 3"},
        {"And and Or of comparisons still evaluate both sides",
         "Global calls\n"
         "Function Yes(v) : calls = calls + 1 : Return v : End Function\n"
         "Type T : Field v : End Type\n"
         "x = 0 : o.T = Null\n"
         "If x = 1 And Yes(1) = 1 Then Probe 99\n"
         "If x = 0 Or Yes(1) = 1 Then Probe calls\n"
         "If (x = 1 And x < 5) Or (x = 0 And Not o) Then Probe 7\n"
         "If o <> Null And o\\v = 1 Then Probe 99\n",
         "2 7 error: Object does not exist"},
        {"arrays of several dimensions and their bounds",
         "Dim a(2, 3) : Dim b#(4)\n"
         "For i = 0 To 2 : For j = 0 To 3 : a(i, j) = i * 10 + j : Next : Next\n"
         "k = 1 : b(a(1, 2) - 8) = 1.5\n"
         "Probe a(2, 3) + a(k, k + 1) : ProbeF b(4) : Probe a(k * 2, 3)\n"
         "Probe a(3, 0)\n",
         "35 1.5 23 error: Array index out of bounds"},
    });
}

} // namespace
