// Random numbers and the RuntimeError command.
#include "runtime/symbols.h"
#include "runtime/system.h"

void resetRandomSeed() {
}

namespace {

void runtimeErrorCommand(RtString *message) {
    runtimeError(takeText(message));
}

} // namespace

void registerMisc() {
    KV_REGISTER("RuntimeError$message", runtimeErrorCommand);
}
