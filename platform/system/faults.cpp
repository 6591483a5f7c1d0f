// Processor faults of the program's thread end the program instead of the process: handlers for
// SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGTRAP run on an alternate stack and jump back to runGuarded, where
// the runtime reports the fault outside the signal handler.
#include "faults.h"

#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/syscall.h>
#include <sys/ucontext.h>
#include <unistd.h>

namespace pf {
namespace {

constexpr int SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
constexpr size_t ALT_STACK_SIZE = 64 * 1024;
// A fault this close to the stack pointer means the stack ran out.
constexpr uintptr_t STACK_OVERFLOW_REACH = 64 * 1024;

sigjmp_buf guardJump;
volatile bool guarded = false;
volatile pid_t guardedThread = 0;
volatile Fault lastFault = Fault::None;
struct sigaction previous[sizeof SIGNALS / sizeof SIGNALS[0]];
stack_t previousAltStack;

pid_t threadId() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// The processor raises one exception for a zero divisor and for a quotient that does not fit
// (the smallest integer divided by -1), and Linux reports both alike. The divide instruction at
// the fault is decoded to read its divisor: only a zero divisor is a division by zero.
bool divisorIsZero(const ucontext_t *uc) {
    const greg_t *g = uc->uc_mcontext.gregs;
    // Register numbers of the instruction encoding, in the context's layout.
    const int REGS[8] = {REG_EAX, REG_ECX, REG_EDX, REG_EBX, REG_ESP, REG_EBP, REG_ESI, REG_EDI};
    auto reg = [&](int n) { return static_cast<uint32_t>(g[REGS[n]]); };
    const uint8_t *ip = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(g[REG_EIP]));
    int size = 4;
    for (;; ++ip) {
        if (*ip == 0x66)
            size = 2;
        else if (*ip == 0x64 || *ip == 0x65)
            return true; // FS or GS relative: not decoded
        else if (*ip != 0x26 && *ip != 0x2E && *ip != 0x36 && *ip != 0x3E && *ip != 0xF0)
            break;
    }
    uint8_t opcode = *ip++;
    if (opcode == 0xF6)
        size = 1;
    else if (opcode != 0xF7)
        return true;
    uint8_t modrm = *ip++;
    int mod = modrm >> 6, op = (modrm >> 3) & 7, rm = modrm & 7;
    if (op != 6 && op != 7)
        return true;
    uint32_t divisor;
    if (mod == 3) {
        // AH, CH, DH and BH are numbered 4 to 7 for byte operands.
        divisor = size == 1 && rm >= 4 ? reg(rm - 4) >> 8 : reg(rm);
    } else {
        auto disp32 = [&] {
            int32_t d;
            memcpy(&d, ip, 4);
            ip += 4;
            return static_cast<uint32_t>(d);
        };
        uint32_t address;
        if (rm == 4) {
            uint8_t sib = *ip++;
            int scale = sib >> 6, index = (sib >> 3) & 7, base = sib & 7;
            address = index == 4 ? 0 : reg(index) << scale;
            address += base == 5 && mod == 0 ? disp32() : reg(base);
        } else if (rm == 5 && mod == 0) {
            address = disp32();
        } else {
            address = reg(rm);
        }
        if (mod == 1)
            address += static_cast<uint32_t>(static_cast<int8_t>(*ip++));
        else if (mod == 2)
            address += disp32();
        // The processor has just read the divisor from there, so it can be read.
        divisor = 0;
        memcpy(&divisor, reinterpret_cast<const void *>(static_cast<uintptr_t>(address)), static_cast<size_t>(size));
    }
    uint32_t mask = size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
    return (divisor & mask) == 0;
}

Fault classify(int sig, siginfo_t *info, void *context) {
    auto *uc = static_cast<ucontext_t *>(context);
    switch (sig) {
    case SIGILL:
        return Fault::IllegalInstruction;
    case SIGFPE:
        return info->si_code == FPE_INTDIV && divisorIsZero(uc) ? Fault::IntegerDivideByZero : Fault::Other;
    case SIGBUS:
        return Fault::IllegalAddress;
    case SIGSEGV: {
        // A general-protection fault (a privileged instruction, for one) is not a bad address.
        if (info->si_code == SI_KERNEL)
            return Fault::Other;
        uintptr_t sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_ESP]);
        uintptr_t addr = reinterpret_cast<uintptr_t>(info->si_addr);
        if (addr + STACK_OVERFLOW_REACH >= sp && addr < sp + 256)
            return Fault::StackOverflow;
        return Fault::IllegalAddress;
    }
    default:
        return Fault::Other;
    }
}

// The kernel (or a user-mode emulator) guarantees only word alignment for a signal frame, while
// the compiler's code may keep 16-byte aligned locals on the stack: realign on entry.
__attribute__((force_align_arg_pointer)) void onFault(int sig, siginfo_t *info, void *context) {
    if (!guarded || threadId() != guardedThread) {
        // Not the program's thread: the fault keeps its default action when the instruction reruns.
        signal(sig, SIG_DFL);
        return;
    }
    lastFault = classify(sig, info, context);
    siglongjmp(guardJump, 2);
}

void installHandlers() {
    static void *altStack = malloc(ALT_STACK_SIZE);
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = ALT_STACK_SIZE;
    sigaltstack(&ss, &previousAltStack);
    struct sigaction sa {};
    sa.sa_sigaction = onFault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < sizeof SIGNALS / sizeof SIGNALS[0]; ++i)
        sigaction(SIGNALS[i], &sa, &previous[i]);
}

void restoreHandlers() {
    for (size_t i = 0; i < sizeof SIGNALS / sizeof SIGNALS[0]; ++i)
        sigaction(SIGNALS[i], &previous[i], nullptr);
    sigaltstack(&previousAltStack, nullptr);
}

} // namespace

Fault runGuarded(void (*body)(void *), void *arg, bool &abandoned) {
    abandoned = false;
    lastFault = Fault::None;
    guardedThread = threadId();
    installHandlers();
    int how = sigsetjmp(guardJump, 1);
    if (how == 0) {
        guarded = true;
        body(arg);
    } else if (how == 1) {
        abandoned = true;
    }
    guarded = false;
    restoreHandlers();
    return lastFault;
}

void abandonGuarded() {
    siglongjmp(guardJump, 1);
}

} // namespace pf
