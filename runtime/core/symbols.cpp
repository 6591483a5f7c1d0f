// The SymbolMap and its enumeration.
#include "runtime/core/symbols.h"

#include "platform/system/faults.h"

#include <cstring>
#include <map>

namespace {

// The registry filled by registerSymbol. nextSymbol clears it after the last entry, so the next
// enumeration rebuilds it through registerModuleCommands.
std::map<std::string, void *> symbolMap;
std::map<std::string, void *>::iterator cursor;
// nextSymbol copies each signature here, cut to 255 bytes, so its result holds only until the next
// call.
char symbolBuffer[256];
int registrations = 0;

} // namespace

void registerSymbol(const char *signature, void *function) {
    symbolMap[signature] = function;
    ++registrations;
}

int registrationCount() {
    return registrations;
}

void leaveProgram() {
    pf::abandonGuarded();
}

// An empty map starts a new pass: the count resets, modules register, and the cursor walks the
// signatures in sorted order until null is returned.
const char *nextSymbol() {
    if (symbolMap.empty()) {
        registrations = 0;
        registerModuleCommands();
        cursor = symbolMap.begin();
    }
    if (cursor == symbolMap.end()) {
        symbolMap.clear();
        return nullptr;
    }
    size_t n = std::min(cursor->first.size(), sizeof symbolBuffer - 1);
    memcpy(symbolBuffer, cursor->first.data(), n);
    symbolBuffer[n] = 0;
    ++cursor;
    return symbolBuffer;
}

int symbolValue(const char *symbol) {
    auto it = symbolMap.find(symbol);
    // Unknown symbols give -1; known ones give the function address cut to an int.
    return it == symbolMap.end() ? -1 : static_cast<int>(reinterpret_cast<uintptr_t>(it->second));
}
