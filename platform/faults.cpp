// Processor faults of the program's thread end the program instead of the process: handlers for
// SIGSEGV, SIGBUS, SIGILL and SIGFPE run on an alternate stack and jump back to runGuarded, where
// the runtime reports the fault outside the signal handler.
#include "platform/faults.h"

#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <sys/syscall.h>
#include <sys/ucontext.h>
#include <unistd.h>

namespace pf {
namespace {

constexpr int SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr size_t ALT_STACK_SIZE = 64 * 1024;
// A fault this close to the stack pointer means the stack ran out.
constexpr uintptr_t STACK_OVERFLOW_REACH = 64 * 1024;

sigjmp_buf guardJump;
volatile bool guarded = false;
volatile pid_t guardedThread = 0;
volatile Fault lastFault = Fault::None;
struct sigaction previous[sizeof SIGNALS / sizeof SIGNALS[0]];

pid_t threadId() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

Fault classify(int sig, siginfo_t *info, void *context) {
    switch (sig) {
    case SIGILL:
        return Fault::IllegalInstruction;
    case SIGFPE:
        return info->si_code == FPE_INTDIV ? Fault::IntegerDivideByZero : Fault::Other;
    case SIGBUS:
        return Fault::IllegalAddress;
    case SIGSEGV: {
        auto *uc = static_cast<ucontext_t *>(context);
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

void onFault(int sig, siginfo_t *info, void *context) {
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
    sigaltstack(&ss, nullptr);
    struct sigaction sa{};
    sa.sa_sigaction = onFault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < sizeof SIGNALS / sizeof SIGNALS[0]; ++i)
        sigaction(SIGNALS[i], &sa, &previous[i]);
}

void restoreHandlers() {
    for (size_t i = 0; i < sizeof SIGNALS / sizeof SIGNALS[0]; ++i)
        sigaction(SIGNALS[i], &previous[i], nullptr);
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

bool insideGuarded() {
    return guarded;
}

} // namespace pf
