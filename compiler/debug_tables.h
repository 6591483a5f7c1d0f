// What a source-level debugger needs to know about a program compiled with debug hooks: the lines
// that have a statement hook, and where each variable, array and object field lives and what it
// holds. Offsets "in the code block" are from the start of the linked program's code (the
// address of __MAIN).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kc {

// The type of a value as the debugger shows it.
struct DebugType {
    enum Base : uint8_t { Int, Float, String, Object } base = Int;
    int record = -1; // Object: index into DebugTables::records
};

struct DebugVariable {
    std::string name; // as first written, without suffix
    DebugType type;
    // Globals and main-program variables: offset of their word in the code block. A function's
    // parameters and locals: offset of their word from the function's EBP.
    int32_t at = 0;
    // False for a function local the code never touches: its word is never written, and the
    // variable keeps its default value.
    bool touched = true;
};

struct DebugField {
    std::string name;
    DebugType type;
};

struct DebugRecord {
    std::string name;
    std::vector<DebugField> fields; // in declaration order: field i is the object's slot i
};

struct DebugArray {
    std::string name;
    DebugType element;
    int dims = 1;
    uint32_t descriptor = 0; // offset in the code block of its descriptor (korva/program.h)
    uint32_t counts = 0;     // offset in the code block of its per-dimension element counts
};

struct DebugTables {
    std::vector<std::vector<int>> lines; // per file index: the lines with a statement hook, ascending
    std::vector<DebugVariable> globals;
    std::vector<DebugVariable> mainVariables;
    std::vector<std::vector<DebugVariable>> locals; // per function index: its parameters and locals
    std::vector<DebugArray> arrays;
    std::vector<DebugRecord> records; // per record type index
    // Offset in the code block of the word where each function stores its EBP just before it
    // calls _kvDebugEnter.
    uint32_t frameWord = 0;
};

} // namespace kc
