// The SymbolMap and its enumeration.
#include "runtime/symbols.h"

#include "platform/faults.h"

#include <cstring>
#include <map>

namespace {

// Signature to function; keys stay sorted, and a repeated signature keeps the last function
// registered.
std::map<std::string, void *> symbolMap;
std::map<std::string, void *>::iterator cursor;
char symbolBuffer[256];


} // namespace

void registerRuntimeSymbols();

void registerSymbol(const char *signature, void *function) {
    symbolMap[signature] = function;
}

void leaveProgram() {
    pf::abandonGuarded();
}

// Runs every registrar, in the fixed order.
void registerAllSymbols() {
    registerLanguageSupport();
    registerConsole();
    registerSound();
    registerKeyboard();
    registerMouse();
    registerJoystick();
    registerNetPlay();
    registerGraphics();
    registerRuntimeSymbols();
}

// The first call on an empty map runs every registrar. After the last signature it clears the map
// and returns nullptr, so a later call starts a fresh pass.
const char *nextSymbol() {
    if (symbolMap.empty()) {
        registerAllSymbols();
        cursor = symbolMap.begin();
    }
    if (cursor == symbolMap.end()) {
        symbolMap.clear();
        return nullptr;
    }
    // Cut at 255 bytes to leave room for the terminator; the next call overwrites this buffer.
    size_t n = std::min(cursor->first.size(), sizeof symbolBuffer - 1);
    memcpy(symbolBuffer, cursor->first.data(), n);
    symbolBuffer[n] = 0;
    ++cursor;
    return symbolBuffer;
}

int symbolValue(const char *symbol) {
    auto it = symbolMap.find(symbol);
    // -1 for an unknown signature, else the stored pointer cut to int.
    return it == symbolMap.end() ? -1 : static_cast<int>(reinterpret_cast<uintptr_t>(it->second));
}
