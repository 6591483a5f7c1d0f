// The symbol registry: every function that compiled code may call, published under its signature
// ("%LoadImage$bmpfile") or its internal name ("_kvStrLoad").
//
// Each published function is entered through a thunk made from one template. Compiled code has no
// unwind tables, so no C++ exception may travel into it: the thunk catches what the command
// throws and leaves the program back to execute instead. The thunk also realigns the stack,
// because compiled code keeps only 4-byte alignment.
#pragma once

#include "runtime/core/modules.h"
#include "runtime/core/runtime.h"

#include <new>

// Enters signature -> function in the SymbolMap (a later entry of the same key replaces it).
void registerSymbol(const char *signature, void *function);

// The registrations of the last full registration, repeats included: equal to the number of
// symbols enumerated when no two registrations share a signature.
int registrationCount();

// The enumeration of the Runtime's nextSym and symValue.
const char *nextSymbol();
int symbolValue(const char *symbol);

// Abandons the program back to execute (after an RtEx, or after reporting a foreign exception).
[[noreturn]] void leaveProgram();

template <auto F>
struct Thunk;

template <typename R, typename... A, R (*F)(A...)>
struct Thunk<F> {
    __attribute__((force_align_arg_pointer, cdecl)) static R enter(A... args) {
        const char *failure = nullptr;
        try {
            return F(args...);
        } catch (const RtEx &) {
            if (!rt.programRunning)
                throw;
        } catch (const std::bad_alloc &) {
            if (!rt.programRunning)
                throw;
            failure = "Out of memory";
        } catch (...) {
            if (!rt.programRunning)
                throw;
            failure = "Unknown runtime exception";
        }
        if (failure)
            reportError(failure);
        leaveProgram();
    }
};

// Registers a runtime function under a signature, through its thunk.
#define KV_REGISTER(signature, function) registerSymbol(signature, reinterpret_cast<void *>(&Thunk<function>::enter))
