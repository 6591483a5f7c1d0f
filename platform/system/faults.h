// Running the program with processor faults trapped.
#pragma once

namespace pf {

enum class Fault { None, IllegalAddress, IllegalInstruction, IntegerDivideByZero, StackOverflow, Other };

// Calls body(arg) on this thread with its processor faults trapped (handlers on an alternate stack,
// so that a stack overflow is caught too). Returns Fault::None when body returned or called
// abandonGuarded(); otherwise the fault that ended it. A fault on any other thread keeps its
// default action. The previous handlers come back before it returns.
Fault runGuarded(void (*body)(void *), void *arg, bool &abandoned);

// Leaves the innermost runGuarded at once (no unwinding of the frames in between).
[[noreturn]] void abandonGuarded();

} // namespace pf
