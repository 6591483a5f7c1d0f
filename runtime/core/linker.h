// Linking a ProgramImage (format in korva/program.h): the compiled program's code block, its
// symbols and the relocations that refer to its own symbols and to the runtime's.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class Runtime;

namespace linker {

// The runtime's link names: "%LoadImage$bmpfile" -> _floadimage, "_kvStrLoad" -> __kvStrLoad.
std::string linkName(const std::string &symbol);

// One full enumeration of the Runtime's symbols: each as written, with its address.
std::vector<std::pair<std::string, uint32_t>> runtimeSymbols(Runtime &runtime);

// link name -> address, from such an enumeration.
std::map<std::string, uint32_t> linkTable(const std::vector<std::pair<std::string, uint32_t>> &symbols);

// linkTable(runtimeSymbols(runtime)).
std::map<std::string, uint32_t> runtimeLinkTable(Runtime &runtime);

struct Result {
    enum Status { Linked, BadImage, Unresolved } status = BadImage;
    void *entry = nullptr; // start of the code block when linked
    std::string detail;    // BadImage: what is wrong; Unresolved: the symbol's name as written
};

// Copies the code into a new executable block (never freed) and patches every relocation. Never
// reads outside `image` nor writes outside the code block.
Result link(const uint8_t *image, size_t size, const std::map<std::string, uint32_t> &runtimeSymbols);

} // namespace linker
